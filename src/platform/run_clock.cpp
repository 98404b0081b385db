#include "platform/run_clock.h"

#include "platform/controls.h"

#include <algorithm>

RunClock::RunClock(int framesPerSecond) : framesPerSecond_(std::max(1, framesPerSecond)) {}

RunClock::~RunClock()
{
    // Timers that outlive the clock stop rather than point at it.
    for (Timer* t : timers_) {
        t->clock_ = nullptr;
        t->clockEnabled_ = false;
    }
}

void RunClock::start(Timer& timer)
{
    timer.due_ = now_ + (long long)std::max(0, timer.interval_) * framesPerSecond_;
    timer.started_ = ++starts_;
}

void RunClock::forget(Timer& timer) { std::erase(timers_, &timer); }

int RunClock::msUntil(long long due) const
{
    return int(std::max(0LL, due - now_) / framesPerSecond_);
}

void RunClock::advanceFrame()
{
    now_ += 1000;
    std::vector<Timer*> due;
    for (Timer* t : timers_)
        if (t->clockEnabled_ && t->due_ <= now_)
            due.push_back(t);
    std::sort(due.begin(), due.end(), [](const Timer* a, const Timer* b) {
        return a->due_ != b->due_ ? a->due_ < b->due_ : a->started_ < b->started_;
    });
    for (Timer* t : due) {
        // An earlier handler of this frame may have stopped or restarted it.
        if (!t->clockEnabled_ || t->due_ > now_ || std::find(timers_.begin(), timers_.end(), t) == timers_.end())
            continue;
        const long long interval = (long long)std::max(0, t->interval_) * framesPerSecond_;
        t->due_ += interval;
        // Ticks missed while the frame took longer than the interval are dropped.
        if (t->due_ <= now_)
            t->due_ = now_ + interval;
        if (t->onTimer)
            t->onTimer();
    }
}
