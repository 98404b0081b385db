#include "platform/controls.h"
#include "platform/run_clock.h"

#include <gtest/gtest.h>

#include <string>

TEST(RunClock, ATimerShorterThanAFrameTicksOncePerFrame)
{
    RunClock clock(1);
    Timer fast(200);
    int ticks = 0;
    fast.onTimer = [&] { ++ticks; };
    fast.setEnabled(true);
    fast.runOn(clock);
    for (int i = 0; i < 5; ++i)
        clock.advanceFrame();
    EXPECT_EQ(ticks, 5) << "missed ticks are not queued up";
    EXPECT_EQ(clock.elapsedMs(), 5000);
}

TEST(RunClock, AHandlerThatStopsOrRestartsAnotherTimerIsHeardInTheSameFrame)
{
    RunClock clock(10);
    Timer first(300), second(300), third(300), late(350);
    std::string order;
    first.onTimer = [&] {
        if (order.empty()) {
            second.setEnabled(false);
            third.setInterval(300);
        }
        order += 'a';
    };
    second.onTimer = [&] { order += 'b'; };
    third.onTimer = [&] { order += 'c'; };
    late.onTimer = [&] { order += 'd'; };
    // Started first, due last: the time a tick falls due orders a frame, not the start.
    for (Timer* t : {&late, &first, &second, &third}) {
        t->runOn(clock);
        t->setEnabled(true);
    }
    for (int i = 0; i < 3; ++i)
        clock.advanceFrame();
    EXPECT_EQ(order, "a") << "the stopped one and the restarted one wait";
    clock.advanceFrame();
    EXPECT_EQ(order, "ad");
    EXPECT_EQ(third.remainingMs(), 200);
    EXPECT_EQ(second.remainingMs(), -1);
    for (int i = 0; i < 2; ++i)
        clock.advanceFrame();
    EXPECT_EQ(order, "adac") << "tied, in the order started";
    EXPECT_FALSE(second.enabled());
}

TEST(RunClock, ATimerThatOutlivesItsClockGoesBackToTheWallClockAtItsLastInterval)
{
    Timer timer(200);
    {
        RunClock clock(10);
        timer.runOn(clock);
        timer.setInterval(30);
    }
    EXPECT_FALSE(timer.enabled());
    timer.setEnabled(true);
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.interval(), 30);
    // Due in 30 ms, not the 200 it had before the clock. Qt rounds a wall-clock timer's
    // due time by a millisecond or two, and a busy machine only brings it nearer, so the
    // bound keeps well clear of both.
    EXPECT_LT(timer.remainingMs(), 100);
    EXPECT_GE(timer.remainingMs(), 0);
}
