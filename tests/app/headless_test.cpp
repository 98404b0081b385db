/*
 * Runs the headless program in this process through HeadlessRun and checks the files it leaves,
 * its status and its messages. Several tests give the same command line twice and compare the
 * results, after making sure that these are not empty. Others work out the expected rows, frames
 * or timer ticks from the step count and compare them with what was written or logged. Where a
 * test must see inside a run, it passes a callback that gets the form before the first step, to
 * inspect the agents or to replace or wrap timer handlers. Output goes to a temporary folder of
 * the test's own.
 */
#include "app/command_line.h"
#include "app/headless.h"
#include "app/headless_run.h"
#include "files/netcdf_read.h"
#include "media/decode.h"
#include "ui/unit1.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Gives an empty array for a file that cannot be opened, just as for an empty one. Tests that
// compare two files therefore also check that there is something in them.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Headless, TheSameCommandLineTwiceWritesTheSameFiles)
{
    QTemporaryDir dir;
    std::vector<QByteArray> agents, metrics, videoFiles;
    std::vector<Decoded> videos;
    for (const char* run : {"a", "b"}) {
        const auto file = [&](const char* ext) { return dir.filePath(QString(run) + ext).toStdString(); };
        // The field has an odd width and height, and the decoded video below must have exactly
        // that size, neither rounded nor padded to even numbers.
        const HeadlessRun r({"--seed", "3", "--population", "60", "--rule", "2", "--steps", "24", "--field", "161x121",
                     "--record", file(".mkv"), "--save-agents", file(".txt"), "--picture", file(".png"),
                     "--metrics", file(".csv")});
        ASSERT_EQ(r.status, 0) << r.errors;
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the text begins with the summary.
        EXPECT_EQ(r.progress.rfind("flockwork: 24 steps in ", 0), 0u) << "one summary line off a terminal: "
                                                                      << r.progress;
        agents.push_back(contents(QString::fromStdString(file(".txt"))));
        metrics.push_back(contents(QString::fromStdString(file(".csv"))));
        videos.push_back(decode(QString::fromStdString(file(".mkv"))));
        videoFiles.push_back(contents(QString::fromStdString(file(".mkv"))));
        const Decoded& video = videos.back();
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.pictures.size(), 24u) << "one frame a step at render interval 1";
        EXPECT_EQ(video.width, 161);
        EXPECT_EQ(video.height, 121);
        // The picture at the end is the video's last frame.
        const QImage picture = QImage(QString::fromStdString(file(".png")), "PNG").convertToFormat(QImage::Format_RGB32);
        // Stops the test here if nothing was decoded, because back() on an empty list is
        // undefined.
        ASSERT_FALSE(video.pictures.empty());
        EXPECT_EQ(picture, video.pictures.back());
    }
    EXPECT_FALSE(agents[0].isEmpty());
    EXPECT_EQ(agents[0], agents[1]);
    // 24 steps give 24 rows, and the header makes 25 line ends.
    EXPECT_EQ(metrics[0].count("\r\n"), 25) << "a header and a row a presented step";
    EXPECT_EQ(metrics[0], metrics[1]);
    EXPECT_EQ(videos[0].pictures, videos[1].pictures);
    EXPECT_EQ(videoFiles[0], videoFiles[1]) << "byte for byte";
    // Without this, a film of one unchanging picture would pass the comparisons between the runs.
    EXPECT_NE(videos[0].pictures.front(), videos[0].pictures.back()) << "the flock moved";
}

TEST(Headless, OnlyPresentedStepsAreRecordedAndMeasured)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("run.mkv"), rows = dir.filePath("run.csv");
    // 35 is no multiple of 10, so the run ends with five steps that are not presented and must
    // leave neither a frame nor a row.
    const HeadlessRun r({"--seed", "5", "--population", "20", "--steps", "35", "--render-interval", "10", "--field",
                 "96x64", "--record", video.toStdString(), "--metrics", rows.toStdString()});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(decode(video).pictures.size(), 3u) << "steps 10, 20 and 30";
    const QList<QByteArray> lines = contents(rows).split('\n');
    // Splitting after the last line end yields one more, empty piece: 1 + 3 + 1 = 5.
    ASSERT_EQ(lines.size(), 5) << "header, three rows, and the empty rest after the last line end";
    EXPECT_TRUE(lines[1].startsWith("10,2,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].startsWith("30,2,")) << lines[3].toStdString();
}

TEST(Headless, AFileThatCannotBeReadOrWrittenEndsWithStatusOne)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath("no/such/folder/").toStdString();
    const std::string agents = dir.filePath("end.txt").toStdString();
    // Status 1 stands for a file that cannot be read or written, 2 for an option value out of
    // range. The range cases have to get through readOptions without an error, since HeadlessRun
    // expects none there, so it is runHeadless that turns them down.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--picture", missing + "end.png", "--save-agents", agents}, 1, "Cannot create file"},
        {{"--open-agents", missing + "start.txt"}, 1, "Cannot open file"},
        {{"--record", missing + "run.mp4"}, 1, "Cannot record video"},
        {{"--metrics", missing + "run.csv"}, 1, "Cannot save file"},
        {{"--trajectories", missing + "run.nc"}, 1, "Cannot save file"},
        {{"--population", "1000001"}, 2, "--population must be from 3 to 1000000, not 1000001"},
        {{"--variation", "6284"}, 2, "--variation must be from 0 to 6283, not 6284"},
    };
    for (const auto& c : cases) {
        // A small, short run as the base; the arguments of the case follow it.
        std::vector<std::string> args{"--steps", "3", "--field", "64x48"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HeadlessRun r(args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.args[0] << ": " << r.errors;
    }
    // The first case pairs an impossible picture with an agent file that could well be written.
    // That file must be missing, which shows that the picture's path was tried before the agents
    // were saved.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(agents))) << "told before the run, which then writes nothing";
}

// The measures are written beside their name and take it only at the end: a run that
// cannot start its video leaves the earlier file as it was (a run that cannot write the
// measures themselves is a test of the program, under a file size limit).
TEST(Headless, AVideoThatCannotStartLeavesTheEarlierMeasures)
{
    QTemporaryDir dir;
    const QString rows = dir.filePath("run.csv");
    {
        // The inner block closes the file, so its text is on disk before the run starts.
        QFile earlier(rows);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\n");
    }
    const HeadlessRun r({"--steps", "10", "--field", "64x48", "--metrics", rows.toStdString(), "--record",
                         dir.filePath("no/such/folder/run.mp4").toStdString()});
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(contents(rows), "earlier\n");
    // Lists the whole folder, so a leftover under whatever name would show up beside run.csv.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.csv"}) << "no temporary file left";
}

TEST(Headless, EveryTimerTicksOnTheFilmsFramesInOrder)
{
    // A frame lasts 100 ms and the film 1300 * 100 ms = 130 s. The step count is multiplied by the
    // render interval, so both rounds make a film of the same length, from 1300 and from 13000
    // steps.
    const int fps = 10, frames = 1300;
    const long long frameMs = 1000 / fps;
    for (const int renderInterval : {1, 10}) {
        struct Tick {
            std::size_t timer;
            long long frame;
            bool operator==(const Tick&) const = default;
        };
        std::vector<Tick> ticks;
        std::vector<int> intervals;
        const HeadlessRun r({"--seed", "1", "--population", "3", "--field", "64x48", "--fps", std::to_string(fps),
                             "--render-interval", std::to_string(renderInterval), "--steps",
                             std::to_string(frames * renderInterval)},
                            [&](TForm1& form) {
                                // The handlers are replaced, not wrapped, so a tick does nothing
                                // but get logged and cannot change an interval or stop another
                                // timer. The expected ticks can then be worked out from the
                                // intervals read here.
                                const std::vector<Timer*> timers = form.timers();
                                for (std::size_t i = 0; i < timers.size(); ++i) {
                                    intervals.push_back(timers[i]->interval());
                                    timers[i]->onTimer = [&ticks, &world = form.world, i, renderInterval] {
                                        // The steps done, divided by the steps per frame, give the
                                        // number of the frame just finished, counted from 1. At
                                        // interval 10, a tick after step 30 belongs to frame 3.
                                        ticks.push_back({i, world.iteration / renderInterval});
                                    };
                                    // Enabling in index order makes the index the order of
                                    // starting, which the sort below uses to settle ties.
                                    timers[i]->setEnabled(true);
                                }
                            });
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_EQ(intervals.size(), 15u);
        // Every interval is longer than a frame: tick k falls due at k intervals and runs
        // at the end of the first frame that reaches it; ties in the order started.
        struct Due {
            long long frame, ms;
            std::size_t timer;
        };
        // Rounds each due time up to a whole frame: 250 ms gives (250 + 99) / 100 = 3, and so does
        // 300 ms, while 301 ms gives 4.
        std::vector<Due> due;
        for (std::size_t i = 0; i < intervals.size(); ++i)
            for (long long ms = intervals[i]; ms <= frames * frameMs; ms += intervals[i])
                due.push_back({(ms + frameMs - 1) / frameMs, ms, i});
        // Within a frame the earlier due time runs first, so a tick due at 250 ms comes before one
        // due at 300 ms even if its timer was started later. The index decides between equal
        // times.
        std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
            return std::tie(a.frame, a.ms, a.timer) < std::tie(b.frame, b.ms, b.timer);
        });
        std::vector<Tick> expected;
        for (const Due& d : due)
            expected.push_back({d.timer, d.frame});
        EXPECT_EQ(ticks.size(), expected.size()) << "render interval " << renderInterval;
        EXPECT_TRUE(ticks == expected) << "render interval " << renderInterval;
        // 130000 ms / 200 ms = 650 ticks. This fixed number does not come from the intervals read
        // off the form, so it would also notice if the sound timer's own interval grew.
        EXPECT_GE(std::count_if(ticks.begin(), ticks.end(), [](const Tick& t) { return t.timer == 2; }), 650)
            << "the sound tick, 200 ms";
    }
}

TEST(Headless, TheShowChangesTheSameControlsInTheSameOrderTwice)
{
    QTemporaryDir dir;
    std::vector<std::vector<std::string>> changes;
    std::vector<QByteArray> agents;
    for (const char* run : {"a", "b"}) {
        const QString agentFile = dir.filePath(QString(run) + ".txt");
        std::vector<std::string> log;
        // 650 steps at 5 frames a second make 130 seconds of film, at a low cost in steps.
        const HeadlessRun r({"--seed", "11", "--auto-run", "--music", "--population", "40", "--field", "160x120",
                             "--fps", "5", "--steps", "650", "--save-agents", agentFile.toStdString()},
                            [&log](TForm1& form) {
                                // Here each handler is wrapped and still does its work, so the
                                // show goes on. The old handler is copied into the new one before
                                // it is replaced, and it runs first, so the line logged holds the
                                // state after the tick.
                                const std::vector<Timer*> timers = form.timers();
                                for (std::size_t i = 0; i < timers.size(); ++i)
                                    timers[i]->onTimer = [&log, &form, i, handler = timers[i]->onTimer] {
                                        handler();
                                        const World& w = form.world;
                                        log.push_back(std::to_string(i) + " at " + std::to_string(w.iteration)
                                                      + ": rule " + std::to_string(w.ruleIndex) + " colour "
                                                      + std::to_string(w.colourMode) + " radius "
                                                      + std::to_string(w.sightRadius) + " size "
                                                      + std::to_string(w.glyphSize) + " population "
                                                      + std::to_string(w.population) + " trails "
                                                      + std::to_string(w.trailsEnabled) + " music "
                                                      + std::to_string(w.musicEnabled) + " pace "
                                                      + std::to_string(form.TimerSound.interval()) + " note "
                                                      + std::to_string(w.player1LastNote));
                                    };
                            });
        ASSERT_EQ(r.status, 0) << r.errors;
        changes.push_back(log);
        agents.push_back(contents(agentFile));
    }
    // A log line starts with the timer's index and a space, as in "7 at 40: rule ...", so the text
    // before the first space is "7" and the set keeps one entry for each timer that ticked.
    std::set<std::string> timersThatTicked;
    for (const std::string& line : changes[0])
        timersThatTicked.insert(line.substr(0, line.find(' ')));
    // 130 seconds of the show: every one of its twelve timers and the sound tick.
    EXPECT_EQ(timersThatTicked.size(), 13u);
    // Compares the full lines, so a control changed to another value, at another step or in
    // another order makes the runs differ.
    EXPECT_EQ(changes[0], changes[1]);
    EXPECT_FALSE(agents[0].isEmpty());
    EXPECT_EQ(agents[0], agents[1]);
}

// The trajectories hold the agents at the measured steps: at the last one, the agent file
// written at the end, to its six digits.
TEST(Headless, TheTrajectoriesAtTheLastStepAreTheAgentFileAndTheSameTwice)
{
    QTemporaryDir dir;
    std::vector<QByteArray> files;
    for (const char* run : {"a", "b"}) {
        const std::string nc = dir.filePath(QString(run) + ".nc").toStdString();
        const std::string agents = dir.filePath(QString(run) + ".txt").toStdString();
        const HeadlessRun r({"--seed", "9", "--population", "40", "--rule", "2", "--variation", "100", "--steps", "30",
                             "--field", "160x120", "--measure-every", "10", "--trajectories", nc, "--save-agents",
                             agents});
        ASSERT_EQ(r.status, 0) << r.errors;
        files.push_back(contents(QString::fromStdString(nc)));

        const NetcdfFile file(nc);
        ASSERT_EQ(file.status, NC_NOERR);
        ASSERT_EQ(file.times, 3u);
        ASSERT_EQ(file.agents, 40u);
        std::vector<double> iterations = file.values("iteration");
        // Cuts the list to the three times in the file before the comparison. If fewer values came
        // back, the zeros added here would make it fail.
        iterations.resize(3);
        EXPECT_EQ(iterations, (std::vector<double>{10, 20, 30}));
        const std::vector<double> x = file.values("x"), y = file.values("y"), dx = file.values("dx"),
                                  dy = file.values("dy");
        // The agent data file: four header lines, then "index x y dx dy".
        const QList<QByteArray> lines = contents(QString::fromStdString(agents)).split('\n');
        // Four header lines and 40 agents must be there before the loop indexes them; what follows
        // the last agent is left open.
        ASSERT_GE(lines.size(), 44);
        for (int i = 0; i < 40; ++i) {
            const QList<QByteArray> fields = lines[4 + i].split(' ');
            ASSERT_EQ(fields.size(), 5);
            // The values lie time after time with 40 agents in each, so the last of the three
            // times begins at 2 * 40 = 80 and agent 5 is found at 85.
            const std::size_t at = 2 * 40 + std::size_t(i);
            const double fromNc[] = {x[at], y[at], dx[at], dy[at]};
            for (int f = 0; f < 4; ++f) {
                const double written = fields[1 + f].toDouble();
                // Rounding to six significant digits moves a number by at most half a unit of the
                // last one, which is 5e-6 of its size at worst, for a number just above 1.00000.
                // The tiny addend keeps the tolerance above zero where the file says 0.
                EXPECT_NEAR(fromNc[f], written, 5e-6 * std::abs(written) + 1e-300) << "agent " << i << " field " << f;
            }
        }
        // The type is asked for separately, because reading the attribute as a long long converts
        // other number types and would hide the difference. The starting values NC_NAT and -1 make
        // a failed call show up in the checks.
        nc_type type = NC_NAT;
        nc_inq_atttype(file.id, NC_GLOBAL, "variation", &type);
        EXPECT_EQ(type, NC_INT64) << "a whole number, not a text";
        long long variation = -1, seed = -1;
        nc_get_att_longlong(file.id, NC_GLOBAL, "variation", &variation);
        nc_get_att_longlong(file.id, NC_GLOBAL, "seed", &seed);
        EXPECT_EQ(variation, 100);
        EXPECT_EQ(seed, 9);
        EXPECT_EQ(file.text(nullptr, "field"), "160x120");
        EXPECT_EQ(file.text(nullptr, "program"), "flockwork");
    }
    EXPECT_FALSE(files[0].isEmpty());
    EXPECT_EQ(files[0], files[1]) << "byte for byte";
}

// Far past the panel's 700: the agents and the measures of every step are written, and a
// flat run starts with every agent at depth 0.
TEST(Headless, ABigFlatFlockRunsAndWritesEveryAgent)
{
    QTemporaryDir dir;
    const QString agents = dir.filePath("end.txt"), metrics = dir.filePath("m.csv");
    // Starts as false, so the test fails if the callback is never called. The callback first sets
    // it from the population and then lets each agent clear it.
    bool flat = false;
    const HeadlessRun r({"--steps", "3", "--population", "100000", "--field", "30000x30000", "--flat",
                         "--variation", "6283", "--save-agents", agents.toStdString(), "--metrics",
                         metrics.toStdString()},
                        [&](TForm1& form) {
                            const World& w = form.world;
                            flat = w.population == 100000;
                            for (int i = 0; i < w.population; ++i)
                                flat = flat && w.agents[i].z == 0 && w.agents[i].dz == 0;
                        });
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(flat);
    EXPECT_NE(r.progress.find("agent-steps/s"), std::string::npos) << r.progress;
    // Rows are split at the line end, so row 3 is that of step 3, after the header at index 0.
    const QList<QByteArray> rows = contents(metrics).split('\n');
    ASSERT_EQ(rows.size(), 5) << "a header, three rows and the end";
    EXPECT_TRUE(rows[3].startsWith("3,2,2 Average agents in sight,100000,")) << rows[3].toStdString();
    const QList<QByteArray> lines = contents(agents).split('\n');
    // Four header lines, one line for each agent, and the empty piece after the last line end.
    // Agents are numbered from 0, so the last one is 99999.
    ASSERT_EQ(lines.size(), 4 + 100000 + 1);
    EXPECT_EQ(lines[0], "100000");
    EXPECT_TRUE(lines[4 + 99999].startsWith("99999 "));
}

// The stereo mode is switched on once the flock is set up, wherever --stereo stands: a
// population given after it once reset the flock under the stereo pen and left a pixel
// of another colour in the orbits' picture.
TEST(Headless, StereoGivesOnePictureWhereverItStandsAmongTheOptions)
{
    QTemporaryDir dir;
    std::vector<QImage> pictures;
    // The same two options in both orders; all other arguments are equal and in equal places.
    for (const auto& options : {std::vector<std::string>{"--stereo", "--population", "60"},
                                std::vector<std::string>{"--population", "60", "--stereo"}}) {
        // The number of pictures so far names the file, giving 0.png and 1.png, so the second run
        // cannot be compared with the first one's file.
        const std::string picture = dir.filePath(QString::number(pictures.size()) + ".png").toStdString();
        std::vector<std::string> args{"--seed", "3", "--rule", "18"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--steps", "30", "--field", "400x300", "--picture", picture});
        const HeadlessRun r(args);
        ASSERT_EQ(r.status, 0) << r.errors;
        pictures.push_back(QImage(QString::fromStdString(picture), "PNG").convertToFormat(QImage::Format_RGB32));
    }
    // Two images that failed to load would be equal. With the first known to be loaded, a missing
    // second one makes the comparison fail.
    ASSERT_FALSE(pictures[0].isNull());
    EXPECT_TRUE(pictures[0] == pictures[1]);
}
