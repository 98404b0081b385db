/*
 * Runs the program as a child process on small experiment files and judges it from outside: by its
 * exit status, its messages and the tables, plots and run files it leaves in a scratch folder. The
 * fixture makes one complete experiment first; its tests compare with that shared result, so a
 * test that stops or damages something does it in another folder. Tests about signals and folders
 * in use start an experiment too long to end by itself and follow its processes through /proc. Two
 * tests call runLocally directly with a worker function of their own to control the timing. The
 * statuses expected are 0 for done, 1 for a collect with runs missing or damaged, 2 for a refusal
 * and 128 plus the signal for a stop.
 */
#include "experiments/experiment_file.h"
#include "experiments/program.h"
#include "experiments/workers.h"
#include "metrics/metrics_csv.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

// Two radii times two variations times two repetitions give 8 runs, numbered 0 to 7. With 50 steps
// measured every 10, a run's table has 5 rows, so the experiment's table has 40. The counts in the
// tests below follow from these numbers and must change with them.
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

// Cuts at each occurrence of `by` and keeps empty parts. Text that ends in the separator gives a
// last empty part: "a\r\nb\r\n" gives "a", "b" and "", which is why the expected line counts below
// are one higher than the lines written. `by` must not be empty, since an empty string is found at
// `from` again and again and the loop would not end.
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
    // Called by GoogleTest once, before the first test of the fixture. The status is only stored
    // here; the tests begin by asserting that it is 0, so a failed experiment is reported with its
    // messages in whichever test is run.
    static void SetUpTestSuite()
    {
        scratch = new ScratchDir;
        file = scratch->path + "/small.toml";
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before the program below opens it. The other tests write their files the same
        // way.
        std::ofstream(file) << smallExperiment;
        out = scratch->path + "/whole";
        whole = runCommand({programFile(), "--experiment", file, "--out", out, "--jobs", "2"});
    }
    static void TearDownTestSuite() { delete scratch; }

    // A pointer, so that the folder is made when the suite starts and let go when it ends, not
    // during static initialisation and at exit.
    static ScratchDir* scratch;
    static std::string file, out;
    static Finished whole;
};

ScratchDir* LocalExperiment::scratch = nullptr;
std::string LocalExperiment::file, LocalExperiment::out;
Finished LocalExperiment::whole;

} // namespace

// Builds the expected table independently: each run of the list is done again as a single headless
// run with the same seed, its rows are put behind the settings written out by hand, and the result
// is compared with table.csv as text. The summary is then checked against statistics computed here
// from the same rows, and the plots by their size, colours and labels.
TEST_F(LocalExperiment, TheTableAndSummaryAreThoseOfHeadlessRunsWithTheListedSeeds)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string error;
    const std::optional<Experiment> e = readExperiment(file, error);
    ASSERT_TRUE(e) << error;
    const std::vector<ExperimentRun> runs = runList(*e);
    ASSERT_EQ(runs.size(), 8u);

    // Every setting of the runs, the fixed and the panel's own included, in the documented order.
    const std::string settings = "rule,space,population,field,radius,independence,variation,speed,model,agent-speed,"
                                 "noise,colour-mode,shape,"
                                 "size,trails,stereo,spectrum,colour-range,outline,pen-width,stereo-depth,"
                                 "stereo-right-colour,measure-radius,render-interval,clear-interval,obstacles,"
                                 "obstacle1,obstacle2,obstacle3,open-agents,flat,music,musicians,players,keys,"
                                 "notes-per-second,instrument1,instrument2,auto-run";
    std::string table = "run,repetition,seed," + settings
                        + ",steps,measure,summary,iteration,polarisation,milling,mean_speed,mean_nearest_distance,groups,spread\r\n";
    // Per combination, the last rows' measures.
    std::map<int, std::vector<std::vector<double>>> last;
    // Rows are appended in the order of the run list, so table.csv must have that order too,
    // although with two workers the runs may finish in another.
    for (const ExperimentRun& run : runs) {
        const std::string metrics = scratch->path + "/alone.csv";
        // No measuring interval is given, so this run writes a row for every step, where the
        // experiment's own runs write one in ten.
        const Finished alone = runCommand({programFile(), "--headless", "--seed", std::to_string(run.seed), "--steps",
                                           "50", "--field", "96x64", "--rule", "2", "--population", "30", "--radius",
                                           run.varied[0], "--variation", run.varied[1], "--metrics", metrics});
        ASSERT_EQ(alone.status, 0) << alone.err;
        const std::vector<std::string> lines = split(fileText(metrics), "\r\n");
        ASSERT_EQ(lines.size(), 52u) << "a header, 50 rows and the end";
        std::vector<double> measures;
        for (std::size_t i = 10; i <= 50; i += 10) {
            const std::vector<std::string> fields = split(lines[i], ",");
            // The values must stand in the order of `settings` above. Only the radius and the
            // variation come from the run; the others are the file's fixed settings and the
            // panel's defaults. The musicians' value contains a comma and is therefore quoted,
            // which matters where a line is split at commas below.
            table += std::to_string(run.number) + "," + std::to_string(run.repetition) + "," + std::to_string(run.seed)
                     + ",2,1,30,96x64," + run.varied[0] + ",300," + run.varied[1]
                     + ",50,flockwork,0.5,angular,1,0,10,false,false,0,500,0,1,40,44,0,1,0,false,hidden,hidden,hidden,,false,false,\"0,15\",2,47,7,"
                       "Glock,Rhodes,false,50,every 10,end,"
                     + fields[0];
            // The six measures are counted from the end of the row, as the headless table has
            // other columns between the iteration and them.
            for (std::size_t f = fields.size() - 6; f < fields.size(); ++f)
                table += "," + fields[f];
            table += "\r\n";
            if (i == 50)
                for (std::size_t f = fields.size() - 6; f < fields.size(); ++f)
                    measures.push_back(std::stod(fields[f]));
        }
        // `measures` was filled at iteration 50 alone, so a combination collects two vectors of
        // six values, one for each repetition.
        last[run.combination].push_back(measures);
    }
    EXPECT_EQ(fileText(out + "/table.csv"), table);

    const std::vector<std::string> summary = split(fileText(out + "/summary.csv"), "\r\n");
    // A header, one line for each of the four combinations and the empty part after the last line
    // end.
    ASSERT_EQ(summary.size(), 6u);
    // 29 is the length of ",runs,rows,polarisation_mean,", so the comparison covers the settings
    // and the first columns after them and leaves the rest of the header open.
    EXPECT_EQ(summary[0].substr(0, settings.size() + 29), settings + ",runs,rows,polarisation_mean,");
    // The setting varied last changes fastest: combinations 0 to 3 are radius 30 with variation 0,
    // 30 with 150, 90 with 0 and 90 with 150. Columns 4 and 6 are the radius and the variation;
    // both stand before the quoted comma, so the extra split does not shift them.
    for (int c = 0; c < 4; ++c) {
        // The musicians' quoted comma is one more split.
        const std::vector<std::string> fields = split(summary[std::size_t(c) + 1], ",");
        // The setting columns, one more for the quoted comma, then the runs and the rows.
        const std::size_t runsAt = settingColumns().size() + 1;
        // After the settings come the two counts, then a mean and a standard error for each of six
        // measures. The 11 columns that follow are counted here but their values are not read.
        ASSERT_EQ(fields.size(), runsAt + 2 + 6 * 2 + 11) << summary[std::size_t(c) + 1];
        EXPECT_EQ(fields[4], c < 2 ? "30" : "90");
        EXPECT_EQ(fields[6], c % 2 ? "150" : "0");
        EXPECT_EQ(fields[runsAt], "2");
        EXPECT_EQ(fields[runsAt + 1], "2") << "a row a run at the end";
        for (std::size_t m = 0; m < 6; ++m) {
            // The mean of two runs and its standard error, s / √2 = |a − b| / 2.
            const double a = last[c][0][m], b = last[c][1][m];
            // For example, last rows of 0.4 and 0.6 give a mean of 0.5 and an error of 0.1.
            const double expected[] = {(a + b) / 2, std::abs(a - b) / 2};
            // The tolerance is about 1e-9 near zero and grows with the value. The 1 keeps it above
            // zero when both runs agree and the expected error is exactly 0.
            for (std::size_t s = 0; s < 2; ++s)
                EXPECT_NEAR(std::stod(fields[runsAt + 2 + 2 * m + s]), expected[s], 1e-9 * (1 + std::abs(expected[s])))
                    << "combination " << c << " measure " << m << " statistic " << s;
        }
    }
    // From a run's last row alone there is no fluctuation to measure, so no susceptibility.
    EXPECT_FALSE(std::filesystem::exists(out + "/summary-polarisation_susceptibility.png"));
    for (const char* measure : {"polarisation", "milling", "mean_speed", "mean_nearest_distance", "groups", "spread",
                                "polarisation_binder"}) {
        // A picture that is missing or unreadable loads as a null image of size 0 by 0, so the
        // size check catches that as well. The PNG has twice the width and height of the SVG's
        // view box.
        const QImage picture(QString::fromStdString(out + "/summary-" + measure + ".png"));
        EXPECT_EQ(picture.size(), QSize(1920, 1200)) << measure;
        EXPECT_NE(fileText(out + "/summary-" + measure + ".svg").find("viewBox=\"0 0 960 600\""), std::string::npos)
            << measure;
        // Both lines are drawn in colours of their own.
        const auto drawn = [&](QRgb colour) {
            // Looks for one pixel of exactly this colour, ignoring alpha. Blended pixels at a
            // line's edge do not count, so the line must be thick enough to have some of its pure
            // colour.
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if ((picture.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                        return true;
            return false;
        };
        EXPECT_TRUE(drawn(qRgb(31, 119, 180)) && drawn(qRgb(255, 127, 14))) << measure;
    }
    // The axes say what they show and in which unit, the legend what the bars are; no title.
    const std::string speed = fileText(out + "/summary-mean_speed.svg");
    // The radius, varied first, is the horizontal axis, and the variation gives one line for each
    // of its values, named in the legend. The angle brackets tie each text to a whole SVG text
    // element.
    for (const char* text : {">sight radius (px)<", ">mean speed (px/step)<", ">bars: ±1 SE over 2 runs<",
                             ">variation 150<"})
        EXPECT_NE(speed.find(text), std::string::npos) << text;
    EXPECT_EQ(speed.find("against"), std::string::npos) << "untitled";
    EXPECT_EQ(fileText(out + "/summary-polarisation.svg").find(">1.2<"), std::string::npos) << "on 0..1 exactly";
    for (const char* measure : {"polarisation", "milling", "mean_speed", "mean_nearest_distance", "groups", "spread"}) {
        EXPECT_EQ(QImage(QString::fromStdString(out + "/series-" + measure + ".png")).size(), QSize(1920, 1200))
            << measure;
        // Here the horizontal axis is the iteration, so both varied settings are needed to name a
        // line.
        const std::string series = fileText(out + "/series-" + measure + ".svg");
        EXPECT_NE(series.find(">iteration (steps)<"), std::string::npos) << measure;
        EXPECT_NE(series.find(">radius 90, variation 150<"), std::string::npos) << "a line a combination: " << measure;
    }
    const std::string about = fileText(out + "/experiment.json");
    // The last run's seed stands for the list of seeds. The line of the file looked for next has
    // no quotes, which JSON would have escaped.
    EXPECT_NE(about.find("\"seed\": " + std::to_string(runs[7].seed)), std::string::npos) << about;
    EXPECT_NE(about.find("radius = [30, 90]"), std::string::npos) << "the file's content";
}

// Stops a one-worker experiment with SIGTERM after at least two runs, checks that the folder holds
// nothing but complete runs, and starts it again. The final tables must equal those of the
// uninterrupted experiment byte for byte, although the second part uses two workers.
TEST_F(LocalExperiment, AnExperimentStoppedMidwayResumesToTheSameTable)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string dir = scratch->path + "/stopped";
    const pid_t pid = startCommand({programFile(), "--experiment", file, "--out", dir, "--jobs", "1"});
    // Counts finished runs by their extension. A temporary name such as "3.csv.Ab12Yz" has the
    // extension ".Ab12Yz" and is not counted. With an error code the iterator starts at its end
    // when the folder does not exist yet, so the count is then 0 and nothing is thrown.
    const auto doneRuns = [&] {
        int n = 0;
        std::error_code none;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/runs", none))
            n += entry.path().extension() == ".csv";
        return n;
    };
    // Polls every 5 ms for at most 20 seconds, so a program that makes no progress fails the test
    // and does not hang it.
    for (int i = 0; i < 4000 && doneRuns() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid), 128 + SIGTERM);
    // Counted again after the process has ended, since another run may have finished between the
    // last poll and the signal. The resumed experiment must report this number, not the 2 waited
    // for.
    const int kept = doneRuns();
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, 8) << "stopped before the end";
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/runs")) {
        EXPECT_EQ(entry.path().extension(), ".csv") << "nothing half-written is left: " << entry.path();
        // A run's file depends on its seed and settings, not on the number of workers, so it can
        // be compared with the file of the same name from the reference.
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

// The added line is a TOML comment that changes no setting, so it is the file's content that must
// match, not its meaning. The refusal must also leave the existing table as it was.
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

// Does two runs by hand and out of order, checks what collecting and listing say about the other
// six, completes these through GNU parallel, and collects. The tables must equal those that the
// experiment writes when it does the runs itself.
TEST_F(LocalExperiment, RunsOneByOneThenCollectedGiveTheSameTableAndNameWhatIsMissing)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string dir = scratch->path + "/one-by-one";
    for (const char* run : {"6", "1"}) {
        const Finished r = runCommand({programFile(), "--experiment", file, "--out", dir, "--run", run});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Runs 6 and 1 are done, so six of the eight are left. The message must name them in ascending
    // order, whatever order the others were done in.
    const Finished early = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.err.find("6 of 8 runs missing: 0 2 3 4 5 7"), std::string::npos) << early.err;

    const Finished listed = runCommand({programFile(), "--experiment", file, "--out", dir, "--list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Six command lines, one for each run still to do, and the empty part after the last newline.
    EXPECT_EQ(split(listed.out, "\n").size(), 7u) << "a line a missing run:\n" << listed.out;
    EXPECT_EQ(listed.out.find("--metrics " + dir + "/runs/6.csv"), std::string::npos) << "run 6 is done";
    // Runs are numbered from 0, so 8 is the first number out of range.
    const Finished outOfRange = runCommand({programFile(), "--experiment", file, "--out", dir, "--run", "8"});
    EXPECT_EQ(outOfRange.status, 2);
    EXPECT_NE(outOfRange.err.find("runs 0 to 7"), std::string::npos) << outOfRange.err;

    // The listed lines are plain shell command lines, the way GNU parallel runs them.
    if (system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    // The paths go into the shell line without quotes, so they must not contain spaces or shell
    // characters. The pipe's status is that of `parallel`, which is 0 when all its jobs succeeded.
    const Finished parallel = runCommand(
        {"sh", "-c", programFile() + " --experiment " + file + " --out " + dir + " --list | parallel --will-cite -j2"});
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    const Finished collected = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
    EXPECT_EQ(collected.status, 0) << collected.err;
    EXPECT_EQ(fileText(dir + "/table.csv"), fileText(out + "/table.csv"));
    EXPECT_EQ(fileText(dir + "/summary.csv"), fileText(out + "/summary.csv"));
}

// Has the worker itself send both signals, so that the second arrives while the experiment is
// already waiting for it to end. The worker then exits with status 1; the experiment must report
// the stop and count 0 of 1 runs.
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
    // runLocally is called directly, without the command line in front of it, so the test makes
    // the folder for the runs.
    std::filesystem::create_directories(dir + "/runs");
    const std::string progress = scratch.path + "/progress";

    // The experiment in a process of its own, as its stop signals are caught for good.
    const pid_t experiment = fork();
    ASSERT_GE(experiment, 0);
    if (experiment == 0) {
        std::FILE* out = std::fopen(progress.c_str(), "w");
        // A worker that outlasts the stop and is signalled again while it is awaited.
        const auto slowToStop = [](const std::vector<std::string>&) {
            // The function runs in a child process of the experiment, so its parent is the process
            // to signal.
            const pid_t parent = getppid();
            // Ignoring SIGTERM keeps the worker alive if the experiment passes the stop on that
            // way; otherwise it could end before it sends the second signal. The pauses of 300 ms
            // give the experiment time to handle the first signal and to be waiting when the
            // second comes.
            std::signal(SIGTERM, SIG_IGN);
            kill(parent, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(parent, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return 1;
        };
        const int status = runLocally(*e, runs, dir, 1, out, slowToStop);
        // Closed by hand, because _exit below does not flush stdio buffers and the progress text
        // would be lost.
        std::fclose(out);
        // Not `return` or `exit`: the forked process is a copy of the test program and must
        // neither go on with the tests nor run the destructors of objects that the parent still
        // uses, such as the scratch folder.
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
    // These keys belong to the top level, and in TOML a top-level key must come before the first
    // table header. Both files below therefore put `head` ahead of [scene] and [vary].
    const std::string head = "steps = 30\nfield = \"96x64\"\nseed = 5\nmeasure = \"every 10\"\n";
    const std::string settings = "rule = 8\npopulation = 25\nspace = 0\nvariation = 40\n";
    const std::string scene = scratch.path + "/flock.toml";
    std::ofstream(scene) << settings;
    // The scene is named without a folder and lies beside the experiment file.
    std::ofstream(scratch.path + "/named.toml") << "scene = \"flock.toml\"\n" << head << "[vary]\nradius = [20, 90]\n";
    std::ofstream(scratch.path + "/written.toml") << head << "[scene]\n" << settings << "[vary]\nradius = [20, 90]\n";
    for (const char* name : {"named", "written"}) {
        const Finished r = runCommand({programFile(), "--experiment", scratch.path + "/" + name + ".toml", "--out",
                                       scratch.path + "/" + name, "--jobs", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string table = fileText(scratch.path + "/named/table.csv");
    // Two radii give two runs, and 30 steps measured every 10 give three rows each: 1 + 2 × 3 = 7
    // line ends.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7) << "a header, three rows a run";
    EXPECT_EQ(table, fileText(scratch.path + "/written/table.csv"));
    const std::string about = fileText(scratch.path + "/named/experiment.json");
    EXPECT_NE(about.find("population = 25"), std::string::npos) << "the scene's content: " << about;

    // Only the scene file is rewritten; named.toml stays as it was. That --list is refused too
    // shows that the check comes before anything is listed.
    std::ofstream(scene) << settings << "size = 3\n";
    const Finished changed = runCommand(
        {programFile(), "--experiment", scratch.path + "/named.toml", "--out", scratch.path + "/named", "--list"});
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("holds the runs of another scene file"), std::string::npos) << changed.err;
}

namespace {

/// Runs of a whole minute at least: the experiment is there to be stopped.
const char* const longExperiment = "name = \"long\"\n"
                                   "steps = 2000000000\n"
                                   "field = \"64x64\"\n"
                                   "repetitions = 4\n"
                                   "[scene]\n"
                                   "population = 3\n";

// Reads Linux's list of the children started by the process's main thread; children of other
// threads would not be in it. Text without numbers gives an empty list.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::istringstream words(fileText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child; words >> child;)
        children.push_back(child);
    return children;
}

/// The process's state as /proc shows it (R, S, T, Z, ...); 0 once it is gone.
char stateOf(pid_t pid)
{
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program's name in parentheses, which may itself contain spaces and
    // parentheses. Searching from the end finds the one that closes it: in "812 (a) b) S 1" the
    // state is the S two characters after the last one.
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

/// Waits up to ten seconds for `holds`; whether it came.
bool waitUntil(const std::function<bool()>& holds)
{
    // 2000 pauses of 5 ms make the ten seconds. The condition is tried once more after the last
    // pause, so that a change during it still counts.
    for (int i = 0; i < 2000; ++i) {
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return holds();
}

/// An experiment of long runs, started with its two workers running; ends them all at the end.
struct RunningExperiment {
    // `text` replaces the experiment's content, for a test that needs more than the long runs, and
    // `ownGroup` is handed on to startCommand.
    explicit RunningExperiment(const ScratchDir& scratch, bool ownGroup = false, const std::string& text = longExperiment)
    {
        file = scratch.path + "/long.toml";
        std::ofstream(file) << text;
        dir = scratch.path + "/long";
        pid = startCommand({programFile(), "--experiment", file, "--out", dir, "--jobs", "2"}, ownGroup);
        // The result is not checked here: after ten seconds without two children, `workers` has
        // another size, and the tests assert that it is 2 before they go on.
        waitUntil([&] { return childrenOf(pid).size() == 2; });
        // Remembered now, because once the experiment is dead its children belong to another
        // parent and can no longer be found through it.
        workers = childrenOf(pid);
    }
    ~RunningExperiment()
    {
        for (pid_t w : workers)
            kill(w, SIGKILL);
        // A test that has already waited for the experiment sets `pid` to -1. The check then
        // matters: kill with -1 would signal every process the user may signal. Waiting after the
        // kill reaps the process, so no zombie stays behind.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitFor(pid);
        }
    }
    std::string file, dir;
    pid_t pid = -1;
    std::vector<pid_t> workers;
};

// A zombie counts as gone: it has ended and only its new parent has yet to collect its status,
// which may take a while.
bool gone(pid_t pid)
{
    const char state = stateOf(pid);
    return state == 0 || state == 'Z';
}

} // namespace

// SIGKILL cannot be caught, so the experiment has no chance to stop its workers; they have to end
// without being told by it. With their two thousand million steps they would otherwise outlive the
// wait by far.
TEST(LocalRuns, TheWorkersEndWhenTheExperimentIsKilled)
{
    ScratchDir scratch;
    RunningExperiment running(scratch);
    ASSERT_EQ(running.workers.size(), 2u);
    kill(running.pid, SIGKILL);
    EXPECT_EQ(waitFor(running.pid), 128 + SIGKILL);
    // The process has been waited for, so the destructor must not signal or wait for this number
    // again.
    running.pid = -1;
    for (pid_t w : running.workers)
        EXPECT_TRUE(waitUntil([&] { return gone(w); })) << "worker " << w << " runs on";
}

TEST(LocalRuns, CtrlZPausesTheWorkersAndContinueResumesThem)
{
    ScratchDir scratch;
    // A group of its own under this test, as a shell puts a job, so that the stop is not
    // dropped as one for a group that no one can continue.
    RunningExperiment running(scratch, true);
    ASSERT_EQ(running.workers.size(), 2u);
    // SIGTSTP is what a terminal sends on Ctrl+Z, but a terminal sends it to the whole group. Here
    // it goes to the experiment alone, so the workers stop only if the experiment stops them; the
    // same holds for SIGCONT below.
    kill(running.pid, SIGTSTP);
    EXPECT_TRUE(waitUntil([&] { return stateOf(running.pid) == 'T'; })) << "the experiment stops";
    for (pid_t w : running.workers)
        EXPECT_TRUE(waitUntil([&] { return stateOf(w) == 'T'; })) << "worker " << w << " runs on";
    kill(running.pid, SIGCONT);
    // A resumed worker may be caught running or in a short sleep, so both R and S are accepted.
    for (pid_t w : running.workers)
        EXPECT_TRUE(waitUntil([&] { return stateOf(w) == 'R' || stateOf(w) == 'S'; })) << "worker " << w;
    EXPECT_NE(stateOf(running.pid), 'T');
    // Ending it with SIGTERM also shows that a stop is still handled after a pause.
    kill(running.pid, SIGTERM);
    EXPECT_EQ(waitFor(running.pid), 128 + SIGTERM);
    running.pid = -1;
}

// The runs are far too long to end by themselves, so a picture of a run, written in addition to
// its measures, shows that the stopped worker wound up its outputs instead of dying at once.
TEST(LocalRuns, StoppedWorkersFinishTheirFilesAndLeaveNoTemporaries)
{
    ScratchDir scratch;
    // The addition begins with a table header of its own, which ends the [scene] table that the
    // long experiment's text leaves open.
    RunningExperiment running(scratch, false, std::string(longExperiment) + "[outputs]\npicture = true\n");
    ASSERT_EQ(running.workers.size(), 2u);
    // Both runs are under way once their measures' temporary files exist.
    ASSERT_TRUE(waitUntil([&] {
        // A file still being written has ".csv." inside its name, while a finished one ends in
        // ".csv". With two workers there must be two such files; a signal sent earlier could reach
        // a worker that has not yet begun its run.
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(running.dir + "/runs"))
            temporaries += entry.path().filename().string().find(".csv.") != std::string::npos;
        return temporaries == 2;
    }));
    kill(running.pid, SIGTERM);
    EXPECT_EQ(waitFor(running.pid), 128 + SIGTERM);
    running.pid = -1;
    // With two workers the runs under way are the first two, 0 and 1.
    for (const char* picture : {"/runs/0.png", "/runs/1.png"})
        EXPECT_TRUE(std::filesystem::exists(running.dir + picture)) << picture << ": the stopped run did not finish";
    for (const auto& entry : std::filesystem::directory_iterator(running.dir + "/runs"))
        EXPECT_EQ(entry.path().filename().string().find(".csv."), std::string::npos) << entry.path();
}

// Against a running experiment, a second experiment, a collect and a single run are all refused.
// Single runs do not exclude one another: the second half starts eight of them together on another
// folder and expects all to succeed.
TEST(LocalRuns, AFolderInUseIsRefusedToASecondExperimentAndACollectButNotToSingleRuns)
{
    ScratchDir scratch;
    RunningExperiment running(scratch);
    ASSERT_EQ(running.workers.size(), 2u);
    const std::string inUse = running.dir + " is in use by process " + std::to_string(running.pid);
    for (const std::vector<std::string>& second :
         {std::vector<std::string>{programFile(), "--experiment", running.file, "--out", running.dir},
          {programFile(), "--experiment", running.file, "--out", running.dir, "--collect"},
          {programFile(), "--experiment", running.file, "--out", running.dir, "--run", "3"}}) {
        // Bounded, since a second experiment that is let in runs as long as the first.
        std::vector<std::string> bounded = second;
        // `timeout` passes on the command's own status if it ends in time and gives 124 otherwise,
        // so a command that was let in fails the check for status 2.
        bounded.insert(bounded.begin(), {"timeout", "60"});
        const Finished refused = runCommand(bounded);
        EXPECT_EQ(refused.status, 2) << second.back();
        EXPECT_NE(refused.err.find(inUse), std::string::npos) << refused.err;
    }

    // A job array's tasks, many at once on one folder.
    const std::string file = scratch.path + "/small.toml";
    std::ofstream(file) << smallExperiment;
    const std::string dir = scratch.path + "/array";
    std::vector<pid_t> tasks;
    // All eight are started before the first is waited for, so that they overlap and also compete
    // to set up the folder.
    for (int run = 0; run < 8; ++run)
        tasks.push_back(startCommand({programFile(), "--experiment", file, "--out", dir, "--run", std::to_string(run)}));
    for (pid_t task : tasks)
        EXPECT_EQ(waitFor(task), 0);
    // A collect gives status 1 when a run is missing, so 0 here means that all eight left their
    // tables.
    const Finished collected = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
    EXPECT_EQ(collected.status, 0) << collected.err;
}

// Starts two different experiments on one new folder and expects one to succeed and the other to
// be refused with status 2. Which of them wins is left open, and so is whether the loser finds the
// folder in use or already holding the other's runs.
TEST(LocalRuns, OfTwoExperimentsStartedAtOnceOnOneFolderOnlyOneRunsThere)
{
    ScratchDir scratch;
    const std::string a = scratch.path + "/a.toml", b = scratch.path + "/b.toml";
    std::ofstream(a) << "name = \"a\"\nsteps = 20\nfield = \"64x64\"\nrepetitions = 4\n[scene]\npopulation = 3\n";
    std::ofstream(b) << "name = \"b\"\nsteps = 30\nfield = \"64x64\"\nrepetitions = 4\n[scene]\npopulation = 3\n";
    // The outcome depends on timing, so the race is repeated, each time on a new folder where
    // neither has an advantage.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string dir = scratch.path + "/shared" + std::to_string(attempt);
        const pid_t first = startCommand({programFile(), "--experiment", a, "--out", dir, "--jobs", "1"});
        const pid_t second = startCommand({programFile(), "--experiment", b, "--out", dir, "--jobs", "1"});
        const int statusA = waitFor(first), statusB = waitFor(second);
        EXPECT_TRUE((statusA == 0 && statusB == 2) || (statusA == 2 && statusB == 0))
            << "attempt " << attempt << ": " << statusA << " and " << statusB;
        // One file's runs only: four runs of 20 rows, or four of 30.
        const std::size_t lines = split(fileText(dir + "/table.csv"), "\r\n").size();
        // The 2 stands for the header and the empty end, which gives 82 or 122. A mixture, such as
        // two runs of each file, would give 102.
        EXPECT_TRUE(lines == 2 + 4 * 20 || lines == 2 + 4 * 30) << "attempt " << attempt << ": " << lines << " lines";
    }
}

// Replaces run 5 in a copy of the finished folder by one damaged version after another. The
// collect must name the run and the fault and leave the run out of the table. Then one damaged
// file is given to a normal experiment, which must do that run again and keep the old file under
// another name.
TEST_F(LocalExperiment, ADamagedRunIsNamedByTheCollectAndRunAgainByTheNextExperiment)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string good = fileText(out + "/runs/5.csv");
    const std::vector<std::string> lines = split(good, "\r\n");
    ASSERT_EQ(lines.size(), 7u) << "a header, five rows and the end";
    const std::string header = lines[0] + "\r\n";
    // Builds a run's table from the true header and the chosen lines, in the order given. This
    // makes files whose lines are all well formed, so that only their number or order is wrong.
    const auto rows = [&](std::initializer_list<int> which) {
        std::string text = header;
        for (int i : which)
            text += lines[std::size_t(i)] + "\r\n";
        return text;
    };
    // Cutting three bytes takes the last line end and one character of the last value: the number
    // of rows is still 5, and only the missing line end gives the damage away.
    const struct {
        const char* name;
        // Empty means that a folder takes the file's place, not that the file is empty.
        std::string damaged;
        const char* fault;
    } cases[] = {
        {"cut at a row end", rows({1, 2, 3}), "runs/5.csv has 3 rows where the run gives 5"},
        {"header only", header, "has 0 rows"},
        {"the last bytes cut", good.substr(0, good.size() - 3), "runs/5.csv: the last line is cut off"},
        {"a row added", good + lines[5] + "\r\n", "has 6 rows"},
        {"rows reversed", rows({5, 4, 3, 2, 1}), "runs/5.csv:2: iteration 50 where the run gives 10"},
        {"a value that is no number", rows({1, 2, 3, 4}) + "50,2,x,30,abc,0.5,1,2,3,4\r\n", "polarisation is 'abc', no number"},
        {"a folder in its place", "", "runs/5.csv: Is a directory"},
    };
    // The undamaged folder is collected by the same command as the damaged ones, and its table is
    // what the repaired folder must give at the end.
    const Finished wholeCollect = runCommand({programFile(), "--experiment", file, "--out", out, "--collect"});
    ASSERT_EQ(wholeCollect.status, 0) << wholeCollect.err;
    const std::string table = fileText(out + "/table.csv");
    for (const auto& c : cases) {
        const std::string dir = scratch->path + "/damaged";
        // Each case starts from a new copy, so neither a table nor a file set aside by the case
        // before can affect it.
        std::filesystem::remove_all(dir);
        std::filesystem::copy(out, dir, std::filesystem::copy_options::recursive);
        // Removed first, since a folder cannot be made under the name of an existing file.
        std::filesystem::remove(dir + "/runs/5.csv");
        if (c.damaged.empty())
            std::filesystem::create_directory(dir + "/runs/5.csv");
        else
            std::ofstream(dir + "/runs/5.csv", std::ios::binary) << c.damaged;
        const Finished collected = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
        EXPECT_EQ(collected.status, 1) << c.name;
        EXPECT_NE(collected.err.find("run 5 is damaged: "), std::string::npos) << c.name << ": " << collected.err;
        EXPECT_NE(collected.err.find(c.fault), std::string::npos) << c.name << ": " << collected.err;
        // The run's number is the first column, so only a row of run 5 can follow a line end with
        // "5,". The copied table still had such rows; that they are gone shows that the collect
        // wrote a new table from the other seven runs.
        EXPECT_EQ(fileText(dir + "/table.csv").find("\r\n5,"), std::string::npos) << c.name << ": left out";
    }
    // The last case's folder: run 5 runs again and the table is whole; the damaged file stays.
    std::filesystem::remove(std::filesystem::path(scratch->path) / "damaged/runs/5.csv");
    const std::string dir = scratch->path + "/damaged";
    // Two complete rows out of five, in a file and not a folder, so that its content can be
    // recognised after it has been set aside.
    std::ofstream(dir + "/runs/5.csv", std::ios::binary) << rows({1, 2});
    const Finished again = runCommand({programFile(), "--experiment", file, "--out", dir, "--jobs", "2"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("7 done before"), std::string::npos) << again.err;
    EXPECT_EQ(fileText(dir + "/runs/5.csv.damaged"), rows({1, 2}));
    EXPECT_EQ(fileText(dir + "/table.csv"), table);
}

// Makes five repetitions with all four optional outputs and damages one output of each. The tables
// of measures stay whole, so the runs can only be found damaged by looking at the other files. A
// later experiment must do all five again.
TEST(LocalRuns, ARunWithAnOutputMissingOrCutOffIsNamedByTheCollectAndRunAgain)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/outputs.toml", out = scratch.path + "/out";
    std::ofstream(file) << "steps = 4\nfield = \"64x48\"\nseed = 3\nrepetitions = 5\n[scene]\npopulation = 12\n"
                           "[outputs]\ntrajectories = true\npicture = true\nvideo = true\nagents = true\n";
    const Finished first = runCommand({programFile(), "--experiment", file, "--out", out, "--jobs", "2"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string table = fileText(out + "/table.csv");
    const auto cut = [](const std::string& path, std::uintmax_t size) { std::filesystem::resize_file(path, size); };
    // Takes five bytes off the end. The beginning of the file stays valid, so the damage shows
    // only to a check that looks as far as the end.
    const auto shorter = [&](const std::string& path) { cut(path, std::filesystem::file_size(path) - 5); };
    const struct {
        int run;
        const char* output;
        // Given the path of the output; the test builds it from the run's number and the
        // extension.
        std::function<void(const std::string&)> damage;
        const char* fault;
    } cases[] = {
        {0, ".nc", [](const std::string& p) { std::filesystem::remove(p); }, "runs/0.nc: No such file"},
        {1, ".nc", [&](const std::string& p) { cut(p, 1000); }, "runs/1.nc: "},
        {2, ".png", shorter, "runs/2.png: the picture is cut off"},
        {3, ".mp4", shorter, "runs/3.mp4: the video is cut off"},
        {4, ".txt", shorter, "runs/4.txt: the agent file is cut off"},
    };
    for (const auto& c : cases)
        c.damage(out + "/runs/" + std::to_string(c.run) + c.output);
    // One collect must name all five, so it may not stop at the first damaged run.
    const Finished collected = runCommand({programFile(), "--experiment", file, "--out", out, "--collect"});
    EXPECT_EQ(collected.status, 1) << collected.err;
    for (const auto& c : cases) {
        EXPECT_NE(collected.err.find("run " + std::to_string(c.run) + " is damaged: " + c.fault), std::string::npos)
            << c.output << ": " << collected.err;
    }
    const Finished again = runCommand({programFile(), "--experiment", file, "--out", out, "--jobs", "2"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("5 of 5 runs"), std::string::npos) << again.err;
    // The seeds are fixed by the file, so runs done again give the same numbers and the table must
    // not differ in a byte.
    EXPECT_EQ(fileText(out + "/table.csv"), table);
}

// Puts files with the names of half-written outputs beside others that only resemble them, and
// runs a collect. Names made of a run's number, an extension and six letters or digits must go;
// all others must stay.
TEST_F(LocalExperiment, WhatAKilledRunLeftIsRemovedByTheNextCommand)
{
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string dir = scratch->path + "/left-overs";
    std::filesystem::copy(out, dir, std::filesystem::copy_options::recursive);
    // The experiment's runs end at 7, so the name with 12 shows that the number need not be one of
    // its runs.
    const std::vector<std::string> leftOvers = {"3.csv.Ab12Yz", "3.png.x0X0x0", "12.log.qwerty"};
    // Each differs from a temporary name in one way: a finished run, an ending of seven letters, a
    // name that does not start with a number, and an ending of five characters.
    const std::vector<std::string> kept = {"3.csv", "3.csv.damaged", "notes.txt.abcdef", "3.csv.Ab12Y"};
    for (const std::string& name : leftOvers)
        std::ofstream(dir + "/runs/" + name) << "half";
    // kept[0] is the real table of run 3 that came with the copy; overwriting it would make the
    // run damaged and the collect fail.
    for (const std::string& name : {kept[1], kept[2], kept[3]})
        std::ofstream(dir + "/runs/" + name) << "kept";
    const Finished collected = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
    EXPECT_EQ(collected.status, 0) << collected.err;
    for (const std::string& name : leftOvers)
        EXPECT_FALSE(std::filesystem::exists(dir + "/runs/" + name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir + "/runs/" + name)) << name;
}

/// The bytes process `pid` has read so far; -1 once it is gone.
long long bytesRead(pid_t pid)
{
    // The file holds pairs of a key with its colon and a number. "rchar" counts the bytes returned
    // by read calls even when they come from the page cache, so it follows the program's progress
    // through files that were just written. If the file cannot be opened, the loop does not start
    // and the result is -1.
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Interrupts a collect while it is reading the runs and checks that the table, the summary and the
// description of an earlier collect are unchanged. It is done for --collect and for a normal
// experiment that finds all its runs finished and goes on to collect them.
TEST(LocalRuns, CtrlCWhileCollectingLeavesTheTablesOfTheLastCompleteCollect)
{
    ScratchDir scratch;
    // Run tables long enough that the collect is caught reading them.
    const std::string file = scratch.path + "/long.toml";
    const int steps = 20000, runs = 6;
    std::ofstream(file) << "steps = " << steps << "\nrepetitions = " << runs
                        << "\nfield = \"64x48\"\n[scene]\npopulation = 3\n";
    // The tables are written here rather than simulated, and are the same for all six runs. No
    // measuring interval is given, so iterations 1 to 20000 must all be there for a table to count
    // as complete.
    std::string rows = csvHeader();
    for (int i = 1; i <= steps; ++i)
        rows += std::to_string(i) + ",0,,3,0.5,0.25,1.5,2.5,1,3.5\r\n";
    const long long table = (long long)rows.size();
    for (const bool afterRuns : {true, false}) {
        const std::string dir = scratch.path + (afterRuns ? "/stopped-after-runs" : "/stopped-collect");
        std::filesystem::create_directories(dir + "/runs");
        for (int run = 0; run < runs; ++run)
            std::ofstream(dir + "/runs/" + std::to_string(run) + ".csv", std::ios::binary) << rows;
        // This complete collect leaves the files that the interrupted one must not touch.
        const Finished first = runCommand({programFile(), "--experiment", file, "--out", dir, "--collect"});
        ASSERT_EQ(first.status, 0) << first.err;
        const std::string tableText = fileText(dir + "/table.csv"), summary = fileText(dir + "/summary.csv"),
                          about = fileText(dir + "/experiment.json");
        std::vector<std::string> command = {programFile(), "--experiment", file, "--out", dir};
        if (!afterRuns)
            command.push_back("--collect");
        const pid_t pid = startCommand(command);
        // Past the second run's table of the collect, and well before the last: every
        // table is read before any is written. After the runs, the experiment has read
        // each table once already to find the runs left.
        const long long past = (afterRuns ? runs + 2 : 2) * table + table / 2;
        // The bound is 2.5 of 6 tables for --collect and 8.5 of 12 for the experiment. Polling is
        // frequent, as a table is read quickly. If the process ends first, bytesRead gives -1, the
        // loop stops and the assertion below says that it was not caught in time.
        long long read = 0;
        while ((read = bytesRead(pid)) >= 0 && read < past)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_GE(read, past) << "the collect was not caught reading the runs";
        kill(pid, SIGINT);
        EXPECT_EQ(waitFor(pid), 128 + SIGINT) << (afterRuns ? "after the runs" : "--collect");
        EXPECT_EQ(fileText(dir + "/table.csv"), tableText);
        EXPECT_EQ(fileText(dir + "/summary.csv"), summary);
        EXPECT_EQ(fileText(dir + "/experiment.json"), about);
    }
}

// Tries three output folders that cannot be made and expects status 2 and a message with the path
// and the system's reason. Permissions do not bind root, so as root the program is started under
// an ordinary user.
TEST(LocalRuns, AFolderThatCannotBeMadeSaysWhy)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/one.toml";
    std::ofstream(file) << "steps = 5\nfield = \"64x64\"\n";
    std::ofstream(scratch.path + "/plain") << "a file";
    const std::string locked = scratch.path + "/locked";
    std::filesystem::create_directory(locked);
    // Read and search permission without write permission, for the owner and for others. The same
    // folder therefore refuses an ordinary user running the tests and the user that root changes
    // to.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec
                                             | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    // The other user needs search permission on the scratch folder to reach anything in it, and
    // below read permission on the experiment file. Without them the program would fail for
    // another reason than the one tested.
    std::filesystem::permissions(scratch.path, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    // Root may write anywhere: the folder is then tried by an ordinary user, if there is a way to become one.
    const bool asNobody = geteuid() == 0;
    if (asNobody && system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setpriv (util-linux) is needed to try an unwritable folder as root";
    std::filesystem::permissions(file, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    // A file where the folder should be, a path that leads through a file, and a new folder inside
    // one that may not be written.
    const struct {
        std::string out;
        const char* reason;
    } cases[] = {
        {scratch.path + "/plain", "cannot make the folder: Not a directory"},
        {scratch.path + "/plain/under", "cannot make the folder: Not a directory"},
        {locked + "/out", "cannot make the folder: Permission denied"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command = {programFile(), "--experiment", file, "--out", c.out};
        // The words go in front of the command. Clearing the supplementary groups matters as well:
        // a group kept from root could still give rights that the test must not have.
        if (asNobody)
            command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const Finished refused = runCommand(command);
        EXPECT_EQ(refused.status, 2) << c.out;
        EXPECT_NE(refused.err.find(c.out + ": " + c.reason), std::string::npos) << refused.err;
    }
}

// Lets a run fail when it can write neither its output nor its log, and expects the reason among
// the experiment's own messages.
TEST(LocalRuns, ARunThatCannotWriteItsLogSaysItsErrorItself)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/one.toml";
    std::ofstream(file) << "steps = 5\nfield = \"64x64\"\n[scene]\npopulation = 3\n";
    const std::string dir = scratch.path + "/out";
    // Done once without the limit, so that the limited command below finds the folder as an
    // earlier command left it and gets as far as the run.
    ASSERT_EQ(runCommand({programFile(), "--experiment", file, "--out", dir, "--list"}).status, 0);
    // No file may grow, as on a full disk; the messages go out through a pipe, which may.
    const Finished full = runCommand(
        {"sh", "-c", "(ulimit -f 0; exec " + programFile() + " --experiment " + file + " --out " + dir + ") 2>&1 | cat"});
    // The shell's status is that of `cat`, so only the text is checked. Standard error was joined
    // to the pipe, which is why the messages are in `out`.
    EXPECT_NE(full.out.find("run 0 failed (status 1): Cannot save file"), std::string::npos) << full.out;
    // This text belongs to the error a write returns at the size limit. By default the system ends
    // the process with SIGXFSZ there, so the message can appear only where that signal does not
    // kill it.
    EXPECT_NE(full.out.find("File too large"), std::string::npos) << full.out;
}

// Limits the program's data memory and asks for the beginning of the list and for the very last
// run. Both must work without holding all ten million runs at once.
TEST(LocalRuns, OneRunOrTheListOfTenMillionRunsNeedsLittleMemory)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/many.toml";
    std::ofstream(file) << "steps = 1\nfield = \"64x64\"\nrepetitions = 10000000\n[scene]\npopulation = 3\n";
    const std::string dir = scratch.path + "/out";
    // 300 MB of data: a list of every run took more than a gigabyte.
    const std::string limited = "ulimit -d 300000; " + programFile() + " --experiment " + file + " --out " + dir;
    // `head` leaves after three lines, so the list does not have to be written to its end. Three
    // lines and the empty part after the last newline make four parts, and the third line is that
    // of run 2.
    const Finished listed = runCommand({"sh", "-c", limited + " --list | head -n 3"});
    EXPECT_EQ(split(listed.out, "\n").size(), 4u) << listed.out << listed.err;
    EXPECT_NE(listed.out.find("/runs/2.csv"), std::string::npos) << listed.out;
    // The last of the runs 0 to 9999999, so reaching it must not depend on building those before
    // it.
    const Finished one = runCommand({"sh", "-c", limited + " --run 9999999"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/runs/9999999.csv"));
}

// Wraps the real worker so that it leaves a '+' when it starts and a '-' when it ends, and reads
// from the sequence how many were at work together. It must reach the number of jobs exactly: more
// breaks the limit, fewer leaves a worker idle.
TEST(LocalRuns, NeverMoreWorkersAtOnceThanJobs)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/six.toml";
    std::ofstream(file) << "name = \"six\"\nsteps = 5\nfield = \"64x64\"\nrepetitions = 6\n";
    std::string error;
    const std::optional<Experiment> e = readExperiment(file, error);
    ASSERT_TRUE(e) << error;
    // Each worker marks its start and its end in one file that all of them append to.
    const std::string marks = scratch.path + "/marks";
    const auto marked = [&marks](const std::vector<std::string>& args) {
        const auto mark = [&](char what) {
            // With O_APPEND each write goes to the current end of the file, so the marks of
            // workers writing at the same time do not overwrite one another.
            const int fd = open(marks.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            const bool written = fd >= 0 && write(fd, &what, 1) == 1;
            return fd >= 0 && close(fd) == 0 && written;
        };
        // A worker that cannot leave its mark reports failure, so the experiment fails rather than
        // being miscounted.
        if (!mark('+'))
            return 1;
        // Keeps the workers alive long enough to overlap; the runs have five steps and might
        // otherwise end before the next one starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The arguments come without the program's name, so it is put in front.
        std::vector<std::string> command = {programFile()};
        command.insert(command.end(), args.begin(), args.end());
        const int status = runCommand(command).status;
        // The end is marked even if the run failed, so that the count of running workers comes
        // back down. A mark that fails turns the result into 1.
        return mark('-') ? status : 1;
    };
    for (int jobs : {1, 2, 3}) {
        const std::string dir = scratch.path + "/jobs" + std::to_string(jobs);
        std::filesystem::create_directories(dir + "/runs");
        // Otherwise the marks of the previous number of jobs would be counted again.
        std::filesystem::remove(marks);
        EXPECT_EQ(runLocally(*e, runList(*e), dir, jobs, nullptr, marked), 0) << "jobs " << jobs;
        int started = 0, running = 0, most = 0;
        // With two jobs the marks may read "++-+-+-+-+--": the running count goes 1, 2, 1, 2 and
        // so on back to 0, so `most` is 2 and `started` is 6.
        for (char c : fileText(marks)) {
            started += c == '+';
            running += c == '+' ? 1 : -1;
            most = std::max(most, running);
        }
        EXPECT_EQ(started, 6) << "jobs " << jobs;
        EXPECT_EQ(most, jobs) << "workers at once, jobs " << jobs << ": " << fileText(marks);
    }
}

// Two experiments that fix or vary different settings write the same columns, so that
// their tables stack into one with the settings that told them apart.
TEST(LocalRuns, TheTablesOfTwoExperimentsStack)
{
    ScratchDir scratch;
    // The first file varies one setting over two values. The second changes population and field
    // together, pairing 30 with 110x70 and 40 with 120x80, so it also gives two runs and not four.
    const char* const files[] = {
        "steps = 10\nfield = \"96x64\"\nmeasure = \"end\"\n[scene]\npopulation = 20\n[vary]\nvariation = [0, 50]\n",
        "steps = 10\nmeasure = \"end\"\n[together]\npopulation = [30, 40]\nfield = [\"110x70\", \"120x80\"]\n",
    };
    std::vector<std::vector<std::string>> tables;
    for (int i = 0; i < 2; ++i) {
        const std::string file = scratch.path + "/" + std::to_string(i) + ".toml";
        std::ofstream(file) << files[i];
        const std::string dir = scratch.path + "/out" + std::to_string(i);
        const Finished done = runCommand({programFile(), "--experiment", file, "--out", dir, "--jobs", "2"});
        ASSERT_EQ(done.status, 0) << done.err;
        tables.push_back(split(fileText(dir + "/table.csv"), "\r\n"));
        ASSERT_EQ(tables.back().size(), 4u) << "a header, a row a run and the end";
    }
    EXPECT_EQ(tables[0][0], tables[1][0]);
    std::vector<std::string> populationAndField, variation;
    for (const auto& table : tables)
        for (std::size_t r = 1; r < 3; ++r) {
            const std::vector<std::string> fields = split(table[r], ",");
            // Columns 0 to 2 are the run, the repetition and the seed, and the settings follow:
            // population is 5, field 6 and variation 9. The musicians' quoted comma comes later
            // and does not shift them.
            populationAndField.push_back(fields[5] + " " + fields[6]);
            variation.push_back(fields[9]);
        }
    EXPECT_EQ(populationAndField, (std::vector<std::string>{"20 96x64", "20 96x64", "30 110x70", "40 120x80"}));
    // The second file does not mention the variation, so its column holds the default, 0, instead
    // of being left out.
    EXPECT_EQ(variation, (std::vector<std::string>{"0", "50", "0", "0"}));
}

// Beyond a dozen combinations the legend would not fit: the plot says how many it shows.
TEST(LocalRuns, ASeriesPlotOfManyCombinationsSaysWhichItShows)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/many.toml";
    // The range gives the sizes 1 to 20, so 20 combinations with one run each.
    std::ofstream(file) << "steps = 4\nfield = \"64x64\"\nmeasure = \"every 2\"\n[scene]\npopulation = 5\n"
                           "[vary]\nsize = { from = 1, to = 20 }\n";
    const Finished done = runCommand({programFile(), "--experiment", file, "--out", scratch.path + "/out"});
    ASSERT_EQ(done.status, 0) << done.err;
    const std::string series = fileText(scratch.path + "/out/series-polarisation.svg");
    EXPECT_NE(series.find("12 of 20 combinations shown, spread evenly"), std::string::npos);
    // The brackets make the match exact; "size 1" alone would also be found in "size 10" to "size
    // 19".
    EXPECT_NE(series.find(">size 1<"), std::string::npos) << "the first";
    EXPECT_NE(series.find(">size 20<"), std::string::npos) << "and the last";
    // Size 3 is one of the eight left out.
    EXPECT_EQ(series.find(">size 3<"), std::string::npos) << "not every one";
}

// The textbook model on one thread in the workers gives what a run on two gives alone,
// and runs done again after the others give the same table.
TEST(LocalRuns, TextbookRunsAreTheSameOnAnyThreadsAndWhenDoneAgain)
{
    ScratchDir scratch;
    const std::string file = scratch.path + "/textbook.toml";
    std::ofstream(file) << "name = \"textbook\"\n"
                           "steps = 30\n"
                           "field = \"707x707\"\n"
                           "seed = 5\n"
                           "repetitions = 2\n"
                           "measure = \"every 10\"\n"
                           "[scene]\n"
                           "model = \"vicsek\"\n"
                           "population = 5000\n"
                           "radius = 10\n"
                           "[vary]\n"
                           "variation = [500, 3000]\n";
    const std::string out = scratch.path + "/out";
    const Finished whole = runCommand({programFile(), "--experiment", file, "--out", out, "--jobs", "2"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string error;
    const std::optional<Experiment> e = readExperiment(file, error);
    ASSERT_TRUE(e) << error;
    const std::vector<ExperimentRun> runs = runList(*e);
    ASSERT_EQ(runs.size(), 4u);
    // The last of two variations times two repetitions, with the higher variation.
    const ExperimentRun& run = runs[3];
    const std::string alone = scratch.path + "/alone.csv";
    // Must repeat every setting of the file, and the measuring interval too, since the two tables
    // are compared byte for byte. Only the number of threads differs.
    const Finished two = runCommand({programFile(), "--headless", "--model", "vicsek", "--seed", std::to_string(run.seed),
                                     "--steps", "30", "--field", "707x707", "--population", "5000", "--radius", "10",
                                     "--variation", run.varied[0], "--measure-every", "10", "--metrics", alone,
                                     "--threads", "2"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(fileText(alone), fileText(out + "/runs/" + std::to_string(run.number) + ".csv"));

    const std::string table = fileText(out + "/table.csv");
    EXPECT_NE(table.find(",vicsek,0.5,angular,"), std::string::npos) << table;
    // Leaves runs 0 and 3 in place, so the next experiment mixes kept and new runs. The table is
    // removed as well, so the one compared at the end must have been written anew.
    for (const char* done : {"/runs/1.csv", "/runs/2.csv"})
        std::filesystem::remove(out + done);
    std::filesystem::remove(out + "/table.csv");
    const Finished again = runCommand({programFile(), "--experiment", file, "--out", out, "--jobs", "1"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(fileText(out + "/table.csv"), table);
}
