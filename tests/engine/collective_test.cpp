/*
 * Checks the operations that act on the whole flock at once: choosing whom each agent follows,
 * colouring by index, and resetting velocities and positions. Apart from the colour check, a test
 * builds its own world, calls the operation and reads the agent slots back. Slots beyond the
 * population count too: the target patterns and the lane must leave them alone, while the velocity
 * resets must reach them.
 */
#include "engine/collective.h"
#include "render/screen.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// `population` must leave a slot free in `agents`, since the one after the last live agent is
// written as the marker.
std::unique_ptr<World> worldOf(int population)
{
    auto w = makeWorld(400, 300);
    for (int i = 0; i < population; ++i)
        place(*w, i, 10 + i, 20, 1, 0);
    // A slot beyond the population marks what the live-only operations must not touch.
    w->agents[population].target = 77;
    return w;
}

TEST(Targets, NextFormsARingOverTheLiveAgents)
{
    auto w = worldOf(3);
    followNext(*w);
    EXPECT_EQ(w->agents[0].target, 1);
    EXPECT_EQ(w->agents[1].target, 2);
    EXPECT_EQ(w->agents[2].target, 0);
    EXPECT_EQ(w->agents[3].target, 77);
}

TEST(Targets, HierarchyIsATernaryTreeUnderARandomRoot)
{
    auto w = worldOf(10);
    followHierarchy(*w);
    // The parent of agent i is (i - 1) / 3, rounded down: 4 gives 1 and 9 gives 2. The root's
    // entry is a filler, as its target is random.
    const int parents[10] = {-1, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(w->agents[i].target, parents[i]) << i;
    EXPECT_GE(w->agents[0].target, 0);
    EXPECT_LT(w->agents[0].target, 10);
    EXPECT_EQ(w->agents[10].target, 77);

    // The root's pick is random over the whole population.
    bool rootMoved = false;
    for (unsigned seed = 1; seed < 20 && !rootMoved; ++seed) {
        w->rng.seed(seed);
        followHierarchy(*w);
        // The other agents' parents are 0 to 2, so a higher target can only come from a pick over
        // the whole population.
        rootMoved = w->agents[0].target > 2;
    }
    EXPECT_TRUE(rootMoved);
}

TEST(Targets, RandomPatternsSpanTheirWholeRange)
{
    struct Case {
        const char* name;
        void (*assign)(World&);
        int range;
    };
    const Case cases[] = {{"Rand", followRandom, 300}, {"3", followThree, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = worldOf(300);
        c.assign(*w);
        int lowest = 1000, highest = -1;
        for (int i = 0; i < 300; ++i) {
            lowest = std::min(lowest, w->agents[i].target);
            highest = std::max(highest, w->agents[i].target);
        }
        // 300 draws leave a tenth of the range at either end empty with odds of 1 in 10^13.
        EXPECT_GE(lowest, 0);
        // For a range of 300 the lowest target may be at most 30 and the highest at least 269. For
        // 3 the tenth rounds down to 0, so both 0 and 2 must turn up.
        EXPECT_LE(lowest, c.range / 10);
        EXPECT_GE(highest, c.range - 1 - c.range / 10);
        EXPECT_LT(highest, c.range);
        EXPECT_EQ(w->agents[300].target, 77);
    }
}

TEST(Colours, CmygCyclesByIndex)
{
    // The cycle has four colours, so index 4 is back at the first.
    const Colour expected[5] = {0xFFFF00, 0xFF00FF, 0x00FFFF, 0x808080, 0xFFFF00};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cmygColour(i), expected[i]) << i;
}

TEST(Resets, EqualizeVelocityGivesEveryMovingSlotTheLaunchSpeed)
{
    auto w = makeWorld(400, 300);
    w->population = 300;
    w->launchSpeed = 1.5L;
    // Speed 5 in the plane, scaled to 1.5, gives (0.9, 1.2); dz takes no part.
    w->agents[0].dx = 3, w->agents[0].dy = 4, w->agents[0].dz = 0.25L;
    w->agents[1].dx = 0, w->agents[1].dy = 0;
    w->agents[900].dx = -0.6L, w->agents[900].dy = 0.8L;
    NullScreen screen;
    equalizeVelocity(*w, screen);
    EXPECT_NEAR(double(w->agents[0].dx), 0.9, 1e-15);
    EXPECT_NEAR(double(w->agents[0].dy), 1.2, 1e-15);
    EXPECT_EQ(w->agents[0].dz, 0.25L);
    EXPECT_EQ(w->agents[1].dx, 0);
    EXPECT_EQ(w->agents[1].dy, 0);
    EXPECT_NEAR(double(w->agents[900].dx), -0.9, 1e-15) << "all slots, not only the live ones";
    EXPECT_NEAR(double(w->agents[900].dy), 1.2, 1e-15);
}

TEST(Resets, RightLaneLinesTheLiveAgentsUpOnTheMiddleRow)
{
    auto w = makeWorld(400, 1080);
    Agent& a = place(*w, 0, 100, 40, -2, 1);
    a.z = 33, a.dz = 0.5L;
    Agent& b = place(*w, 1, 200, 700, 0.5L, -3);
    w->agents[2].y = 5, w->agents[2].dx = -1;
    NullScreen screen;
    formRightLane(*w, screen);
    // The sideways speed keeps its size and loses its sign, while dy is dropped rather than turned
    // into dx.
    EXPECT_EQ(a.dx, 2);
    EXPECT_EQ(a.dy, 0);
    EXPECT_EQ(a.x, 100);
    EXPECT_EQ(a.y, 540);
    EXPECT_EQ(a.prevY, 540);
    EXPECT_EQ(a.z, 33);
    EXPECT_EQ(a.dz, 0.5L);
    EXPECT_EQ(b.dx, 0.5L);
    EXPECT_EQ(b.y, 540);
    EXPECT_EQ(w->agents[2].y, 5) << "beyond the population";
    EXPECT_EQ(w->agents[2].dx, -1);
}

TEST(Resets, DirectionAndSpeedReachEverySlot)
{
    auto w = makeWorld(400, 300);
    w->population = 3;
    w->agents[0].dx = 3, w->agents[0].dy = 4;
    w->agents[999].dx = -2, w->agents[999].dy = 0;
    // Each moving slot keeps its own speed, 5 and 2 here, and takes the new heading.
    headAll(*w, 1.5708L);
    EXPECT_NEAR(double(w->agents[0].dy), 5 * std::sin(1.5708), 1e-15);
    EXPECT_NEAR(double(w->agents[999].dy), 2 * std::sin(1.5708), 1e-15);
    EXPECT_EQ(w->agents[500].dx, 0) << "a slot at rest stays at rest";
    EXPECT_EQ(w->agents[500].dy, 0);

    // Runs on the headings headAll left, which it must keep while setting the speed to 7.
    speedAll(*w, 7);
    EXPECT_NEAR(double(std::atan2(w->agents[0].dy, w->agents[0].dx)), 1.5708, 1e-15);
    EXPECT_NEAR(double(std::hypot(w->agents[0].dx, w->agents[0].dy)), 7, 1e-14);
    EXPECT_NEAR(double(w->agents[999].dy), 7 * std::sin(1.5708), 1e-14);
    EXPECT_EQ(w->agents[500].dx, 7) << "a slot at rest heads right";
    EXPECT_EQ(w->agents[500].dy, 0);
}

} // namespace
