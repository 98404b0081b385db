/*
 * Checks the smallest bounds of random: 0 and 1 give 0, 2 gives 0 or 1.
 */
#include "app/reset.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

TEST(Random, ZeroAndOneGiveZero)
{
    auto w = makeWorld();
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(random(*w, 0), 0);
        EXPECT_EQ(random(*w, 1), 0);
        const int r = random(*w, 2);
        EXPECT_TRUE(r == 0 || r == 1);
    }
}
