#include "experiments/experiment_file.h"
#include "experiments/program.h"
#include "experiments/workers.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

const char* const smallExperiment = "name = \"small\"\n"
                                    "steps = 50\n"
                                    "field = \"96x64\"\n"
                                    "seed = 11\n"
                                    "repetitions = 2\n"
                                    "measure = \"every 10\"\n"
                                    "[scene]\n"
                                    "rule = 2\n"
                                    "population = 30\n"
                                    "[vary]\n"
                                    "radius = [30, 90]\n"
                                    "variation = [0, 150]\n";

std::vector<std::string> split(const std::string& text, const std::string& by)
{
    std::vector<std::string> parts;
    std::size_t from = 0, at;
    while ((at = text.find(by, from)) != std::string::npos) {
        parts.push_back(text.substr(from, at - from));
        from = at + by.size();
    }
    parts.push_back(text.substr(from));
    return parts;
}

/// One uninterrupted run of the small experiment, shared by the tests that compare with it.
class LocalExperiment : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch = new ScratchDir;
        file = scratch->path + "/small.toml";
        std::ofstream(file) << smallExperiment;
        out = scratch->path + "/whole";
        whole = runCommand({programFile(), "--experiment", file, "--out", out, "--jobs", "2"});
    }
    static void TearDownTestSuite() { delete scratch; }

    static ScratchDir* scratch;
    static std::string file, out;
    static Finished whole;
};

ScratchDir* LocalExperiment::scratch = nullptr;
std::string LocalExperiment::file, LocalExperiment::out;
Finished LocalExperiment::whole;

} // namespace

TEST_F(LocalExperiment, TheTableAndSummaryAreThoseOfHeadlessRunsWithTheListedSeeds)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string error;
    const std::optional<Experiment> e = readExperiment(file, error);
    ASSERT_TRUE(e) << error;
    const std::vector<ExperimentRun> runs = runList(*e);
    ASSERT_EQ(runs.size(), 8u);

    std::string table = "run,repetition,seed,radius,variation,iteration,polarisation,milling,mean_speed,"
                        "mean_nearest_distance,groups,spread\r\n";
    // Per combination, the last rows' measures.
    std::map<int, std::vector<std::vector<double>>> last;
    for (const ExperimentRun& run : runs) {
        const std::string metrics = scratch->path + "/alone.csv";
        const Finished alone = runCommand({programFile(), "--headless", "--seed", std::to_string(run.seed), "--steps",
                                           "50", "--field", "96x64", "--rule", "2", "--population", "30", "--radius",
                                           run.varied[0], "--variation", run.varied[1], "--metrics", metrics});
        ASSERT_EQ(alone.status, 0) << alone.err;
        const std::vector<std::string> lines = split(fileText(metrics), "\r\n");
        ASSERT_EQ(lines.size(), 52u) << "a header, 50 rows and the end";
        std::vector<double> measures;
        for (std::size_t i = 10; i <= 50; i += 10) {
            const std::vector<std::string> fields = split(lines[i], ",");
            table += std::to_string(run.number) + "," + std::to_string(run.repetition) + "," + std::to_string(run.seed)
                     + "," + run.varied[0] + "," + run.varied[1] + "," + fields[0];
            for (std::size_t f = fields.size() - 6; f < fields.size(); ++f)
                table += "," + fields[f];
            table += "\r\n";
            if (i == 50)
                for (std::size_t f = fields.size() - 6; f < fields.size(); ++f)
                    measures.push_back(std::stod(fields[f]));
        }
        last[run.combination].push_back(measures);
    }
    EXPECT_EQ(fileText(out + "/table.csv"), table);

    const std::vector<std::string> summary = split(fileText(out + "/summary.csv"), "\r\n");
    ASSERT_EQ(summary.size(), 6u);
    EXPECT_EQ(summary[0].substr(0, 50), "radius,variation,repetitions,polarisation_mean,pol");
    for (int c = 0; c < 4; ++c) {
        const std::vector<std::string> fields = split(summary[std::size_t(c) + 1], ",");
        ASSERT_EQ(fields.size(), 3u + 6 * 4) << summary[std::size_t(c) + 1];
        EXPECT_EQ(fields[0], c < 2 ? "30" : "90");
        EXPECT_EQ(fields[1], c % 2 ? "150" : "0");
        EXPECT_EQ(fields[2], "2");
        for (std::size_t m = 0; m < 6; ++m) {
            const double a = last[c][0][m], b = last[c][1][m];
            const double expected[] = {(a + b) / 2, std::abs(a - b) / std::sqrt(2.0), std::min(a, b), std::max(a, b)};
            for (std::size_t s = 0; s < 4; ++s)
                EXPECT_NEAR(std::stod(fields[3 + 4 * m + s]), expected[s], 1e-9 * (1 + std::abs(expected[s])))
                    << "combination " << c << " measure " << m << " statistic " << s;
        }
    }
    for (const char* measure : {"polarisation", "milling", "mean_speed", "mean_nearest_distance", "groups", "spread"}) {
        const QImage picture(QString::fromStdString(out + "/summary-" + measure + ".png"));
        EXPECT_EQ(picture.size(), QSize(960, 600)) << measure;
        // Both lines are drawn in colours of their own.
        const auto drawn = [&](QRgb colour) {
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if ((picture.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                        return true;
            return false;
        };
        EXPECT_TRUE(drawn(qRgb(31, 119, 180)) && drawn(qRgb(255, 127, 14))) << measure;
    }
    const std::string about = fileText(out + "/experiment.json");
    EXPECT_NE(about.find("\"seed\": " + std::to_string(runs[7].seed)), std::string::npos) << about;
    EXPECT_NE(about.find("radius = [30, 90]"), std::string::npos) << "the file's content";
}

TEST_F(LocalExperiment, AnExperimentStoppedMidwayResumesToTheSameTable)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string dir = scratch->path + "/stopped";
    const pid_t pid = startCommand({programFile(), "--experiment", file, "--out", dir, "--jobs", "1"});
    const auto doneRuns = [&] {
        int n = 0;
        std::error_code none;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/runs", none))
            n += entry.path().extension() == ".csv";
        return n;
    };
    for (int i = 0; i < 4000 && doneRuns() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid), 128 + SIGTERM);
    const int kept = doneRuns();
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, 8) << "stopped before the end";
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/runs")) {
        EXPECT_EQ(entry.path().extension(), ".csv") << "nothing half-written is left: " << entry.path();
        EXPECT_EQ(fileText(entry.path()), fileText(out + "/runs/" + entry.path().filename().string()))
            << "each kept run is whole";
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/table.csv"));

    const Finished resumed = runCommand({programFile(), "--experiment", file, "--out", dir, "--jobs", "2"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find(std::to_string(kept) + " done before"), std::string::npos) << resumed.err;
    EXPECT_EQ(fileText(dir + "/table.csv"), fileText(out + "/table.csv"));
    EXPECT_EQ(fileText(dir + "/summary.csv"), fileText(out + "/summary.csv"));
}

TEST_F(LocalExperiment, AChangedFileOnTheSameFolderIsRefused)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string changed = scratch->path + "/changed.toml";
    std::ofstream(changed) << std::string(smallExperiment) + "# one more line\n";
    const std::string table = fileText(out + "/table.csv");
    const Finished refused = runCommand({programFile(), "--experiment", changed, "--out", out});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("holds the runs of another experiment file"), std::string::npos) << refused.err;
    EXPECT_EQ(fileText(out + "/table.csv"), table);
}

TEST_F(LocalExperiment, RunsOneByOneThenCollectedGiveTheSameTableAndNameWhatIsMissing)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string dir = scratch->path + "/one-by-one";
    for (const char* run : {"6", "1"}) {
        const Finished r = runCommand({programFile(), "--experiment", file, "--out", dir, "--run", run});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const Finished early = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.err.find("6 of 8 runs missing: 0 2 3 4 5 7"), std::string::npos) << early.err;

    const Finished listed = runCommand({programFile(), "--experiment", file, "--out", dir, "--list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(split(listed.out, "\n").size(), 7u) << "a line a missing run:\n" << listed.out;
    EXPECT_EQ(listed.out.find("--metrics " + dir + "/runs/6.csv"), std::string::npos) << "run 6 is done";
    const Finished outOfRange = runCommand({programFile(), "--experiment", file, "--out", dir, "--run", "8"});
    EXPECT_EQ(outOfRange.status, 2);
    EXPECT_NE(outOfRange.err.find("runs 0 to 7"), std::string::npos) << outOfRange.err;

    // The listed lines are plain shell command lines, the way GNU parallel runs them.
    if (system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    const Finished parallel = runCommand(
        {"sh", "-c", programFile() + " --experiment " + file + " --out " + dir + " --list | parallel --will-cite -j2"});
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    const Finished collected = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
    EXPECT_EQ(collected.status, 0) << collected.err;
    EXPECT_EQ(fileText(dir + "/table.csv"), fileText(out + "/table.csv"));
    EXPECT_EQ(fileText(dir + "/summary.csv"), fileText(out + "/summary.csv"));
}

TEST(LocalRuns, ARunStoppedWhileTheWorkersAreAwaitedIsNotCountedDoneOnASecondSignal)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/one.toml";
    std::ofstream(file) << "name = \"one\"\nsteps = 5\nfield = \"64x64\"\n";
    std::string error;
    const std::optional<Experiment> e = readExperiment(file, error);
    ASSERT_TRUE(e) << error;
    const std::vector<ExperimentRun> runs = {runList(*e).front()};
    const std::string dir = scratch.path + "/out";
    std::filesystem::create_directories(dir + "/runs");
    const std::string progress = scratch.path + "/progress";

    // The experiment in a process of its own, as its stop signals are caught for good.
    const pid_t experiment = fork();
    ASSERT_GE(experiment, 0);
    if (experiment == 0) {
        std::FILE* out = std::fopen(progress.c_str(), "w");
        // A worker that outlasts the stop and is signalled again while it is awaited.
        const auto slowToStop = [](const std::vector<std::string>&) {
            const pid_t parent = getppid();
            std::signal(SIGTERM, SIG_IGN);
            kill(parent, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(parent, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return 1;
        };
        const int status = runLocally(*e, runs, dir, 1, out, slowToStop);
        std::fclose(out);
        _exit(status);
    }
    EXPECT_EQ(waitFor(experiment), 128 + SIGINT);
    EXPECT_NE(fileText(progress).find("0 of 1 runs"), std::string::npos) << fileText(progress);
}

// A scene file is the settings it holds: the experiment that names it gives the table of the
// one that writes them out, and a changed scene file is a changed experiment.
TEST(LocalRuns, AnExperimentOnASceneFileIsTheSameAsOneWithItsSettings)
{
    ScratchDir scratch;
    const std::string head = "steps = 30\nfield = \"96x64\"\nseed = 5\nmeasure = \"every 10\"\n";
    const std::string settings = "rule = 8\npopulation = 25\nspace = 0\nvariation = 40\n";
    const std::string scene = scratch.path + "/flock.toml";
    std::ofstream(scene) << settings;
    std::ofstream(scratch.path + "/named.toml") << "scene = \"flock.toml\"\n" << head << "[vary]\nradius = [20, 90]\n";
    std::ofstream(scratch.path + "/written.toml") << head << "[scene]\n" << settings << "[vary]\nradius = [20, 90]\n";
    for (const char* name : {"named", "written"}) {
        const Finished r = runCommand({programFile(), "--experiment", scratch.path + "/" + name + ".toml", "--out",
                                       scratch.path + "/" + name, "--jobs", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string table = fileText(scratch.path + "/named/table.csv");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7) << "a header, three rows a run";
    EXPECT_EQ(table, fileText(scratch.path + "/written/table.csv"));
    const std::string about = fileText(scratch.path + "/named/experiment.json");
    EXPECT_NE(about.find("population = 25"), std::string::npos) << "the scene's content: " << about;

    std::ofstream(scene) << settings << "size = 3\n";
    const Finished changed = runCommand(
        {programFile(), "--experiment", scratch.path + "/named.toml", "--out", scratch.path + "/named", "--list"});
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("holds the runs of another scene file"), std::string::npos) << changed.err;
}
