#pragma once

#include <vector>

class Timer;

/// A run's own time, which moves on by whole frames of 1/fps second however long a frame
/// took to make: a headless run or a recording keeps it, so the same command line gives
/// the same film. Timers put on it tick as it moves on.
class RunClock {
public:
    explicit RunClock(int framesPerSecond);
    ~RunClock();
    RunClock(const RunClock&) = delete;
    RunClock& operator=(const RunClock&) = delete;

    int framesPerSecond() const { return framesPerSecond_; }
    long long frames() const { return now_ / 1000; }
    /// Milliseconds since the clock began, rounded down.
    long long elapsedMs() const { return now_ / framesPerSecond_; }

    /// Moves on one frame, then runs the handler of every enabled timer whose tick fell
    /// due, once, earliest first and ties in the order they were started, as a busy
    /// message loop would: a timer never ticks twice in a frame to catch up.
    void advanceFrame();

private:
    friend class Timer;
    /// The timer's interval begins now.
    void start(Timer& timer);
    void forget(Timer& timer);
    int msUntil(long long due) const;

    int framesPerSecond_;
    /// In milliseconds times frames per second, so that every frame and every
    /// millisecond is a whole number of units.
    long long now_ = 0;
    std::vector<Timer*> timers_;
    unsigned long long starts_ = 0;
};
