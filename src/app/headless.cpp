#include "app/headless.h"

#include "app/headless_simulation.h"

#include "files/trajectory_file.h"
#include "metrics/metrics_csv.h"
#include "platform/canvas.h"
#include "platform/file_writing.h"
#include "platform/midi_output.h"
#include "render/screen.h"
#include "platform/application.h"
#include "media/film_sound.h"
#include "media/video_encoder.h"
#include "platform/progress.h"
#include "platform/run_clock.h"
#include "ui/unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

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
    form.TrackBarPopulation->setMax(int(findSpec("population")->high));
    form.TrackBarVariance->setMax(int(findSpec("variation")->high));
}

bool applyScene(TForm1& form, const Options& options, std::string& error, bool* inFile)
{
    SettingMistake mistake;
    if (form.applySceneSettings(options.scene, mistake))
        return true;
    if (inFile)
        *inFile = mistake.line > 0;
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
    settings.emplace_back("flat", w.flat ? "true" : "false");
    return settings;
}

namespace {

/// The steps' progress, with agent-steps a second beside the steps' rate: they compare
/// runs of different sizes. One line at the end anywhere.
class StepProgress : public Progress {
public:
    StepProgress(std::FILE* out, long long total) : Progress(out, total, "step", "steps") {}

    void update(long long done, long long agentSteps)
    {
        agentSteps_ = agentSteps;
        if (terminal())
            Progress::update(done, agentRate() + " agent-steps/s");
    }

    void finish(long long done)
    {
        if (!out())
            return;
        endBar(done, agentRate() + " agent-steps/s");
        std::fprintf(out(), "flockwork: %lld steps in %.1f s, %s, %s agent-steps/s\n", done, seconds(),
                     rate(done).c_str(), agentRate().c_str());
    }

private:
    /// As in "850", "2.4 k" or "1.3 M".
    std::string agentRate() const
    {
        const double s = seconds();
        const double rate = s > 0 ? agentSteps_ / s : 0;
        char text[32];
        if (rate >= 1e6)
            std::snprintf(text, sizeof text, "%.1f M", rate / 1e6);
        else if (rate >= 1e3)
            std::snprintf(text, sizeof text, "%.1f k", rate / 1e3);
        else
            std::snprintf(text, sizeof text, "%.0f", rate);
        return text;
    }

    long long agentSteps_ = 0;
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
        if (file_)
            std::fclose(file_);
    }

    /// Creates the temporary file; 0, or the error (FileBeside's).
    int open(const std::string& path)
    {
        int error = 0;
        const int fd = beside_.open(path, error);
        if (fd < 0)
            return error;
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            error = errno;
            ::close(fd);
            beside_.discard();
        }
        return error;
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
        if (std::fclose(file_) != 0 && !error)
            error = errno;
        file_ = nullptr;
        if (!error && keep)
            error = beside_.keep();
        beside_.discard();
        return error;
    }

private:
    FileBeside beside_;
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
    // Chosen here rather than by the window, so that the trajectory file can name it.
    const unsigned seed = options.seed ? *options.seed : unsigned(std::time(nullptr));
    // Nothing reads the pixels but a picture and a video, and the agents and measures come
    // out the same without them: a frame with no pixels takes no time to draw, and a
    // field too big to draw can still be run.
    const bool drawn = !options.picture.empty() || !options.record.empty();
    HeadlessSimulation run(options, seed, drawn);
    TForm1& form = run.form;
    bool failed = false;
    form.dialogs.showError = [&](const QString& message) {
        printError(message);
        failed = true;
    };
    std::string error;
    bool inFile = false;
    if (const int status = run.start(error, inFile)) {
        if (status == 2)
            std::fprintf(stderr, inFile ? "flockwork: %s\n" : "flockwork: %s\nTry 'flockwork --help'.\n",
                         error.c_str());
        return status;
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
    HeadlessScreen& screen = run.screen;
    RunClock& clock = run.clock;
    screen.measureEvery = options.measureEvery;
    const QString metricsPath = QString::fromStdString(options.metrics);
    const auto metricsFailed = [&](int error) {
        printError(QString("Cannot save file \"%1\". %2")
                   .arg(QDir::toNativeSeparators(metricsPath),
                        QString::fromStdString(FileBeside::reason(error))));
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
    StepProgress progress(progressOut, options.steps);
    long long done = 0, agentSteps = 0;
    // A stop that comes during a long step ends it where it stands; a short step is let
    // finish, so that a run of the usual sizes still ends with its last step whole.
    QElapsedTimer stepClock;
    world.cutStepShort = [&stepClock] { return stopSignalReceived() && stepClock.elapsed() >= 300; };
    // The sound to the end of each frame first: what the timers strike then begins with the next.
    run.onFrame = [&sound](long long frames) {
        if (sound)
            sound->soundUntil(frames);
    };
    // Stopped early, the run still finishes its video and writes what was asked for.
    for (; done < options.steps && !stopSignalReceived(); ++done) {
        stepClock.start();
        if (!run.advance())
            break;
        agentSteps += world.population;
        progress.update(done + 1, agentSteps);
    }
    progress.finish(done);
    if (options.measureEvery == 0 && done == options.steps)
        screen.measure();
    if (screen.trajectories) {
        screen.trajectories = nullptr;
        std::string reason;
        if (!trajectories.finish(!options.atomic || done == options.steps, reason))
            trajectoriesFailed(reason);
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
    world.cutStepShort = nullptr;
    // A picture or an agent file of a world halfway through a step would show no step.
    if (world.stepCutShort && (!options.picture.empty() || !options.saveAgents.empty())) {
        printError(QString("the stop came in the middle of step %1: %2 not written")
                       .arg(done + 1)
                       .arg(!options.picture.empty() && !options.saveAgents.empty() ? "the picture and the agent file are"
                            : !options.picture.empty()                             ? "the picture is"
                                                                                   : "the agent file is"));
        failed = true;
    } else if (!options.picture.empty()) {
        const QString path = QString::fromStdString(options.picture);
        form.dialogs.savePicture = [&](const QString&, const QString&) { return std::optional(path); };
        form.ButtonSaveImageClick();
    }
    if (!options.saveAgents.empty() && !world.stepCutShort) {
        const QString path = QString::fromStdString(options.saveAgents);
        form.dialogs.saveFile = [&](const QString&, const QString&, const QString&) { return std::optional(path); };
        form.ButtonSavePopulationClick();
    }
    if (!options.saveScene.empty()) {
        const QString path = QString::fromStdString(options.saveScene);
        QString reason;
        if (!run.saveScene(path, reason)) {
            printError(QString("Cannot save file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
            failed = true;
        }
    }
    // Last of all, as its file marks an experiment's run as done: an atomic file is written
    // only when the run went to its end and every other output is whole.
    if (screen.metrics) {
        screen.metrics = nullptr;
        if (const int error =
                metricsFile.finish(screen.metricsError, !options.atomic || (done == options.steps && !failed)))
            metricsFailed(error);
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
