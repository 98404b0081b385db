// The program itself, run as a child process as a shell would run it: with the signal
// dispositions and the limits of a fresh process, which a test inside this process
// cannot have (the tests' own file size limit ignores SIGXFSZ).
#include "media/decode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// True once `ready` holds, false when it has not within `seconds`.
bool waitFor(const std::function<bool()>& ready, double seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(20);
    }
    return true;
}

/// What a child process gets besides its arguments.
struct Setup {
    /// RLIMIT_FSIZE in bytes, as `ulimit -f` sets it.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    /// Added to the environment.
    std::vector<std::string> environment;
};

/// build/flockwork with `args`, its stderr in a file.
class Program {
public:
    Program(std::vector<std::string> args, const QString& errorsFile, const Setup& setup = {}) : errorsFile_(errorsFile)
    {
        args.insert(args.begin(), FLOCKWORK_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = setup.environment;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray errors = QFile::encodeName(errorsFile);
        pid_ = fork();
        if (pid_ == 0) {
            // As from a shell: every signal at its default and none blocked.
            for (const int s : {SIGXFSZ, SIGHUP, SIGINT, SIGTERM, SIGPIPE})
                std::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit limit{setup.fileSizeLimit, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            const int fd = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            dup2(fd, 1);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    ~Program()
    {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    void signal(int s) const { ::kill(pid_, s); }

    /// The status as a shell tells it: the exit status, or 128 and the signal that ended it.
    int wait(double seconds = 120)
    {
        if (status_ >= 0)
            return status_;
        int raw = 0;
        if (!waitFor([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; }, seconds)) {
            ADD_FAILURE() << "the program did not end";
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
        }
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }

    std::string errors() const { return contents(errorsFile_).toStdString(); }
    bool told(const std::string& text) const { return errors().find(text) != std::string::npos; }

private:
    QString errorsFile_;
    pid_t pid_ = -1;
    int status_ = -1;
};

/// `--headless` and a small field; `more` after them.
std::vector<std::string> headless(std::vector<std::string> more)
{
    std::vector<std::string> args{"--headless", "--seed", "4", "--field", "160x120"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

/// The rows of a CSV file after its header, when its last row is whole.
long long wholeRows(const QString& path)
{
    const QByteArray csv = contents(path);
    return csv.endsWith("\r\n") ? csv.count("\r\n") - 1 : -1;
}

const std::string endless = "2000000000";

} // namespace

// The terminal closing, the SSH connection dropping, Ctrl+C and a log-out all end a run
// as its own end would: the video plays and the measures end on a whole row.
TEST(RealProgram, AStopSignalEndsAHeadlessRunWithItsOutputsWhole)
{
    for (const int s : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(s));
        QTemporaryDir dir;
        const QString video = dir.filePath("run.mp4"), rows = dir.filePath("run.csv");
        Program run(headless({"--steps", endless, "--record", video.toStdString(), "--metrics", rows.toStdString()}),
                    dir.filePath("errors"));
        ASSERT_TRUE(waitFor([&] { return wholeFragmentFrames(video) >= 60; })) << run.errors();
        run.signal(s);
        EXPECT_EQ(run.wait(), 128 + s);
        EXPECT_TRUE(run.told("stopped by signal " + std::to_string(s) + " after ")) << run.errors();
        const Decoded played = decode(video);
        EXPECT_EQ(played.error, "");
        EXPECT_GE(played.seconds.size(), 60u);
        EXPECT_EQ(wholeRows(rows), (long long)played.seconds.size()) << "a row a recorded frame";
    }
}

// Only a run that went through every step gives its measures. Stopped mid-way, not between
// runs as an experiment's stop may come, it leaves neither the file nor the one beside it.
TEST(RealProgram, AnAtomicRunStoppedMidwayLeavesNoMeasures)
{
    QTemporaryDir dir;
    const QString rows = dir.filePath("run.csv");
    Program run(headless({"--steps", endless, "--metrics", rows.toStdString(), "--atomic"}), dir.filePath("errors"));
    // Under way, the measures grow in the file that takes the name at the end.
    const auto growing = [&] {
        const QFileInfoList beside = QDir(dir.path()).entryInfoList({"run.csv.*"}, QDir::Files | QDir::Hidden);
        return !beside.isEmpty() && beside.first().size() > 0;
    };
    ASSERT_TRUE(waitFor(growing)) << run.errors();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM);
    EXPECT_TRUE(run.told("stopped by signal 15 after ")) << run.errors();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"errors"});
}

// Ended as by its own Exit, which also finishes a video being recorded.
TEST(RealProgram, AStopSignalEndsTheWindowAsItsExitDoes)
{
    for (const int s : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(s));
        QTemporaryDir dir;
        Program window({"--seed", "1"}, dir.filePath("errors"), {RLIM_INFINITY, {"QT_QPA_PLATFORM=offscreen"}});
        // The signals are caught before Qt starts; a signal that comes before the
        // message loop waits for it. A second is ample for both.
        QThread::msleep(1000);
        window.signal(s);
        EXPECT_EQ(window.wait(), 0) << window.errors();
    }
}

// `timeout` and a terminal may deliver one stop twice at once: that is still one stop,
// while a second stop asked for a while later ends the program there and then.
TEST(RealProgram, AStopDeliveredTwiceAtOnceIsOneStop)
{
    struct Case {
        bool window;
        int gapMs;
    };
    for (const Case c : {Case{true, 0}, Case{false, 0}, Case{false, 1500}}) {
        SCOPED_TRACE(std::string(c.window ? "window" : "headless") + ", gap " + std::to_string(c.gapMs) + " ms");
        QTemporaryDir dir;
        const QString picture = dir.filePath("end.png");
        // A big field, so that the outputs are still being finished when the second stop comes.
        const std::vector<std::string> args =
            c.window ? std::vector<std::string>{"--seed", "1"}
                     : headless({"--steps", "3", "--field", "8192x8192", "--picture", picture.toStdString(), "--record",
                                 dir.filePath("end.mkv").toStdString()});
        Program program(args, dir.filePath("errors"), {RLIM_INFINITY, {"QT_QPA_PLATFORM=offscreen"}});
        if (c.window)
            QThread::msleep(1000);
        else
            ASSERT_TRUE(waitFor([&] { return program.told("3 steps in"); })) << program.errors();
        program.signal(SIGTERM);
        QThread::msleep(c.gapMs);
        program.signal(SIGTERM);
        const int status = program.wait();
        if (c.window) {
            EXPECT_EQ(status, 0) << program.errors();
        } else if (c.gapMs == 0) {
            EXPECT_EQ(status, 128 + SIGTERM);
            EXPECT_TRUE(program.told("stopped by signal 15 after 3 of 3 steps")) << program.errors();
            EXPECT_EQ(QImageReader(picture).size(), QSize(8192, 8192));
        } else {
            EXPECT_EQ(status, 128 + SIGTERM);
            EXPECT_FALSE(program.told("stopped by signal")) << "killed by the second stop, not ended by the first";
        }
    }
}

// The outputs are finished after the last step: a signal then still lets each of them
// be written whole, and is told.
TEST(RealProgram, ASignalWhileTheOutputsAreFinishedStillLetsThemFinish)
{
    for (const int s : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(s));
        QTemporaryDir dir;
        const QString video = dir.filePath("end.mkv"), picture = dir.filePath("end.png"),
                      agents = dir.filePath("end.txt"), rows = dir.filePath("end.csv");
        // A large field, so that the outputs take a while.
        Program run({"--headless", "--seed", "4", "--field", "4096x4096", "--steps", "2", "--record",
                     video.toStdString(), "--picture", picture.toStdString(), "--save-agents", agents.toStdString(),
                     "--metrics", rows.toStdString()},
                    dir.filePath("errors"));
        ASSERT_TRUE(waitFor([&] { return run.told("2 steps in"); })) << run.errors();
        run.signal(s);
        EXPECT_EQ(run.wait(), 128 + s);
        EXPECT_TRUE(run.told("stopped by signal " + std::to_string(s) + " after 2 of 2 steps")) << run.errors();
        EXPECT_EQ(decode(video).pictures.size(), 2u);
        EXPECT_EQ(QImage(picture).size(), QSize(4096, 4096));
        EXPECT_TRUE(contents(agents).endsWith('\n'));
        EXPECT_EQ(wholeRows(rows), 2);
    }
}

// A file at the size limit fails to grow, as on a full disk: the run says so, status 1,
// instead of being killed with its video unfinished and its measures cut.
TEST(RealProgram, AFileSizeLimitIsAWriteErrorThatIsTold)
{
    for (const char* name : {"limit.mkv", "limit.mp4", "limit.csv", "limit.nc"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const bool video = !path.endsWith(".csv") && !path.endsWith(".nc");
        {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier\n");
        }
        const char* option = video ? "--record" : path.endsWith(".nc") ? "--trajectories" : "--metrics";
        Program run(headless({"--steps", "3000", option, path.toStdString()}), dir.filePath("errors"),
                    {100 * 1024, {}});
        EXPECT_EQ(run.wait(), 1);
        EXPECT_TRUE(run.told("File too large")) << run.errors();
        if (video) {
            EXPECT_GE(decode(path).seconds.size(), std::size_t(wholeFragmentFrames(path)));
        } else {
            EXPECT_EQ(contents(path), "earlier\n") << "the earlier file stays";
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"errors", name}));
        }
    }
}

namespace {

/// A tmpfs of `megabytes` at a folder of its own while alive; nothing where it cannot be mounted.
class SmallDisk {
public:
    explicit SmallDisk(int megabytes)
    {
        const QByteArray at = QFile::encodeName(dir_.path());
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        mounted_ = ::mount("flockwork-test", at.constData(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_)
            why_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount(QFile::encodeName(dir_.path()).constData());
    }
    bool mounted() const { return mounted_; }
    std::string why() const { return why_; }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace

// Cut off by a full disk or by a kill, a video plays at least up to its last whole
// fragment: a second of an MP4, a cluster of a WebM or Matroska file.
TEST(RealProgram, AVideoCutOffPlaysToItsLastWholeFragment)
{
    // Ten frames a second on a small field: a fragment or a cluster whole well before the disk is full.
    for (const char* name : {"cut.mp4", "cut.webm", "cut.mkv"}) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(name) + (killed ? ", killed" : ", full disk"));
            QTemporaryDir dir;
            SmallDisk disk(3);
            if (!killed && !disk.mounted()) {
                std::printf("%s: no full disk case, a tmpfs cannot be mounted here (%s)\n", name, disk.why().c_str());
                continue;
            }
            const QString path = killed ? dir.filePath(name) : disk.filePath(name);
            // A run goes on after its video failed, for its other outputs.
            Program run(headless({"--steps", killed ? endless : "3000", "--fps", "10", "--record", path.toStdString()}),
                        dir.filePath("errors"));
            if (killed) {
                ASSERT_TRUE(waitFor([&] { return wholeFragmentFrames(path) >= 20; })) << run.errors();
                run.signal(SIGKILL);
                EXPECT_EQ(run.wait(), 128 + SIGKILL);
            } else {
                EXPECT_EQ(run.wait(), 1);
                EXPECT_TRUE(run.told("No space left on device")) << run.errors();
            }
            const long long whole = wholeFragmentFrames(path);
            EXPECT_GE(whole, 10) << "a whole fragment at least";
            const Decoded played = decode(path);
            EXPECT_GE((long long)played.seconds.size(), whole) << played.error;
        }
    }
}

// A pipe would hold the run for ever waiting for a reader; a recording without a frame
// would leave a file that does not play.
TEST(RealProgram, ARecordingThatCannotPlayIsRefused)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.mkv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const struct {
        std::vector<std::string> args;
        const char* told;
    } cases[] = {
        {{"--steps", "10", "--record", pipe.toStdString()}, "Not a regular file"},
        {{"--steps", "0", "--record", dir.filePath("none.mp4").toStdString()}, "no frame was recorded"},
        {{"--steps", "10", "--render-interval", "1000", "--record", dir.filePath("none.mkv").toStdString()},
         "no frame was recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Program run(headless(c.args), dir.filePath("errors"));
        EXPECT_EQ(run.wait(20), 1);
        EXPECT_TRUE(run.told(c.told)) << run.errors();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList({"errors", "pipe.mkv"}))
        << "no video left";
}

// Under `ulimit -f 0` a recording fails at its first write; the empty file it made goes with it.
TEST(RealProgram, AVideoThatCannotWriteAByteLeavesNoFileOfItsOwn)
{
    for (const char* name : {"u1.mp4", "u1.webm", "u1.mkv"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        // Its messages cannot be written either.
        Program run(headless({"--steps", "10", "--record", dir.filePath(name).toStdString()}), dir.filePath("errors"),
                    {0, {}});
        EXPECT_EQ(run.wait(), 1);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name)));
    }
}

// Stopped, a run finishes its trajectories as well, and Python's xarray reads them as they
// are: a time for each measured row.
TEST(RealProgram, AStoppedRunsTrajectoriesOpenInXarray)
{
    if (!QFile::exists("/usr/bin/python3")
        || QProcess::execute("/usr/bin/python3", {"-c", "import xarray, netCDF4"}) != 0)
        GTEST_SKIP() << "python3-xarray and python3-netcdf4 are not installed (scripts/setup.sh installs them)";
    QTemporaryDir dir;
    const QString nc = dir.filePath("run.nc"), rows = dir.filePath("run.csv");
    Program run(headless({"--steps", endless, "--population", "50", "--measure-every", "5", "--trajectories",
                          nc.toStdString(), "--metrics", rows.toStdString()}),
                dir.filePath("errors"));
    // The rows go to a temporary file beside their name until the end, and leave the
    // buffer in blocks: a few hundred steps measured by then.
    const auto rowsSoFar = [&] {
        const QStringList temporary = QDir(dir.path()).entryList({"run.csv.*"}, QDir::Files);
        return temporary.isEmpty() ? 0 : contents(dir.filePath(temporary.front())).count("\r\n");
    };
    ASSERT_TRUE(waitFor([&] { return rowsSoFar() > 30; })) << run.errors();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM);
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import sys, xarray\n"
                        "d = xarray.open_dataset(sys.argv[1])\n"
                        "print(d.sizes['time'], d.sizes['agent'], int(d.iteration[-1]), d.x.attrs['units'],"
                        " d.attrs['population'], int((d.iteration % 5 == 0).all()),"
                        " int(d.x.notnull().all()))",
                  nc});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList read = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(read.size(), 7) << read.join(' ').toStdString();
    const long long times = wholeRows(rows);
    EXPECT_GT(times, 30);
    EXPECT_EQ(read[0].toLongLong(), times) << "a time a row of measures";
    EXPECT_EQ(read[1], "50");
    EXPECT_EQ(read[2].toLongLong(), 5 * times);
    EXPECT_EQ(read.mid(3), QStringList({"px", "50", "1", "1"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"errors", "run.csv", "run.nc"}));
}
