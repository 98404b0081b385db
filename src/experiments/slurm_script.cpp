#include "experiments/slurm_script.h"

#include "experiments/shell_words.h"

#include "platform/desktop_midi.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

// The experiment file itself, not its copy in DIR: a file it names is found beside it.
std::string absoluteFile(const std::string& path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
}

/// The values a setting takes in the experiment's runs, fixed or varied; none when the
/// file leaves the setting at the program's default.
std::vector<long long> valuesOf(const Experiment& e, const std::string& name)
{
    std::vector<long long> values;
    for (const RunSetting& s : e.scene)
        if (s.name == name)
            values.push_back(std::stoll(s.value));
    for (const VariedSetting& v : e.vary)
        if (v.name == name)
            for (const std::string& value : v.values)
                values.push_back(std::stoll(value));
    return values;
}

/// Every run of the experiment steps the textbook model.
bool onlyTextbookRuns(const Experiment& e)
{
    bool named = false;
    for (const RunSetting& s : e.scene)
        if (s.name == "model")
            named = true;
    for (const VariedSetting& v : e.vary)
        if (v.name == "model")
            named = std::all_of(v.values.begin(), v.values.end(), [](const std::string& x) { return x == "vicsek"; });
    const auto fixed = std::find_if(e.scene.begin(), e.scene.end(), [](const RunSetting& s) { return s.name == "model"; });
    return named && (fixed == e.scene.end() || fixed->value == "vicsek");
}

std::optional<long long> largestValue(const Experiment& e, const std::string& name)
{
    const std::vector<long long> values = valuesOf(e, name);
    if (values.empty())
        return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

std::optional<long long> smallestValue(const Experiment& e, const std::string& name)
{
    const std::vector<long long> values = valuesOf(e, name);
    if (values.empty())
        return std::nullopt;
    return *std::min_element(values.begin(), values.end());
}

/// Slurm reads % in an output file name as the start of a pattern.
std::string withPercentsDoubled(const std::string& path)
{
    std::string doubled;
    for (char c : path)
        doubled += c == '%' ? std::string("%%") : std::string(1, c);
    return doubled;
}

/// The word as sbatch reads it back from an #SBATCH line: in double quotes where a space,
/// a quote or a # would otherwise end it.
std::string sbatchWord(const std::string& word)
{
    if (word.find_first_of(" \"'#") == std::string::npos)
        return word;
    std::string quoted = "\"";
    for (char c : word)
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    return quoted + "\"";
}

/// A time limit for a job measured to take `seconds`: thrice that, for a slower node, and
/// ten minutes to start and write the files, in whole quarter hours (a round limit reads
/// as the estimate it is), at most a year.
long long generousLimit(double seconds)
{
    const double quarters = std::ceil((3 * seconds + 600) / 900);
    return (long long)std::min(quarters * 900, 365.0 * 24 * 3600);
}

/// The rows of the table: every run's measurements.
double tableRows(const Experiment& e)
{
    double runs = e.repetitions;
    for (const VariedSetting& v : e.vary)
        runs *= double(v.values.size());
    const double frames = double(e.steps) / double(smallestValue(e, "render-interval").value_or(1));
    return runs * (e.measureEvery > 0 ? std::floor(frames / e.measureEvery) + 1 : 1);
}

int collectMemoryMegabytes(const Experiment& e)
{
    // Measured: about 100 MB with the plots' Qt Charts, and the table held as text
    // (about 130 bytes a row) while it is built and again while it is written.
    return int(std::ceil(2 * (100 + tableRows(e) * 130 * 2 / (1024.0 * 1024.0))));
}

long long collectSecondsEstimate(const Experiment& e)
{
    // Measured: about 3 us a row of the table, and a few seconds for the plots.
    return generousLimit(tableRows(e) * 3e-6 + 10);
}

} // namespace

std::string arrayIndices(const std::vector<int>& runs)
{
    std::string text;
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i;
        while (j + 1 < runs.size() && runs[j + 1] == runs[j] + 1)
            ++j;
        text.append(text.empty() ? "" : ",").append(std::to_string(runs[i]));
        if (j > i)
            text.append("-").append(std::to_string(runs[j]));
        i = j + 1;
    }
    return text;
}

int runMemoryMegabytes(const Experiment& e)
{
    // Measured with the encoder on one thread, as a run on one core has it: about 60 MB
    // for the program with Qt, one picture of the field at 4 bytes a pixel, and for a
    // video about 40 MB and seven pictures more in the encoder, with the soundfont that
    // its music is played from read whole. Twice that leaves room for what was not
    // measured: trails, the picture file, another build of the libraries.
    const double field = double(e.fieldWidth) * e.fieldHeight * 4 / (1024.0 * 1024.0);
    double soundfont = 0;
    std::error_code ignored;
    if (e.video)
        if (const auto bytes = std::filesystem::file_size(defaultSoundfont, ignored); !ignored)
            soundfont = double(bytes) / (1024.0 * 1024.0);
    const double agents = double(largestValue(e, "population").value_or(700)) / 1024;
    const double megabytes = 60 + field + agents + (e.video ? 40 + 7 * field + soundfont : 0);
    return int(std::ceil(2 * megabytes));
}

long long runSecondsEstimate(const Experiment& e)
{
    // Measured on one core: an agent's step takes about a microsecond and 5 ns more for
    // each agent in its sight (3.5 us each for 700 agents that all see each other), a
    // frame of video 7 ns a pixel at full HD and up to 25 on bigger fields. Here every
    // agent sees every other (up to 10,000).
    const double population = double(largestValue(e, "population").value_or(700));
    const double inSight = std::min(population, 10000.0);
    const double steps = double(e.steps);
    const double frames = steps / double(smallestValue(e, "render-interval").value_or(1));
    const double pixels = double(e.fieldWidth) * e.fieldHeight;
    // The textbook model's agent looks only at the cells round it: measured on one core
    // at about 15 in sight, 0.4 us an agent-step, and about 1.2 us an agent for the
    // measures of a measured step (1.6 us an agent-step at 100,000 agents measured every
    // step). Twice the step's cost leaves room for denser flocks.
    const double measuredShare = e.measureEvery > 0 ? 1.0 / e.measureEvery : 0;
    const double perAgentStep = onlyTextbookRuns(e) ? 0.8e-6 + 1.2e-6 * measuredShare : 1e-6 + 5e-9 * inSight;
    return generousLimit(steps * population * perAgentStep + frames * pixels * (e.video ? 25e-9 : 2e-9));
}

std::string slurmTime(long long seconds)
{
    const long long days = seconds / 86400, rest = seconds % 86400;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", rest / 3600, rest / 60 % 60, rest % 60);
    return days > 0 ? std::to_string(days) + "-" + text : std::string(text);
}

std::string slurmFolderProblem(const std::string& dir)
{
    for (char c : dir) {
        if (c == '\n' || c == '\r')
            return std::string("its path has a ") + (c == '\n' ? "line break" : "carriage return")
                   + ", which would end the script's #SBATCH line and run the rest as a command";
        if ((unsigned char)c < 0x20 || c == 0x7f)
            return "its path has a control character, which an #SBATCH line cannot hold";
        if (c == '\\')
            return "its path has a backslash, which sbatch takes as an escape and Slurm as turning off the "
                   "%A and %a of the tasks' output file names";
    }
    std::string lower = dir;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* word : {"hetjob", "packjob"})
        if (lower.find(word) != std::string::npos)
            return std::string("its path has the word '") + word
                   + "', which sbatch reads in an #SBATCH line as the start of another job's options";
    return {};
}

std::vector<SlurmArray> slurmArrays(const std::vector<int>& runs, int maxArraySize)
{
    const int size = std::max(1, maxArraySize);
    std::vector<SlurmArray> arrays;
    for (int run : runs) {
        const int base = run / size * size;
        if (arrays.empty() || arrays.back().base != base)
            arrays.push_back({base, {}});
        arrays.back().indices.push_back(run - base);
    }
    return arrays;
}

int clusterMaxArraySize()
{
    int size = 1001;
    if (std::FILE* config = popen("scontrol show config 2>/dev/null", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, config))
            if (std::sscanf(line, "MaxArraySize = %d", &size) == 1)
                break;
        pclose(config);
    }
    return size > 0 ? size : 1001;
}

std::string slurmScript(const Experiment& e, const std::vector<SlurmArray>& arrays, const std::string& dir,
                        const std::string& program)
{
    const std::string file = absoluteFile(e.path);
    const SlurmArray& first = arrays.front();
    // On one line: a line of the name outside the comment would end the #SBATCH lines.
    std::string name = e.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::string s = "#!/bin/sh\n";
    s += "# The runs of " + (name.empty() ? std::string("an experiment") : "\"" + name + "\"")
         + ", one array task a run, one core each. A task runs run FLOCKWORK_RUN_BASE + its index:\n"
           "# arrays are kept below the cluster's MaxArraySize.\n";
    s += "#SBATCH --job-name=flockwork\n";
    s += "#SBATCH --array=" + arrayIndices(first.indices) + "\n";
    s += "#SBATCH --ntasks=1\n";
    s += "#SBATCH --cpus-per-task=1\n";
    if (e.timeLimit > 0)
        s += "# Each run's time limit is the experiment file's.\n";
    else
        s += "# The experiment file gives no time limit (time = \"D-HH:MM:SS\"): this one is a generous estimate\n"
             "# from its steps and population, on one core.\n";
    s += "#SBATCH --time=" + slurmTime(e.timeLimit > 0 ? e.timeLimit : runSecondsEstimate(e)) + "\n";
    s += "#SBATCH --mem=" + std::to_string(runMemoryMegabytes(e)) + "M\n";
    s += "#SBATCH --output=" + sbatchWord(withPercentsDoubled(dir) + "/slurm-%A_%a.out") + "\n";
    s += "exec " + shellWord(program) + " --experiment " + shellWord(file) + " --out " + shellWord(dir)
         + " --run \"$((SLURM_ARRAY_TASK_ID + ${FLOCKWORK_RUN_BASE:-" + std::to_string(first.base) + "}))\"\n";
    return s;
}

std::string slurmSubmission(const Experiment& e, const std::vector<SlurmArray>& arrays, const std::string& dir,
                            const std::string& program)
{
    const std::string collect = shellWord(program) + " --experiment " + shellWord(absoluteFile(e.path))
                                + " --out " + shellWord(dir) + " --collect";
    const std::string script = shellWord(dir + "/experiment.sbatch");
    std::string text, after;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const std::string job = "job" + std::to_string(i);
        text += job + "=$(sbatch --parsable ";
        // The script's own array is the first; the others say theirs.
        if (i > 0)
            text += "--array=" + arrayIndices(arrays[i].indices) + " --export=ALL,FLOCKWORK_RUN_BASE="
                    + std::to_string(arrays[i].base) + " ";
        text += script + ") &&\n";
        after += ":\"${" + job + "%%;*}\"";
    }
    return text + "sbatch --dependency=afterok" + after
           + " --job-name=flockwork-collect --ntasks=1 --cpus-per-task=1 --time=" + slurmTime(collectSecondsEstimate(e))
           + " --mem=" + std::to_string(collectMemoryMegabytes(e)) + "M --output="
           + shellWord(withPercentsDoubled(dir) + "/slurm-collect-%j.out") + " --wrap=" + shellWord(collect) + "\n";
}
