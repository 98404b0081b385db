#include "app/headless_simulation.h"

#include "app/headless.h"
#include "engine/reset.h"
#include "engine/step.h"
#include "engine/worker_threads.h"
#include "files/trajectory_file.h"
#include "media/video_encoder.h"
#include "metrics/metrics_csv.h"
#include "platform/file_writing.h"

#include <QRadioButton>

#include <algorithm>
#include <cerrno>

void HeadlessScreen::presentFrame()
{
    ++frames;
    if (video && video->recording() && !video->addFrame(world.frameBitmap.image()))
        videoFailed = true;
    if (measureEvery > 0 && frames % measureEvery == 0)
        measure();
}

void HeadlessScreen::measure()
{
    if (trajectories)
        trajectories->addStep(world);
    if (metrics && !metricsError) {
        const std::string row = csvRow(sampleFlock(world), ruleCaption());
        if (std::fputs(row.c_str(), metrics) < 0)
            metricsError = errno;
    }
}

std::string HeadlessScreen::ruleCaption() const
{
    return form.RadioGroupRules->button(world.ruleIndex)->text().toStdString();
}

namespace {

/// The field of `options`, once a run kept to one core has said so: the window's bitmap
/// and encoder take their threads as they are made.
QRect fieldOf(const Options& options)
{
    if (options.oneCore) {
        Bitmap::drawOnCallersThread();
        VideoEncoder::encodeOnOneThread();
    }
    return QRect(0, 0, options.fieldWidth, options.fieldHeight);
}

} // namespace

HeadlessSimulation::HeadlessSimulation(const Options& options, unsigned seed, bool drawn)
    : form(fieldOf(options), seed, drawn), world(form.world), screen(form), clock(options.framesPerSecond),
      options_(options), drawn_(drawn)
{
    openHeadlessRanges(form);
    if (options.flat)
        flatten(world);
    form.videoFramesPerSecond = options.framesPerSecond;
    // Every timer keeps the run's time, so that the same command line gives the same film.
    for (Timer* t : form.timers())
        t->runOn(clock);
    form.runLoopHeld = true;
}

int HeadlessSimulation::start(std::string& error, bool& inFile)
{
    if (!applyScene(form, options_, error, &inFile))
        return 2;
    takeThreads();
    if (!options_.openAgents.empty()) {
        const QString path = QString::fromStdString(options_.openAgents);
        bool failed = false;
        const auto tell = form.dialogs.showError;
        form.dialogs.showError = [&](const QString& message) {
            if (tell)
                tell(message);
            failed = true;
        };
        form.dialogs.openFile = [path](const QString&, const QString&, const QString&) { return std::optional(path); };
        form.ButtonOpenPopulationClick();
        form.dialogs.showError = tell;
        if (failed)
            return 1;
    }
    return 0;
}

bool HeadlessSimulation::change(const std::vector<SceneSetting>& settings, std::string& error)
{
    // A control's new value replaces what was given for it before: a colour mode given
    // now takes the place of an earlier stereo, as the panel has one group for both.
    Options merged = options_;
    merged.scene.clear();
    for (const SceneSetting& s : options_.scene)
        if (std::none_of(settings.begin(), settings.end(),
                         [&](const SceneSetting& now) { return sameControl(s.name, now.name); }))
            merged.scene.push_back(s);
    merged.scene.insert(merged.scene.end(), settings.begin(), settings.end());
    if (const std::optional<SettingConflict> conflict = runConflict(mergedSettings(merged), drawn_)) {
        error = "--" + conflict->key + " " + conflict->what;
        return false;
    }
    SettingMistake mistake;
    if (!form.applySceneSettings(settings, mistake)) {
        error = "--" + mistake.key + " " + mistake.what;
        return false;
    }
    options_.scene = merged.scene;
    takeThreads();
    return true;
}

void HeadlessSimulation::takeThreads()
{
    if (world.model == FlockModel::vicsek)
        world.threads = options_.oneCore ? 1 : options_.threads > 0 ? options_.threads : machineThreads();
}

bool HeadlessSimulation::advance()
{
    const long long framesBefore = screen.frames;
    step(world, screen);
    // The outputs hold the steps before it: the world is between two steps.
    if (world.stepCutShort)
        return false;
    // Between steps, as the desktop's message loop runs the timers.
    if (screen.frames != framesBefore) {
        if (onFrame)
            onFrame(screen.frames);
        clock.advanceFrame();
    }
    return true;
}

bool HeadlessSimulation::saveScene(const QString& path, QString& reason) const
{
    return writeWholeFile(path, QByteArray::fromStdString(sceneText(form.sceneSettings())), reason);
}
