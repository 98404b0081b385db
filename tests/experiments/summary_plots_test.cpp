/*
 * Checks that collecting again under a file size limit fails with one line of explanation and
 * leaves the plots of an earlier run byte for byte as they were. The program first runs a small
 * experiment in full and the folder is read into a map; after the limited run a second map is
 * compared with the first in both directions, for changed plots and for extra files.
 */
#include "experiments/program.h"
#include "platform/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

/// Each file of the folder with its bytes.
std::map<std::string, std::string> filesOf(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = fileText(entry.path().string());
    return files;
}

} // namespace

TEST(SummaryPlots, APlotThatCannotBeWrittenWholeLeavesTheEarlierOneAndSaysWhyInOneLine)
{
    const ScratchDir scratch;
    const std::string file = scratch.path + "/e.toml", dir = scratch.path + "/out";
    std::ofstream(file) << "steps = 20\nfield = \"64x48\"\nrepetitions = 2\nmeasure = \"every 10\"\n"
                           "[scene]\npopulation = 10\n[vary]\nradius = [20, 60]\nvariation = [0, 100]\n";
    const Finished first = runCommand({programFile(), "--experiment", file, "--out", dir, "--jobs", "2"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::map<std::string, std::string> before = filesOf(dir);
    ASSERT_GT(before.at("summary-polarisation.png").size(), 20000u) << "a plot bigger than the disk's room";

    Finished full;
    {
        // The tables fit; no plot does.
        const FileSizeLimit disk(20000);
        ASSERT_TRUE(disk.set());
        full = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
    }
    EXPECT_EQ(full.status, 1);
    // rfind from position 0 can match only at the start, so the message must begin with the
    // program's name and a plot's path.
    EXPECT_EQ(full.err.rfind("flockwork: " + dir + "/summary-", 0), 0u) << full.err;
    EXPECT_NE(full.err.find("File too large"), std::string::npos) << full.err;
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    const std::map<std::string, std::string> after = filesOf(dir);
    for (const auto& [name, bytes] : before)
        if (name.starts_with("summary-")) {
            // count comes first because at throws for a missing name.
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " is the earlier plot, whole";
        }
    // A new name would be a temporary or half-written file.
    for (const auto& [name, bytes] : after)
        EXPECT_TRUE(before.count(name)) << name << " is left over";
}
