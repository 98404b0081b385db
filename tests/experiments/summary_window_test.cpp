#include "experiments/collect.h"
#include "experiments/experiment_file.h"
#include "experiments/program.h"
#include "metrics/metrics_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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

/// Writes the experiment file and each run's rows into a fresh folder and collects them
/// as the program does, returning the folder's path under `scratch`.
std::string collected(const ScratchDir& scratch, const std::string& experiment, const std::vector<std::string>& runRows)
{
    const std::string file = scratch.path + "/e.toml";
    std::ofstream(file) << experiment;
    std::string error;
    const std::optional<Experiment> e = readExperiment(file, error);
    EXPECT_TRUE(e) << error;
    if (!e)
        return "";
    std::filesystem::create_directories(scratch.path + "/runs");
    for (std::size_t run = 0; run < runRows.size(); ++run)
        std::ofstream(runFile(scratch.path, int(run)), std::ios::binary) << runRows[run];
    std::vector<int> missing;
    std::vector<DamagedRun> damaged;
    EXPECT_TRUE(collectRuns(*e, runList(*e), scratch.path, missing, damaged, error, [] { return false; })) << error;
    EXPECT_TRUE(missing.empty() && damaged.empty());
    return scratch.path;
}

/// The summary's one combination, by column, for the experiment's summary key.
std::map<std::string, std::string> summaryOf(const std::string& summaryKey)
{
    const ScratchDir scratch;
    const std::string dir =
        collected(scratch, "steps = 40\nrepetitions = 2\nmeasure = \"every 10\"\n" + summaryKey + "[scene]\npopulation = 30\n",
                  {runRows[0], runRows[1]});
    const std::string text = fileText(dir + "/summary.csv");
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

// Worked by hand. The last 20 steps hold iterations 30 and 40: run 0 has φ = 0.2, 0.6,
// so <φ> = 0.4, <φ²> = 0.2, <φ⁴> = 0.0656 and χ = 30 × (0.2 − 0.16) = 1.2; run 1 has φ = 0.4,
// 0.8: <φ> = 0.6, <φ²> = 0.4, <φ⁴> = 0.2176, χ = 30 × (0.4 − 0.36) = 1.2. Over the runs <φ>
// = 0.5 with the error s/√2 = 0.1, <φ²> = 0.3 and <φ⁴> = 0.1416, so U = 1 − 0.1416 / (3 ×
// 0.09) = 0.475556; without run 0 U = 1 − 0.2176 / 0.48 = 0.546667, without run 1 1 − 0.0656 /
// 0.12 = 0.453333, so the jackknife's error is √(1/2 × 2 × 0.046667²) = 0.046667. The speed
// averages 1.5 and 3.5 (2.5 ± 1); the nearest distance 3 (its one defined row) and 6 (4.5 ±
// 1.5). At the end only iteration 40 counts: φ = 0.6, 0.8 (0.7 ± 0.1), no χ from one row,
// <φ²> = 0.5, <φ⁴> = 0.2696, U = 1 − 0.2696 / 0.75 = 0.640533, and either run left out gives
// 2/3, so the jackknife's error is 0.
TEST(SummaryWindow, TheStatisticsOfHandWorkedRows)
{
    const struct {
        const char* key;
        double rows, polarisation[2], susceptibility[2], binder[2], speed[2], nearest[2];
    } cases[] = {
        {"summary = \"last 20\"\n", 4, {0.5, 0.1}, {1.2, 0}, {0.4755555556, 0.0466666667}, {2.5, 1}, {4.5, 1.5}},
        {"summary = \"end\"\n", 2, {0.7, 0.1}, {-1, -1}, {0.6405333333, 0}, {3, 1}, {5, 2}},
        {"", 2, {0.7, 0.1}, {-1, -1}, {0.6405333333, 0}, {3, 1}, {5, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::map<std::string, std::string> summary = summaryOf(c.key);
        EXPECT_EQ(summary.at("runs"), "2");
        EXPECT_EQ(at(summary, "rows"), c.rows);
        const std::pair<const char*, const double*> columns[] = {
            {"polarisation_mean", c.polarisation},
            {"polarisation_susceptibility", c.susceptibility},
            {"polarisation_binder", c.binder},
            {"mean_speed_mean", c.speed},
            // An empty field is a measure nothing defined, left out.
            {"mean_nearest_distance_mean", c.nearest}};
        for (const auto& [name, expected] : columns) {
            const std::string error = std::string(name).substr(0, std::string(name).rfind("_mean")) + "_se";
            EXPECT_NEAR(at(summary, name), expected[0], 1e-9) << name;
            EXPECT_NEAR(at(summary, error), expected[1], 1e-9) << error;
        }
        EXPECT_EQ(summary.at("unsettled_runs"), "") << "too few rows to tell";
    }
}

namespace {

/// A run's rows of 400 steps measured every 10, φ a noisy value that keeps its past
/// (an AR(1) process) around `level`, drifting by `drift` over the run; `nearest` false
/// leaves the nearest distance empty, and `still` holds φ at its level.
std::string syntheticRun(std::uint64_t& state, double level, double drift, bool nearest, bool still)
{
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53) - 0.5;
    };
    std::string text = runRows[0];
    text.resize(text.find('\n') + 1);
    double noise = 0;
    for (int i = 1; i <= 40; ++i) {
        noise = 0.8 * noise + 0.05 * uniform();
        const double phi = std::clamp(level + drift * i / 40 + (still ? 0 : noise), 0.0, 1.0);
        text += std::to_string(i * 10) + ",2,r,40," + std::to_string(phi) + "," + std::to_string(0.1 + uniform() / 10)
                + "," + std::to_string(2 + uniform()) + "," + (nearest ? std::to_string(10 + uniform()) : "") + ","
                + std::to_string(1 + i % 3) + "," + std::to_string(50 + 10 * uniform()) + "\r\n";
    }
    return text;
}

} // namespace

// Everything the summary says, against a recomputation from table.csv by a script of its
// own, over runs that drift, runs that hold still, and a measure one run leaves empty; the
// warning names the points that had not settled, and the plots' ticks stand at round values
// and their titles are there when asked for.
TEST(SummaryWindow, AgreesWithAnIndependentScriptAndNamesThePointsThatHadNotSettled)
{
    const ScratchDir scratch;
    std::vector<std::string> rows;
    std::uint64_t state = 7;
    for (int point = 0; point < 5; ++point)
        for (int repetition = 0; repetition < 3; ++repetition)
            rows.push_back(syntheticRun(state, point == 0 ? 0.3 : 0.9 - 0.15 * point, point == 0 ? 0.6 : 0,
                                        !(point == 2 && repetition == 1), point == 3 && repetition == 0));
    const std::string experiment = "steps = 400\nrepetitions = 3\nmeasure = \"every 10\"\nsummary = \"last 300\"\n"
                                   "[scene]\npopulation = 40\n[vary]\nvariation = [0, 1570, 3141, 4712, 6283]\n"
                                   "[plots]\ntitles = true\n";
    const std::string dir = collected(scratch, experiment, rows);
    ASSERT_FALSE(dir.empty());

    const Finished check = runCommand({"/usr/bin/python3", FLOCKWORK_TESTS_DIR "/experiments/window_statistics_check.py", dir});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    // The program's own collect, for its plots and its warning.
    const Finished collect = runCommand({programFile(), "--experiment", dir + "/e.toml", "--out", dir, "--collect"});
    EXPECT_EQ(collect.status, 0) << collect.err;
    const auto lines = readCsv(fileText(dir + "/summary.csv"));
    ASSERT_EQ(lines.size(), 6u);
    const std::size_t unsettledAt =
        std::size_t(std::find(lines[0].begin(), lines[0].end(), "unsettled_runs") - lines[0].begin());
    ASSERT_LT(unsettledAt, lines[0].size());
    EXPECT_EQ(lines[1][unsettledAt], "3") << "a drift through the window";
    std::string named;
    for (std::size_t point = 1; point < lines.size(); ++point)
        if (lines[point][unsettledAt] != "0")
            named += std::string(named.empty() ? "" : "; ") + "variation " + lines[point][6] + " ("
                     + lines[point][unsettledAt] + " of 3 runs)";
    EXPECT_NE(collect.err.find(" at " + named + "; "), std::string::npos) << collect.err;
    EXPECT_EQ(std::count(collect.err.begin(), collect.err.end(), '\n'), 1) << collect.err;

    const std::string plot = fileText(dir + "/summary-polarisation.svg");
    for (const char* tick : {">0<", ">2000<", ">6000<"})
        EXPECT_NE(plot.find(tick), std::string::npos) << tick;
    EXPECT_EQ(plot.find(">1570.75<"), std::string::npos);
    EXPECT_NE(plot.find(">polarisation against variation (mrad)<"), std::string::npos) << "titled, as asked";
}
