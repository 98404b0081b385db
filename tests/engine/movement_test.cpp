/*
 * Moves single agents with moveAgent and checks what each space mode does with them at the edges,
 * in depth and on the frame bitmap. A table of edge cases runs on both axes. For the evolving
 * spaces, which replace an agent that leaves, a second world with the same seed repeats the random
 * draws, so the expected values must be drawn in the same order as the engine draws them.
 */
#include "engine/movement.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// These go straight into spaceMode as the numbers 0 to 5, so changing their order would select
// other spaces.
enum { bounded, toroidal, infinite, evolveRan, evolveCW, evolveLV };

struct EdgeCase {
    int space;
    long double x, dx;
    long double expectX, expectDx;
    friend std::ostream& operator<<(std::ostream& o, const EdgeCase& c)
    {
        return o << "space " << c.space << " at " << double(c.x) << " moving " << double(c.dx);
    }
};

// Each case runs on x in a field 900 wide and on y in a field 900 high; the other
// side is 600, so a limit taken from the wrong side shows.
class EdgeCases : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCases, XAndYAgainstTheirOwnLimit)
{
    const EdgeCase c = GetParam();
    {
        auto w = makeWorld(900, 600);
        w->spaceMode = c.space;
        Agent& a = place(*w, 0, c.x, 300, c.dx, 0);
        moveAgent(*w, a);
        EXPECT_DOUBLE_EQ(double(a.x), double(c.expectX)) << "x from " << double(c.x);
        EXPECT_DOUBLE_EQ(double(a.dx), double(c.expectDx));
        EXPECT_EQ(w->evolvedAgents, 0);
    }
    {
        auto w = makeWorld(600, 900);
        w->spaceMode = c.space;
        Agent& a = place(*w, 0, 300, c.x, 0, c.dx);
        moveAgent(*w, a);
        EXPECT_DOUBLE_EQ(double(a.y), double(c.expectX)) << "y from " << double(c.x);
        EXPECT_DOUBLE_EQ(double(a.dy), double(c.expectDx));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, EdgeCases,
    testing::Values(
        // Bounded: the velocity turns once past an edge, the position stays.
        EdgeCase{bounded, 899.5L, 1, 900.5L, -1}, EdgeCase{bounded, 899, 1, 900, 1},
        EdgeCase{bounded, 0.5L, -1, -0.5L, 1}, EdgeCase{bounded, 1, -1, 0, -1},
        // Toroidal: the overshoot is dropped on re-entry.
        EdgeCase{toroidal, 899.7L, 1, 0, 1}, EdgeCase{toroidal, 0.8L, -1, 900, -1},
        EdgeCase{toroidal, 899, 1, 900, 1}, EdgeCase{toroidal, 1, -1, 0, -1},
        EdgeCase{toroidal, 895, 10, 0, 10},
        // Infinite: nothing happens at any distance.
        EdgeCase{infinite, 899.5L, 1, 900.5L, 1}, EdgeCase{infinite, -1e6L, -5, -1e6L - 5, -5},
        // Evolving spaces: exactly on the edge is still inside.
        EdgeCase{evolveRan, 899, 1, 900, 1}, EdgeCase{evolveCW, 1, -1, 0, -1},
        EdgeCase{evolveLV, 899, 1, 900, 1}));

TEST(Bounded, AgentFarOutsideOscillatesInPlace)
{
    auto w = makeWorld(900, 900);
    w->spaceMode = bounded;
    Agent& a = place(*w, 0, 930, 450, 1, 0);
    long double seen[6];
    // The first move reaches 931 and turns dx to -1; the second reaches 930, still past 900, and
    // turns it back to 1. So the agent never gets inside.
    for (long double& x : seen) {
        moveAgent(*w, a);
        x = a.x;
    }
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(double(seen[k]), k % 2 == 0 ? 931.0 : 930.0);
}

TEST(Depth, MovesAndMeetsEdgesOnlyInStereoMode)
{
    for (bool stereo : {false, true}) {
        for (int space : {bounded, toroidal}) {
            auto w = makeWorld(900, 600);
            w->spaceMode = space;
            w->stereoMode = stereo;
            Agent& a = place(*w, 0, 450, 300, 0.5L, 0);
            // Depth is limited by the field height of 600, not the width of 900: 599.5 + 1 = 600.5
            // is already past the edge.
            a.z = 599.5L;
            a.dz = 1;
            moveAgent(*w, a);
            SCOPED_TRACE(testing::Message() << "stereo " << stereo << " space " << space);
            if (!stereo) {
                EXPECT_EQ(a.z, 599.5L);
                EXPECT_EQ(a.dz, 1);
            } else if (space == bounded) {
                EXPECT_DOUBLE_EQ(double(a.z), 600.5);
                EXPECT_EQ(a.dz, -1);
            } else {
                EXPECT_EQ(a.z, 0);
            }
        }
    }
}

// A twin world with the same seed tells which numbers the replacement must have drawn.
struct Replacement : testing::Test {
    std::unique_ptr<World> w = makeWorld(900, 600, 77);
    std::unique_ptr<World> twin = makeWorld(900, 600, 77);

    Agent& leaver()
    {
        place(*w, 0, 100, 100, 0.5L, 0.5L);
        place(*w, 1, 200, 200, 0.5L, 0.5L);
        place(*w, 2, 300, 300, 0.5L, 0.5L);
        // One step takes y from 0.5 to -0.5. The fields set below are those a replacement must
        // leave alone, which expectKept checks.
        Agent& a = place(*w, 3, 450, 0.5L, 0.25L, -1); // leaves through the top
        a.z = 123;
        a.dz = 0.75L;
        a.colour = 0x123456;
        a.target = 2;
        a.tag = 42;
        a.age = 7;
        a.sex = 1;
        a.followedAgent = 2;
        twin->population = 4;
        return a;
    }

    // Call this last, after the test has made its own draws from the twin: the closing comparison
    // draws from both worlds and agrees only if both generators have advanced equally.
    void expectKept(const Agent& a)
    {
        EXPECT_EQ(w->evolvedAgents, 1);
        EXPECT_EQ(a.z, 123);
        EXPECT_EQ(a.dz, 0.75L);
        EXPECT_EQ(a.colour, 0x123456u);
        EXPECT_EQ(a.target, 2);
        EXPECT_EQ(a.tag, 42);
        EXPECT_EQ(a.age, 7);
        EXPECT_EQ(a.sex, 1);
        EXPECT_EQ(a.followedAgent, 2);
        EXPECT_EQ(a.prevX, a.x);
        EXPECT_EQ(a.prevY, a.y);
        // No draws beyond the replacement's own.
        EXPECT_EQ(random(*w, 1 << 30), random(*twin, 1 << 30));
    }
};

TEST_F(Replacement, EvolveRanScattersWithFreshVelocity)
{
    w->spaceMode = evolveRan;
    Agent& a = leaver();
    moveAgent(*w, a);
    EXPECT_EQ(a.x, random(*twin, 900) - 1);
    EXPECT_EQ(a.y, random(*twin, 600) - 1);
    // The vertical velocity is drawn before the horizontal one; swapping these two checks would
    // compare each with the other's number.
    EXPECT_EQ(a.dy, (random(*twin, 1000) - 500) * 0.005L);
    EXPECT_EQ(a.dx, (random(*twin, 1000) - 500) * 0.005L);
    expectKept(a);
}

TEST_F(Replacement, EvolveCWEntersBelowCentreMovingLeftInWholePixels)
{
    w->spaceMode = evolveCW;
    Agent& a = leaver();
    moveAgent(*w, a);
    EXPECT_EQ(a.x, 450);
    const int r = random(*twin, 4);
    // With four agents r is 0 to 3, so y is 350, 425, 500 or 575.
    EXPECT_DOUBLE_EQ(double(a.y), 300 + 50 + r / 4.0 * 300);
    EXPECT_EQ(a.dy, 0);
    // The cast cuts towards zero: a draw of 50 gives -2.25 and so -2, a draw of 950 gives 2.25 and
    // so 2. Both end up as dx = -2.
    const int t = int((random(*twin, 1000) - 500) * 0.005);
    EXPECT_EQ(a.dx, -std::abs(t));
    expectKept(a);
}

TEST_F(Replacement, EvolveLVEntersAtLaunchSpeed)
{
    w->spaceMode = evolveLV;
    w->launchSpeed = 1.5L;
    Agent& a = leaver();
    moveAgent(*w, a);
    EXPECT_EQ(a.x, 450);
    // This is the only draw here; one spent on a velocity would make expectKept fail.
    EXPECT_DOUBLE_EQ(double(a.y), 300 + 50 + random(*twin, 4) / 4.0 * 300);
    EXPECT_EQ(a.dx, -1.5L);
    EXPECT_EQ(a.dy, 0);
    expectKept(a);
}

TEST(Evolving, CWVelocitiesAreZeroOneOrTwoLeftwards)
{
    auto w = makeWorld(900, 600, 5);
    w->spaceMode = evolveCW;
    int seen[3] = {0, 0, 0};
    for (int k = 0; k < 300; ++k) {
        Agent& a = place(*w, 0, 0.5L, 300, -1, 0);
        moveAgent(*w, a);
        // This has to stop the test on failure, because the velocity is used as an index into
        // seen.
        ASSERT_TRUE(a.dx == 0 || a.dx == -1 || a.dx == -2) << double(a.dx);
        ++seen[int(-a.dx)];
        EXPECT_GE(a.y, 350);
        EXPECT_LT(a.y, 650);
    }
    EXPECT_EQ(w->evolvedAgents, 300);
    // Draws less than 200 away from 500 give 0, those from 200 to 399 away give 1, the rest 2:
    // about 120, 120 and 60 of the 300, well above the bound.
    for (int n : seen)
        EXPECT_GT(n, 30);
}

TEST(Evolving, DepthNeverTriggersAReplacementAndEveryLeaverCounts)
{
    auto w = makeWorld(900, 600);
    w->spaceMode = evolveRan;
    // Without stereo mode the depth would not move at all, and the agent at z = -50 would prove
    // nothing.
    w->stereoMode = true;
    Agent& deep = place(*w, 0, 450, 300, 0, 0);
    deep.z = -50;
    deep.dz = -1;
    Agent& left = place(*w, 1, 0.5L, 300, -1, 0);
    Agent& right = place(*w, 2, 899.5L, 300, 1, 0);
    Agent& below = place(*w, 3, 450, 599.5L, 0, 1);
    for (int i = 0; i < 4; ++i)
        moveAgent(*w, w->agents[i]);
    EXPECT_EQ(deep.x, 450);
    EXPECT_EQ(deep.z, -51);
    EXPECT_EQ(w->evolvedAgents, 3);
    for (const Agent* a : {&left, &right, &below}) {
        EXPECT_GE(a->x, -1);
        EXPECT_LE(a->x, 898);
        EXPECT_GE(a->y, -1);
        EXPECT_LE(a->y, 598);
    }
}

TEST(Move, DrawsAtTheNewPlaceThenRemembersIt)
{
    auto w = makeWorld(200, 200);
    w->colourMode = 0; // the agent's own white
    // A step of 40 pixels keeps the glyph at the new place clear of the old one, so the two pixels
    // tell them apart.
    Agent& a = place(*w, 0, 50, 100, 40, 0);
    moveAgent(*w, a);
    EXPECT_EQ(a.x, 90);
    EXPECT_EQ(a.prevX, 90);
    EXPECT_EQ(a.prevY, 100);
    EXPECT_NE(w->frameBitmap.pixel(90, 100), w->backgroundColour);
    EXPECT_EQ(w->frameBitmap.pixel(50, 100), w->backgroundColour);
}

} // namespace
