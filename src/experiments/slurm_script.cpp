#include "experiments/slurm_script.h"

#include "experiments/shell_words.h"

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

std::string slurmScript(const Experiment& e, const std::vector<int>& runs, const std::string& dir,
                        const std::string& program)
{
    const std::string file = absoluteFile(e.path);
    std::string s = "#!/bin/sh\n";
    s += "# The runs of " + (e.name.empty() ? std::string("an experiment") : "\"" + e.name + "\"")
         + ", one array task a run, one core each.\n";
    s += "#SBATCH --job-name=flockwork\n";
    s += "#SBATCH --array=" + arrayIndices(runs) + "\n";
    s += "#SBATCH --ntasks=1\n";
    s += "#SBATCH --cpus-per-task=1\n";
    s += "#SBATCH --mem=" + std::to_string(runMemoryMegabytes(e)) + "M\n";
    s += "#SBATCH --output=" + dir + "/slurm-%A_%a.out\n";
    s += "exec " + shellWord(program) + " --experiment " + shellWord(file) + " --out " + shellWord(dir)
         + " --run \"$SLURM_ARRAY_TASK_ID\"\n";
    return s;
}

std::string slurmSubmission(const Experiment& e, const std::string& dir, const std::string& program)
{
    const std::string collect = shellWord(program) + " --experiment " + shellWord(absoluteFile(e.path))
                                + " --out " + shellWord(dir) + " --collect";
    return "job=$(sbatch --parsable " + shellWord(dir + "/experiment.sbatch") + ") &&\n"
           + "sbatch --dependency=afterok:\"${job%%;*}\" --job-name=flockwork-collect --ntasks=1 --cpus-per-task=1 "
             "--output="
           + shellWord(dir + "/slurm-collect-%j.out") + " --wrap=" + shellWord(collect) + "\n";
}
