#include "experiments/slurm_script.h"

#include <gtest/gtest.h>

TEST(SlurmScript, TheArrayNamesExactlyTheRunsLeftInRanges)
{
    const struct {
        std::vector<int> runs;
        const char* array;
    } cases[] = {
        {{5}, "5"},
        {{0, 1, 2, 3}, "0-3"},
        {{0, 2, 3, 4, 7, 9, 10}, "0,2-4,7,9-10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arrayIndices(c.runs), c.array);
}

TEST(SlurmScript, EachTaskRunsItsRunOnOneCoreWithItsOutputInTheFolder)
{
    Experiment e;
    e.path = "/data/it's here.toml";
    const std::string script = slurmScript(e, {1, 2, 5}, "/data/out", "/usr/bin/flockwork");
    for (const char* line : {"#SBATCH --array=1-2,5\n", "#SBATCH --cpus-per-task=1\n", "#SBATCH --ntasks=1\n",
                             "#SBATCH --output=/data/out/slurm-%A_%a.out\n",
                             "exec /usr/bin/flockwork --experiment '/data/it'\\''s here.toml' --out /data/out --run "
                             "\"$SLURM_ARRAY_TASK_ID\"\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "in:\n" << script;
    const std::string submit = slurmSubmission(e, "/data/out", "/usr/bin/flockwork");
    EXPECT_NE(submit.find("--dependency=afterok:"), std::string::npos) << submit;
    EXPECT_NE(submit.find("--out /data/out --collect"), std::string::npos) << submit;
}
