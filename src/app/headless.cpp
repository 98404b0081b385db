#include "app/headless.h"

#include "engine/reset.h"
#include "engine/step.h"
#include "engine/vicsek.h"
#include "engine/worker_threads.h"
#include "files/trajectory_file.h"
#include "metrics/metrics_csv.h"
#include "platform/canvas.h"
#include "platform/file_writing.h"
#include "platform/midi_output.h"
#include "render/screen.h"
#include "platform/application.h"
#include "media/film_sound.h"
#include "media/video_encoder.h"
#include "platform/run_clock.h"
#include "ui/unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRadioButton>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

void openHeadlessRanges(TForm1& form)
{
    form.TrackBarPopulation->setMax(headlessPopulationLimit);
    form.TrackBarVariance->setMax(headlessVariationLimit);
}

bool applyScene(TForm1& form, const Options& options, std::string& error)
{
    SettingMistake mistake;
    if (form.applySceneSettings(options.scene, mistake))
        return true;
    error = mistake.line > 0 ? mistakeText(mistake, options.sceneFile) : "--" + mistake.key + " " + mistake.what;
    return false;
}

std::vector<std::pair<std::string, std::string>> runSettings(TForm1& form)
{
    std::vector<std::pair<std::string, std::string>> settings;
    for (const SceneSetting& s : form.sceneSettings())
        settings.emplace_back(s.name, s.value);
    const World& w = form.world;
    settings.emplace_back("field", std::to_string(w.fieldWidth) + "x" + std::to_string(w.fieldHeight));
    // The anaglyph's colour mode, which the command line and experiment files name on its own.
    settings.emplace_back("stereo", w.colourMode == 11 ? "true" : "false");
    settings.emplace_back("flat", w.flat ? "true" : "false");
    // The textbook model's settings, which a scene of the 22 rules leaves out.
    const auto given = [&](const char* name) {
        return std::any_of(settings.begin(), settings.end(), [&](const auto& s) { return s.first == name; });
    };
    if (!given("model")) {
        settings.emplace_back("model", "flockwork");
        settings.emplace_back("agent-speed", settingRealText(w.agentSpeed));
        settings.emplace_back("noise", w.noise == NoiseKind::vectorial ? "vectorial" : "angular");
    }
    return settings;
}

namespace {

/// The run's screen: each presented frame goes to the video; nothing is shown, nothing
/// waits, and no message is handled, so that the same command line gives the same run.
struct HeadlessScreen : NullScreen {
    TForm1& form;
    World& world;
    VideoEncoder* video = nullptr;
    bool videoFailed = false;
    /// Where the measures go, a row a presented step; null when not asked for.
    std::FILE* metrics = nullptr;
    /// Where the agents go at the same steps as the measures; null when not asked for.
    TrajectoryFile* trajectories = nullptr;
    /// errno of the first failed write of a row; 0 while none failed.
    int metricsError = 0;
    /// A row every this many presented steps; 0 for none while the run goes.
    int measureEvery = 1;
    /// Presented steps so far: the film's frames.
    long long frames = 0;

    explicit HeadlessScreen(TForm1& f) : form(f), world(f.world) {}
    void presentFrame() override
    {
        ++frames;
        if (video && video->recording() && !video->addFrame(world.frameBitmap.image()))
            videoFailed = true;
        if (measureEvery > 0 && frames % measureEvery == 0)
            measure();
    }
    void measure()
    {
        if (trajectories)
            trajectories->addStep(world);
        if (metrics && !metricsError) {
            const std::string row = csvRow(sampleFlock(world), ruleCaption());
            if (std::fputs(row.c_str(), metrics) < 0)
                metricsError = errno;
        }
    }
    std::string ruleCaption() const
    {
        return form.RadioGroupRules->button(world.ruleIndex)->text().toStdString();
    }
};

/// Progress on a terminal: a bar, steps and agent-steps per second and the time left,
/// redrawn in place. Agent-steps compare runs of different sizes.
class Progress {
public:
    Progress(std::FILE* out, long long total) : out_(out), total_(total), terminal_(out && isatty(fileno(out)))
    {
        clock_.start();
    }

    void update(long long done, long long agentSteps)
    {
        agentSteps_ = agentSteps;
        if (!terminal_ || (clock_.elapsed() - shownAt_ < 200 && done < total_))
            return;
        shownAt_ = clock_.elapsed();
        const int width = 30;
        const int filled = total_ > 0 ? int(done * width / total_) : width;
        const double rate = stepsPerSecond(done);
        const long long left = rate > 0 ? (long long)((total_ - done) / rate) : 0;
        std::fprintf(out_, "\r[%s%s] %lld/%lld steps  %.0f steps/s  %s agent-steps/s  %lld:%02lld left ",
                     std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(), done, total_, rate,
                     agentRate().c_str(), left / 60, left % 60);
        std::fflush(out_);
    }

    void finish(long long done)
    {
        if (!out_)
            return;
        if (terminal_) {
            update(done, agentSteps_);
            std::fputc('\n', out_);
        }
        std::fprintf(out_, "flockwork: %lld steps in %.1f s, %.0f steps/s, %s agent-steps/s\n", done,
                     clock_.elapsed() / 1000.0, stepsPerSecond(done), agentRate().c_str());
    }

private:
    double stepsPerSecond(long long done) const
    {
        const qint64 ms = clock_.elapsed();
        return ms > 0 ? done * 1000.0 / ms : 0;
    }

    /// As in "850", "2.4 k" or "1.3 M".
    std::string agentRate() const
    {
        const double rate = stepsPerSecond(agentSteps_);
        char text[32];
        if (rate >= 1e6)
            std::snprintf(text, sizeof text, "%.1f M", rate / 1e6);
        else if (rate >= 1e3)
            std::snprintf(text, sizeof text, "%.1f k", rate / 1e3);
        else
            std::snprintf(text, sizeof text, "%.0f", rate);
        return text;
    }

    std::FILE* out_;
    long long total_;
    long long agentSteps_ = 0;
    bool terminal_;
    QElapsedTimer clock_;
    qint64 shownAt_ = -1000;
};

/// errno for a file that could not be written at `path` because of its folder (missing,
/// no folder, not writable) or because a folder stands there; 0 when the folder takes files.
int folderError(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return EISDIR;
    const QByteArray folder = QFile::encodeName(QFileInfo(QString::fromStdString(path)).absolutePath());
    if (::stat(folder.constData(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    return ::access(folder.constData(), W_OK | X_OK) != 0 ? errno : 0;
}

/// The measures' CSV. Its rows go to a temporary file beside it that takes its name
/// only once the run ends well, so that a run that fails to start or to write leaves
/// an earlier file of that name as it was.
class MetricsFile {
public:
    ~MetricsFile()
    {
        if (file_) {
            std::fclose(file_);
            ::unlink(temporary_.c_str());
        }
    }

    /// Creates the temporary file; 0, or the error.
    int open(const std::string& path)
    {
        target_ = linkChainEnd(path);
        // The rename would put a file in the place of a pipe or a device.
        struct stat existing {};
        if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
            return notRegular;
        const int fd = openTemporaryBeside(target_, temporary_);
        if (fd < 0)
            return errno;
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary_.c_str());
            return error;
        }
        return 0;
    }

    std::FILE* stream() const { return file_; }

    /// Writes out the rows and, when `keep`, gives the file its name; 0, or the first
    /// error, with the earlier file then kept and the temporary one gone.
    int finish(int earlierError, bool keep)
    {
        int error = earlierError;
        // A full disk may show only when the last rows leave the buffer, or on the disk.
        if (std::fflush(file_) != 0 && !error)
            error = errno;
        if (::fsync(fileno(file_)) != 0 && !error)
            error = errno;
        if (std::fclose(file_) != 0 && !error)
            error = errno;
        file_ = nullptr;
        if (!error && keep && std::rename(temporary_.c_str(), target_.c_str()) != 0)
            error = errno;
        if (error || !keep)
            ::unlink(temporary_.c_str());
        return error;
    }

    /// What open returns for a target that is no regular file.
    static constexpr int notRegular = -1;

private:
    std::string target_, temporary_;
    std::FILE* file_ = nullptr;
};

/// The run's settings as they stand before the first step, its seed, length and cadence,
/// and the program that wrote it.
std::vector<TrajectoryAttribute> trajectoryAttributes(TForm1& form, const Options& options, unsigned seed)
{
    std::vector<TrajectoryAttribute> attributes = {{"program", "flockwork"}, {"version", FLOCKWORK_VERSION}};
    const auto whole = [&](const std::string& name, long long value) {
        attributes.push_back({name, std::to_string(value), true, value});
    };
    whole("seed", seed);
    whole("steps", options.steps);
    whole("measure-every", options.measureEvery);
    whole("fps", options.framesPerSecond);
    for (const auto& [name, value] : runSettings(form)) {
        long long number = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (ec == std::errc() && end == value.data() + value.size())
            whole(name, number);
        else
            attributes.push_back({name, value});
    }
    if (!options.openAgents.empty())
        attributes.push_back({"open-agents", options.openAgents});
    return attributes;
}

} // namespace

int runHeadless(const Options& options, std::FILE* progressOut, const std::function<void(TForm1&)>& started)
{
    if (options.oneCore) {
        Bitmap::drawOnCallersThread();
        VideoEncoder::encodeOnOneThread();
    }
    // Chosen here rather than by the window, so that the trajectory file can name it.
    const unsigned seed = options.seed ? *options.seed : unsigned(std::time(nullptr));
    // Nothing reads the pixels but a picture and a video, and the agents and measures come
    // out the same without them: a frame with no pixels takes no time to draw, and a
    // field too big to draw can still be run.
    const bool drawn = !options.picture.empty() || !options.record.empty();
    TForm1 form(QRect(0, 0, options.fieldWidth, options.fieldHeight), seed, drawn);
    openHeadlessRanges(form);
    if (options.flat)
        flatten(form.world);
    form.videoFramesPerSecond = options.framesPerSecond;
    // Every timer keeps the film's time, so that the same command line gives the same film.
    RunClock clock(options.framesPerSecond);
    for (Timer* t : form.timers())
        t->runOn(clock);
    form.runLoopHeld = true;
    bool failed = false;
    form.dialogs.showError = [&](const QString& message) {
        printError(message);
        failed = true;
    };
    std::string error;
    if (!applyScene(form, options, error)) {
        std::fprintf(stderr, "flockwork: %s\nTry 'flockwork --help'.\n", error.c_str());
        return 2;
    }
    if (form.world.model == FlockModel::vicsek) {
        if (const std::string refusal = vicsekRefusal(form.world); !refusal.empty()) {
            std::fprintf(stderr, "flockwork: %s\nTry 'flockwork --help'.\n", refusal.c_str());
            return 2;
        }
        form.world.threads = options.oneCore ? 1 : options.threads > 0 ? options.threads : machineThreads();
    }
    if (!options.openAgents.empty()) {
        const QString path = QString::fromStdString(options.openAgents);
        form.dialogs.openFile = [&](const QString&, const QString&, const QString&) { return std::optional(path); };
        form.ButtonOpenPopulationClick();
        if (failed)
            return 1;
    }

    // The outputs written at the end are checked now, not after a run of hours; the video
    // and the measures fail here anyway, as they are opened before the first step.
    const std::pair<const std::string&, const char*> endOutputs[] = {
        {options.picture, "Cannot create file \"%1\". %2"},
        {options.saveAgents, "Cannot save file \"%1\". %2"},
        {options.midi, "Cannot record music \"%1\". %2"},
        {options.saveScene, "Cannot save file \"%1\". %2"},
    };
    for (const auto& [path, message] : endOutputs)
        if (!path.empty())
            if (const int error = folderError(path)) {
                printError(
                    QString(message).arg(QDir::toNativeSeparators(QString::fromStdString(path)), errorText(error)));
                return 1;
            }
    if (options.record.empty() && options.picture.empty() && options.saveAgents.empty() && options.metrics.empty()
        && options.midi.empty() && options.saveScene.empty() && options.trajectories.empty())
        printError("no --record, --picture, --save-agents, --metrics, --trajectories, --midi or --save-scene: "
                   "nothing will be written");

    World& world = form.world;
    HeadlessScreen screen(form);
    screen.measureEvery = options.measureEvery;
    const QString metricsPath = QString::fromStdString(options.metrics);
    const auto metricsFailed = [&](int error) {
        printError(QString("Cannot save file \"%1\". %2")
                   .arg(QDir::toNativeSeparators(metricsPath),
                        error == MetricsFile::notRegular ? QString("Not a regular file") : errorText(error)));
        failed = true;
    };
    MetricsFile metricsFile;
    if (!options.metrics.empty()) {
        const int error = metricsFile.open(options.metrics);
        screen.metrics = metricsFile.stream();
        if (error || std::fputs(csvHeader().c_str(), screen.metrics) < 0) {
            metricsFailed(error ? error : errno);
            return 1;
        }
    }
    TrajectoryFile trajectories;
    const auto trajectoriesFailed = [&](const std::string& reason) {
        printError(QString("Cannot save file \"%1\". %2")
                   .arg(QDir::toNativeSeparators(QString::fromStdString(options.trajectories)),
                        QString::fromStdString(reason)));
        failed = true;
    };
    if (!options.trajectories.empty()) {
        std::string reason;
        if (!trajectories.open(options.trajectories, trajectoryAttributes(form, options, seed), world.population,
                               reason)) {
            trajectoriesFailed(reason);
            return 1;
        }
        screen.trajectories = &trajectories;
    }
    VideoEncoder video;
    std::unique_ptr<FilmSound> sound;
    if (!options.record.empty()) {
        const QString path = QString::fromStdString(options.record);
        sound = std::make_unique<FilmSound>(video, options.framesPerSecond);
        if (sound->problem().empty()) {
            video.setSoundTrack(true);
            form.onNoteStruck = [&sound](int, int program, int note) { sound->strike(program, note); };
        } else {
            // Said once; the picture is recorded as it would be without.
            printError(QString("The video has no sound: %1.").arg(QString::fromStdString(sound->problem())));
            sound.reset();
        }
        QString reason;
        if (!video.start(path, *videoFormatFor(path), world.fieldWidth, world.fieldHeight, options.framesPerSecond,
                         reason)) {
            printError(QString("Cannot record video \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
            return 1;
        }
        screen.video = &video;
    }

    // The film's notes on the film's clock; a file that cannot be written is told and the run goes on.
    if (!options.midi.empty())
        form.startMusicRecording(QString::fromStdString(options.midi), [&clock] { return clock.elapsedMs(); });
    if (started)
        started(form);
    Progress progress(progressOut, options.steps);
    long long done = 0, agentSteps = 0;
    // Stopped early, the run still finishes its video and writes what was asked for.
    for (; done < options.steps && !stopSignalReceived(); ++done) {
        const long long framesBefore = screen.frames;
        agentSteps += world.population;
        step(world, screen);
        // Between steps, as the desktop's message loop runs the timers.
        if (screen.frames != framesBefore) {
            // The sound to the end of this frame first: what the timers strike now begins with the next.
            if (sound)
                sound->soundUntil(screen.frames);
            clock.advanceFrame();
        }
        progress.update(done + 1, agentSteps);
    }
    progress.finish(done);
    if (options.measureEvery == 0 && done == options.steps)
        screen.measure();
    // Before the measures, whose file marks an experiment's run as done.
    if (screen.trajectories) {
        screen.trajectories = nullptr;
        std::string reason;
        if (!trajectories.finish(!options.atomic || done == options.steps, reason))
            trajectoriesFailed(reason);
    }
    if (screen.metrics) {
        screen.metrics = nullptr;
        // An atomic file of a run cut short is not written at all.
        if (const int error = metricsFile.finish(screen.metricsError, !options.atomic || done == options.steps))
            metricsFailed(error);
    }
    if (!options.record.empty()) {
        QString reason;
        if (!video.finish(reason) || screen.videoFailed) {
            printError(QString("Cannot record video \"%1\". %2")
                       .arg(QDir::toNativeSeparators(QString::fromStdString(options.record)), reason));
            failed = true;
        }
    }
    form.stopMusicRecording();
    if (!options.picture.empty()) {
        const QString path = QString::fromStdString(options.picture);
        form.dialogs.savePicture = [&](const QString&, const QString&) { return std::optional(path); };
        form.ButtonSaveImageClick();
    }
    if (!options.saveAgents.empty()) {
        const QString path = QString::fromStdString(options.saveAgents);
        form.dialogs.saveFile = [&](const QString&, const QString&, const QString&) { return std::optional(path); };
        form.ButtonSavePopulationClick();
    }
    if (!options.saveScene.empty()) {
        const QString path = QString::fromStdString(options.saveScene);
        QString reason;
        if (!writeWholeFile(path, QByteArray::fromStdString(sceneText(form.sceneSettings())), reason)) {
            printError(QString("Cannot save file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
            failed = true;
        }
    }
    // Told last, so that a signal that came while the outputs were being finished is told too.
    if (const int signal = stopSignalReceived()) {
        printError(QString("stopped by signal %1 after %2 of %3 steps").arg(signal).arg(done).arg(options.steps));
        return 128 + signal;
    }
    return failed ? 1 : 0;
}

void tellOnlyQtErrors()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "flockwork: %s\n", qPrintable(message));
    });
}

int runHeadlessProgram(const Options& options, int argc, char** argv)
{
    catchStopSignals();
    // No display, no window system: Qt draws into memory only.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tellOnlyQtErrors();
    // Nor any sound.
    openMidiOutput = [](int) -> std::unique_ptr<MidiOutput> { return nullptr; };
    std::vector<char*> qtArgs = qtArguments(argc, argv, true);
    int qtArgc = int(qtArgs.size()) - 1;
    Application app(qtArgc, qtArgs.data());
    app.setApplicationName("flockwork");
    return runHeadless(options, stderr);
}
