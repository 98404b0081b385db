#pragma once

#include "app/command_line.h"
#include "platform/run_clock.h"
#include "render/screen.h"
#include "ui/unit1.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class TrajectoryFile;
class VideoEncoder;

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
    void presentFrame() override;
    void measure();
    std::string ruleCaption() const;
};

/// A world without a window, as a headless run has it: the window that is never shown,
/// its timers on the run's own clock, the screen that takes the presented frames. The
/// headless runner and the Python module both set up and step their flocks here, so
/// that the same settings and seed give the same run whichever of them runs it.
/// Needs the application object.
class HeadlessSimulation {
public:
    /// The window on the field of `options`, its frame with pixels only when `drawn`.
    HeadlessSimulation(const Options& options, unsigned seed, bool drawn);

    /// Sets the scene of `options` through the panel's controls, then opens its agent file.
    /// 0; 2 with `error` for a value a control refuses (`inFile`: it came from the scene
    /// file); 1 when the agent file could not be read, which the window's error display told.
    int start(std::string& error, bool& inFile);

    /// Sets `settings` through the panel's controls between two steps, as a hand would,
    /// after checking them with those given so far; false with `error` ("--key what")
    /// and nothing changed when one is refused.
    bool change(const std::vector<SceneSetting>& settings, std::string& error);

    /// One step, then the timers of the frame it presented, if it did. False when the
    /// step was cut short: the world lies between two steps no more.
    bool advance();

    /// The panel's settings as a scene file; false with `reason` when it cannot be written.
    bool saveScene(const QString& path, QString& reason) const;

    TForm1 form;
    World& world;
    HeadlessScreen screen;
    RunClock clock;
    /// Hears the frames presented so far after a step that presented one, before that
    /// frame's timers run.
    std::function<void(long long frames)> onFrame;

private:
    /// The textbook model's threads, as the options ask.
    void takeThreads();

    /// The run's options, with the scene settings given since it was built.
    Options options_;
    bool drawn_;
};
