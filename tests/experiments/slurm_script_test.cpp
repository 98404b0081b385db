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

TEST(SlurmScript, ArraysStayBelowTheClustersLimitWithTheirRunsCountedFromABase)
{
    const std::vector<SlurmArray> arrays = slurmArrays({0, 1, 2, 4, 5, 6, 7, 9, 10}, 4);
    ASSERT_EQ(arrays.size(), 3u);
    EXPECT_EQ(arrays[0].base, 0);
    EXPECT_EQ(arrays[0].indices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(arrays[1].base, 4);
    EXPECT_EQ(arrays[1].indices, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(arrays[2].base, 8);
    EXPECT_EQ(arrays[2].indices, (std::vector<int>{1, 2}));
    EXPECT_EQ(slurmArrays({3, 4}, 1001).size(), 1u);
}

TEST(SlurmScript, EachTaskRunsItsRunOnOneCoreWithItsOutputInTheFolder)
{
    Experiment e;
    e.path = "/data/it's here.toml";
    const std::vector<SlurmArray> arrays = slurmArrays({1, 2, 5, 1003, 1004}, 1000);
    const std::string script = slurmScript(e, arrays, "/data/out", "/usr/bin/flockwork");
    for (const char* line : {"#SBATCH --array=1-2,5\n", "#SBATCH --cpus-per-task=1\n", "#SBATCH --ntasks=1\n",
                             "#SBATCH --output=/data/out/slurm-%A_%a.out\n",
                             "exec /usr/bin/flockwork --experiment '/data/it'\\''s here.toml' --out /data/out --run "
                             "\"$((SLURM_ARRAY_TASK_ID + ${FLOCKWORK_RUN_BASE:-0}))\"\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "in:\n" << script;
    const std::string submit = slurmSubmission(e, arrays, "/data/out", "/usr/bin/flockwork");
    for (const char* part :
         {"job0=$(sbatch --parsable /data/out/experiment.sbatch) &&\n",
          "job1=$(sbatch --parsable --array=3-4 --export=ALL,FLOCKWORK_RUN_BASE=1000 /data/out/experiment.sbatch) &&\n",
          "sbatch --dependency=afterok:\"${job0%%;*}\":\"${job1%%;*}\" --job-name=flockwork-collect",
          " --out /data/out --collect'\n"})
        EXPECT_NE(submit.find(part), std::string::npos) << part << "in:\n" << submit;
}

TEST(SlurmScript, ANameOfTwoLinesStaysInItsCommentSoThatTheDirectivesAfterItCount)
{
    Experiment e;
    e.path = "/data/e.toml";
    e.name = "first\nsecond\r";
    const std::string script = slurmScript(e, slurmArrays({0, 1}, 1000), "/data/out", "/usr/bin/flockwork");
    // sbatch reads #SBATCH lines only until the first line of the script proper.
    const std::size_t exec = script.find("\nexec ");
    ASSERT_NE(exec, std::string::npos) << script;
    for (std::size_t at = script.find('\n'); at < exec; at = script.find('\n', at + 1))
        EXPECT_EQ(script[at + 1], '#') << script;
}
