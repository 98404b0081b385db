#include "experiments/slurm_script.h"

#include "experiments/shell_words.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// The experiment file itself, not its copy in DIR: a file it names is found beside it.
std::string absoluteFile(const std::string& path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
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
    // Measured: about 50 MB for the program with Qt and one picture of the field at 4 bytes
    // a pixel; twice both leaves room for trails and the picture file. A video's encoder
    // keeps frames of its own.
    const double field = double(e.fieldWidth) * e.fieldHeight * 4 / (1024.0 * 1024.0);
    const double megabytes = 100 + 2 * field + (e.video ? 200 + 4 * field : 0);
    return int(megabytes + 0.5);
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
    s += "#SBATCH --mem=" + std::to_string(runMemoryMegabytes(e)) + "M\n";
    s += "#SBATCH --output=" + dir + "/slurm-%A_%a.out\n";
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
           + " --job-name=flockwork-collect --ntasks=1 --cpus-per-task=1 --output="
           + shellWord(dir + "/slurm-collect-%j.out") + " --wrap=" + shellWord(collect) + "\n";
}
