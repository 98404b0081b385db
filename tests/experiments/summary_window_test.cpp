#include "metrics/metrics_csv.h"
#include "experiments/collect.h"
#include "experiments/experiment_file.h"
#include "experiments/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// Two repetitions of one combination of 30 agents, 40 steps measured every 10; the rows
// before iteration 21 are far off, so that a window that took them would show it.
const char* const runRows[] = {
    "iteration,rule,rule_caption,population,polarisation,milling,mean_speed,mean_nearest_distance,groups,spread\r\n"
    "10,2,r,30,0.99,0,9,9,1,0\r\n20,2,r,30,0.99,0,9,9,1,0\r\n30,2,r,30,0.2,0,1,,1,0\r\n40,2,r,30,0.6,0,2,3,1,0\r\n",
    "iteration,rule,rule_caption,population,polarisation,milling,mean_speed,mean_nearest_distance,groups,spread\r\n"
    "10,2,r,30,0.01,0,9,9,1,0\r\n20,2,r,30,0.01,0,9,9,1,0\r\n30,2,r,30,0.4,0,3,5,1,0\r\n40,2,r,30,0.8,0,4,7,1,0\r\n",
};

/// The summary's one combination, by column, for the experiment's summary key.
std::map<std::string, std::string> summaryOf(const std::string& summaryKey)
{
    const ScratchDir scratch;
    const std::string file = scratch.path + "/e.toml";
    std::ofstream(file) << "steps = 40\nrepetitions = 2\nmeasure = \"every 10\"\n" << summaryKey
                        << "[scene]\npopulation = 30\n";
    std::string error;
    const std::optional<Experiment> e = readExperiment(file, error);
    EXPECT_TRUE(e) << error;
    if (!e)
        return {};
    std::filesystem::create_directories(scratch.path + "/runs");
    for (int run = 0; run < 2; ++run)
        std::ofstream(runFile(scratch.path, run), std::ios::binary) << runRows[run];
    std::vector<int> missing;
    std::vector<DamagedRun> damaged;
    EXPECT_TRUE(collectRuns(*e, runList(*e), scratch.path, missing, damaged, error, [] { return false; })) << error;
    const std::string text = fileText(scratch.path + "/summary.csv");
    const auto lines = readCsv(text);
    EXPECT_EQ(lines.size(), 2u) << text;
    std::map<std::string, std::string> byColumn;
    for (std::size_t i = 0; lines.size() == 2 && i < lines[0].size() && i < lines[1].size(); ++i)
        byColumn[lines[0][i]] = lines[1][i];
    return byColumn;
}

double at(const std::map<std::string, std::string>& summary, const std::string& column)
{
    const auto found = summary.find(column);
    return found == summary.end() || found->second.empty() ? -1 : std::stod(found->second);
}

} // namespace

// Worked by hand. The last 20 steps hold iterations 30 and 40 of both runs: φ = 0.2, 0.6,
// 0.4, 0.8, so <φ> = 0.5, <φ²> = 0.3, <φ⁴> = 0.1416; the susceptibility is 30 × (0.3 −
// 0.25) = 1.5 and the Binder cumulant 1 − 0.1416 / (3 × 0.09) = 0.475556. At the end only
// iteration 40 counts: φ = 0.6, 0.8, <φ²> = 0.5, <φ⁴> = 0.2696, so 30 × (0.5 − 0.49) = 0.3
// and 1 − 0.2696 / 0.75 = 0.640533.
TEST(SummaryWindow, TheStatisticsSusceptibilityAndBinderCumulantOfHandWorkedRows)
{
    const struct {
        const char* key;
        double polarisation[4], susceptibility, binder, speedMean, nearestMean;
    } cases[] = {
        {"summary = \"last 20\"\n", {0.5, 0.2581988897, 0.2, 0.8}, 1.5, 0.4755555556, 2.5, 5},
        {"summary = \"end\"\n", {0.7, 0.1414213562, 0.6, 0.8}, 0.3, 0.6405333333, 3, 5},
        {"", {0.7, 0.1414213562, 0.6, 0.8}, 0.3, 0.6405333333, 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::map<std::string, std::string> summary = summaryOf(c.key);
        EXPECT_EQ(summary.at("repetitions"), "2");
        const char* statistics[] = {"_mean", "_sd", "_min", "_max"};
        for (int s = 0; s < 4; ++s)
            EXPECT_NEAR(at(summary, std::string("polarisation") + statistics[s]), c.polarisation[s], 1e-9)
                << statistics[s];
        EXPECT_NEAR(at(summary, "polarisation_susceptibility"), c.susceptibility, 1e-9);
        EXPECT_NEAR(at(summary, "polarisation_binder"), c.binder, 1e-9);
        EXPECT_NEAR(at(summary, "mean_speed_mean"), c.speedMean, 1e-12);
        // An empty field is a measure nothing defined, left out.
        EXPECT_NEAR(at(summary, "mean_nearest_distance_mean"), c.nearestMean, 1e-12);
    }
}
