#pragma once

/// What the simulation asks of the window it runs in. The window implements it;
/// tests replace it with a recorder.
struct Screen {
    /// Frame to the display, measure lines on top.
    virtual void presentFrame() = 0;
    /// Frame to the display, nothing on top.
    virtual void copyFrame() = 0;
    /// The display shows the window's black background until the next copy.
    virtual void blankDisplay() = 0;
    virtual void showCounters(int iteration, int evolvedAgents) = 0;
    virtual void raiseObstacles() = 0;
    virtual void processMessages() = 0;
    virtual void sleepMs(int ms) = 0;
    virtual ~Screen() = default;
};

/// A screen that shows nothing: for headless runs and benchmarks.
struct NullScreen : Screen {
    void presentFrame() override {}
    void copyFrame() override {}
    void blankDisplay() override {}
    void showCounters(int, int) override {}
    void raiseObstacles() override {}
    void processMessages() override {}
    void sleepMs(int) override {}
};
