/*
 * Checks the queries an agent makes about those around it and the turn it takes from the answers.
 * findNearest and sumNeighbours leave their results in fields shared by the whole World, and
 * steerAgent blends the summed vector with the velocity of currentAgent, so the sum has to be in
 * place before the steering. The tests therefore plant stale values in those fields and check
 * which are reset and which survive.
 */
#include "engine/neighbourhood.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

TEST(FindNearest, KeepsTheRunningBestInWholePixels)
{
    auto w = makeWorld(900, 900);
    place(*w, 0, 100, 100);
    place(*w, 1, 105.7L, 100);
    place(*w, 2, 100, 105.3L); // nearer, but not below the truncated 5
    // Index order matters: agent 1 sets the bound to 5, cut from 5.7, and 5.3 < 5 fails, while the
    // reported distance keeps its fraction.
    EXPECT_EQ(findNearest(*w, 0), 1);
    EXPECT_EQ(w->nearestAgent, 1);
    EXPECT_DOUBLE_EQ(w->nearestDistance, 5.7);

    place(*w, 3, 100, 104.9L); // below 5: it wins
    EXPECT_EQ(findNearest(*w, 0), 3);
    EXPECT_DOUBLE_EQ(w->nearestDistance, 4.9);
}

TEST(FindNearest, TiesAndSharedPlacesKeepTheEarlierIndex)
{
    auto w = makeWorld(900, 900);
    place(*w, 0, 300, 300);
    place(*w, 1, 300, 300);
    place(*w, 2, 300, 300);
    EXPECT_EQ(findNearest(*w, 2), 0);
    EXPECT_EQ(w->nearestDistance, 0);
    // Agent 0 skips itself, so the first other agent on the same spot wins.
    EXPECT_EQ(findNearest(*w, 0), 1);

    place(*w, 3, 400, 400);
    place(*w, 4, 410, 400);
    place(*w, 5, 390, 400);
    EXPECT_EQ(findNearest(*w, 3), 4);
}

TEST(FindNearest, NobodyWithinRangeLeavesThePreviousAnswer)
{
    auto w = makeWorld(900, 900);
    place(*w, 0, 0, 0);
    place(*w, 1, 20000, 0);
    place(*w, 2, 0, 40000);
    w->nearestAgent = 2; // left by an earlier query for another agent
    EXPECT_EQ(findNearest(*w, 0), 2);
    // The distance is measured to the agent that was kept, although agent 1 is nearer at 20000 and
    // still out of range.
    EXPECT_DOUBLE_EQ(w->nearestDistance, 40000);
}

TEST(FindNearest, DepthCountsOnlyInStereoMode)
{
    auto w = makeWorld(900, 900);
    place(*w, 0, 100, 100).z = 0;
    place(*w, 1, 105, 100).z = 100;
    place(*w, 2, 150, 100).z = 0;
    EXPECT_EQ(findNearest(*w, 0), 1);
    EXPECT_DOUBLE_EQ(w->nearestDistance, 5);
    w->stereoMode = true;
    // With depth, agent 1 is sqrt(5^2 + 100^2), about 100.1, away, so agent 2 at 50 takes over.
    EXPECT_EQ(findNearest(*w, 0), 2);
    EXPECT_DOUBLE_EQ(w->nearestDistance, 50);
    EXPECT_EQ(findNearest(*w, 2), 0);
}

struct CubeCase {
    int radius;
    long double ex, ey, ez;
    bool stereo;
    bool neighbour;
    friend std::ostream& operator<<(std::ostream& o, const CubeCase& c)
    {
        return o << "radius " << c.radius << " offset (" << double(c.ex) << ", " << double(c.ey) << ", "
                 << double(c.ez) << ") stereo " << c.stereo;
    }
};

class SightCube : public testing::TestWithParam<CubeCase> {};

TEST_P(SightCube, StrictOnEveryAxisIncludingDepth)
{
    const CubeCase c = GetParam();
    auto w = makeWorld(900, 900);
    w->sightRadius = c.radius;
    w->stereoMode = c.stereo;
    place(*w, 0, 400, 400, 9, 9).z = 400;
    Agent& other = place(*w, 1, 400 + c.ex, 400 + c.ey, 0.25L, -0.5L);
    other.z = 400 + c.ez;
    // A sum that failed to start from zero would show this 99 in its results.
    w->steerX = 99;
    w->neighbourCount = 99;
    sumNeighbours(*w, 0);
    EXPECT_EQ(w->neighbourCount, c.neighbour ? 1 : 0);
    EXPECT_EQ(w->steerX, c.neighbour ? 0.25 : 0);
    EXPECT_EQ(w->steerY, c.neighbour ? -0.5 : 0);
}

// An agent counts when its offset on each axis is smaller in size than the radius: 199 on all
// three passes for 200, though the straight distance is about 345. A depth of 300 fails with
// stereo off as well, unlike in findNearest.
INSTANTIATE_TEST_SUITE_P(
    Cases, SightCube,
    testing::Values(CubeCase{1, 1, 0, 0, false, false}, CubeCase{1, 0, -1, 0, false, false},
                    CubeCase{1, 0, 0, 1, false, false}, CubeCase{1, 0.99L, -0.99L, 0.99L, false, true},
                    CubeCase{200, 199, 199, 199, false, true}, // a corner of the cube, not a sphere
                    CubeCase{200, 0, 0, 300, false, false}, CubeCase{200, 0, 0, 300, true, false},
                    CubeCase{200, -200, 0, 0, true, false}));

TEST(SumNeighbours, AddsEveryNeighbourButItself)
{
    auto w = makeWorld(900, 900);
    w->sightRadius = 50;
    place(*w, 0, 100, 100, 1, 0);
    place(*w, 1, 110, 100, 0.5L, 0.25L);
    place(*w, 2, 100, 140, -2, 1);
    place(*w, 3, 100, 160, 7, 7);
    sumNeighbours(*w, 0);
    EXPECT_EQ(w->neighbourCount, 2);
    // 0.5 - 2 and 0.25 + 1. Agent 3, 60 below, is out of reach, and agent 0's own (1, 0) would
    // have made x -0.5.
    EXPECT_DOUBLE_EQ(w->steerX, -1.5);
    EXPECT_DOUBLE_EQ(w->steerY, 1.25);
}

TEST(Distances, CursorTruncatedAgentsNot)
{
    auto w = makeWorld(900, 900);
    w->cursorX = 300;
    w->cursorY = 300;
    place(*w, 0, 300, 300 - 99.6L);
    place(*w, 1, 300 + 100.4L, 300);
    place(*w, 2, 303, 304.5L);
    EXPECT_EQ(cursorDistance(*w, 0), 99);
    EXPECT_EQ(cursorDistance(*w, 1), 100);
    EXPECT_DOUBLE_EQ(agentDistance(*w, 0, 1), std::hypot(100.4, 99.6));
    w->agents[2].z = 1000; // never part of it
    EXPECT_DOUBLE_EQ(agentDistance(*w, 2, 1), std::hypot(97.4, 4.5));
}

// The steering tests use variance 0 unless they test the jitter.
struct Steer : testing::Test {
    std::unique_ptr<World> w = makeWorld(900, 900);

    // Sets the fields a query would have left and runs steerAgent once. The reference is to slot 0
    // in each call, so a second call overwrites the first result; check that one before calling
    // again.
    Agent& steer(long double dx, long double dy, double sx, double sy, int n, int independence)
    {
        Agent& a = place(*w, 0, 100, 100, dx, dy);
        w->currentAgent = 0;
        w->steerX = sx;
        w->steerY = sy;
        w->neighbourCount = n;
        w->independence = independence;
        steerAgent(*w);
        return a;
    }
};

TEST_F(Steer, WeighsOwnVelocityAgainstTheVectorAndKeepsSpeed)
{
    // Blend ((3 * 2 + 0) / 4, (0 + 8) / 4) = (1.5, 2): heading 0.927, speed stays 2.
    Agent& a = steer(2, 0, 0, 8, 1, 3);
    // The blend is 2.5 long, so keeping speed 2 scales it by 0.8.
    EXPECT_NEAR(double(a.dx), 1.2, 1e-15);
    EXPECT_NEAR(double(a.dy), 1.6, 1e-15);

    // Rule 2's case: neighbours' velocities count once each against independence.
    Agent& b = steer(1, 0, -3, 0, 3, 1); // blend (-0.5, 0)
    // The zero y part is nudged to 0.00001, which tilts the heading by 0.00001 / 0.5 = 0.00002,
    // hence the wider tolerances.
    EXPECT_NEAR(double(b.dx), -1, 1e-9);
    EXPECT_NEAR(double(b.dy), 0, 1e-4);
}

TEST_F(Steer, RestStaysAtRest)
{
    // The blend is (250, -150), but at speed 0 a new heading changes nothing.
    Agent& a = steer(0, 0, 500, -300, 1, 1);
    EXPECT_EQ(a.dx, 0);
    EXPECT_EQ(a.dy, 0);
}

TEST_F(Steer, ExactZeroPartsAreNudged)
{
    // Blend exactly (0, 0): it becomes (0.00001, 0.00001), heading pi / 4.
    Agent& a = steer(1, 0, -1, 0, 1, 1);
    EXPECT_NEAR(double(a.dx), std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(double(a.dy), std::sqrt(0.5), 1e-15);

    // Only x zero: nearly, but not exactly, straight down.
    Agent& b = steer(0, 2, 0, 0, 1, 1);
    EXPECT_GT(b.dx, 0);
    EXPECT_NEAR(double(b.dx), 2 * 0.00001 / 1, 1e-9);
    EXPECT_NEAR(double(b.dy), 2, 1e-9);
}

TEST_F(Steer, NoNeighboursKeepsHeading)
{
    // Without neighbours the blend is 300 * v / 300, so the independence cancels out.
    Agent& a = steer(-0.6L, 0.8L, 0, 0, 0, 300);
    EXPECT_NEAR(double(a.dx), -0.6, 1e-15);
    EXPECT_NEAR(double(a.dy), 0.8, 1e-15);
}

TEST_F(Steer, JitterSpansVarianceInThousandthsAndNoMore)
{
    const double base = std::atan2(0.8, 0.6);
    w->variance = 200;
    double low = 1, high = -1;
    for (int k = 0; k < 3000; ++k) {
        // The agent is placed afresh each round, so the turns do not add up.
        Agent& a = steer(0.6L, 0.8L, 0, 0, 0, 1);
        const double turn = double(headingOf(a)) - base;
        ASSERT_GE(turn, -0.1 - 1e-12);
        ASSERT_LE(turn, 0.1 + 1e-12);
        // Whole thousandths of a radian.
        ASSERT_NEAR(turn * 1000, std::round(turn * 1000), 1e-6);
        ASSERT_NEAR(double(speedOf(a)), 1, 1e-15);
        low = std::min(low, turn);
        high = std::max(high, turn);
    }
    // Both ends must turn up: -100 to 100 thousandths are 201 values, about 15 draws each in 3000
    // if evenly spread.
    EXPECT_NEAR(low, -0.1, 1e-12);
    EXPECT_NEAR(high, 0.1, 1e-12);

    w->variance = 0;
    Agent& a = steer(0.6L, 0.8L, 0, 0, 0, 1);
    EXPECT_NEAR(double(headingOf(a)), base, 1e-15);
}

TEST(WrapNext, ZeroForLiveSlotsAndTheSlotItselfBeyond)
{
    auto w = makeWorld();
    w->population = 3;
    // Pairs of argument and result. A negative argument gives the population, here 3, which is the
    // first slot past the live ones.
    const int expected[][2] = {{-1, 3}, {-7, 3}, {0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 4}};
    for (const auto& e : expected)
        EXPECT_EQ(wrapNext(*w, e[0]), e[1]) << e[0];
}

} // namespace
