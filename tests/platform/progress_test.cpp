/*
 * Pins the exact texts Progress gives for a rate and for the time left.
 */
#include "platform/progress.h"

#include <gtest/gtest.h>

// At 20 steps in 153.9 s each takes 7.695 s, shown as 7.7; exactly one a second already counts as
// fast.
TEST(Progress, ASlowRateIsGivenInSecondsEachAndAFastOneEachSecond)
{
    const struct {
        long long count;
        double seconds;
        int decimals;
        const char* shown;
    } cases[] = {
        {20, 153.9, 0, "7.7 s/step"},
        {1, 1.5, 0, "1.5 s/step"},
        {2, 2.0, 0, "1 steps/s"},
        {600, 2.0, 0, "300 steps/s"},
        {7, 2.0, 2, "3.50 steps/s"},
        // Nothing done yet: no seconds each to divide.
        {0, 5.0, 0, "0 steps/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Progress::rateText(c.count, c.seconds, "step", "steps", c.decimals), c.shown)
            << c.count << " in " << c.seconds << " s";
}

TEST(Progress, TheTimeLeftIsSaidOnlyOnceOneIsDone)
{
    EXPECT_EQ(Progress::timeLeft(0, 10, 30.0), "");
    // One took 30 s, so the other nine need 270 s.
    EXPECT_EQ(Progress::timeLeft(1, 10, 30.0), "4:30 left");
    EXPECT_EQ(Progress::timeLeft(10, 10, 30.0), "0:00 left");
}
