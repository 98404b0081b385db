/*
 * Checks the engine's number helpers, the sizing and reset of a world, and the speed and heading
 * functions of an agent. World tests get a fresh world from makeWorld, change its state, call the
 * engine and read the public fields back. Random results are checked either by their bounds or by
 * replaying the world's generator from the same seed. The exact replay holds only while reset
 * makes the first draws from that generator and keeps their order.
 */
#include "engine/reset.h"
#include "scenes/scenes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

TEST(Random, StaysInItsRangeAndZeroGivesZero)
{
    auto w = makeWorld();
    // Both values must turn up within the 200 draws, so a generator stuck on one of them fails
    // even though it stays in range.
    bool sawOne = false, sawZero = false;
    for (int k = 0; k < 200; ++k) {
        EXPECT_EQ(random(*w, 0), 0);
        EXPECT_EQ(random(*w, 1), 0);
        const int r = random(*w, 2);
        ASSERT_TRUE(r == 0 || r == 1);
        (r ? sawOne : sawZero) = true;
        const int big = random(*w, 1000);
        EXPECT_GE(big, 0);
        EXPECT_LT(big, 1000);
    }
    EXPECT_TRUE(sawOne && sawZero);
}

TEST(NumberText, IsPlainDecimal)
{
    EXPECT_EQ(numberText(0), "0");
    EXPECT_EQ(numberText(-42), "-42");
    EXPECT_EQ(numberText(2147483647), "2147483647");
}

TEST(TruncToInt, TruncatesTowardZeroForEveryInput)
{
    EXPECT_EQ(truncToInt(12.9L), 12);
    EXPECT_EQ(truncToInt(-0.7L), 0);
    EXPECT_EQ(truncToInt(-12.9L), -12);
    // NaN becomes 0, while infinities and values beyond the int range stop at the nearest int
    // limit.
    EXPECT_EQ(truncToInt(NAN), 0);
    EXPECT_EQ(truncToInt(INFINITY), 2147483647);
    EXPECT_EQ(truncToInt(-INFINITY), -2147483647 - 1);
    EXPECT_EQ(truncToInt(1e30L), 2147483647);
    // Just below an integer by less than a double can tell: still truncated down.
    const long double below = 1 - 1.0L / (1LL << 62);
    // The sum is 4 - 2^-62, which fits a 64-bit significand but would round to 4 as a double, so
    // the argument must stay long double all the way.
    EXPECT_EQ(truncToInt(3 + below), 3);
    EXPECT_EQ(truncToInt(-3 - below), -3);
    const long double belowBig = 1 - 1.0L / (1LL << 32);
    EXPECT_EQ(truncToInt(2147483646 + belowBig), 2147483646);
    EXPECT_EQ(truncToInt(-2147483647 - belowBig), -2147483647);
}

TEST(SizeWorld, PlacesTheFieldCursorAndBodiesInIntegerArithmetic)
{
    auto w = makeWorld(1681, 1051);
    EXPECT_EQ(w->fieldWidth, 1681);
    EXPECT_EQ(w->fieldHeight, 1051);
    EXPECT_EQ(w->fieldCentreX, 840);
    EXPECT_EQ(w->fieldCentreY, 525);
    EXPECT_EQ(w->cursorX, 840);
    EXPECT_EQ(w->cursorY, 525);
    // 3362 / 5 is 672.4 and 5043 / 5 is 1008.6; both drop the fraction, so rounding to nearest
    // would fail on the right one.
    EXPECT_EQ(w->twinSunLeft.x, 672);  // (2 * 1681) / 5
    EXPECT_EQ(w->twinSunRight.x, 1008); // (3 * 1681) / 5
    EXPECT_EQ(w->frameBitmap.width(), 1681);
    EXPECT_EQ(w->frameBitmap.height(), 1051);
}

class ResetTest : public ::testing::Test {
protected:
    // The seed 7 is repeated by the replay generator in the draw-order test, so the two must
    // change together.
    std::unique_ptr<World> w = makeWorld(1680, 1050, 7);
};

TEST_F(ResetTest, DrawsInTheOrderXYZThenDyDxDzThenSex)
{
    w->population = 3;
    reset(*w);
    // Each agent takes seven draws, so agent i starts at draw 7 * i. An added, dropped or swapped
    // draw in reset shifts the values that follow. A speed draw of 750 gives (750 - 500) * 0.002 =
    // 0.5.
    std::minstd_rand replay(7);
    auto draw = [&](int n) { return int(replay() % unsigned(n)); };
    for (int i = 0; i < 3; ++i) {
        const Agent& a = w->agents[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.x, draw(1680) - 1);
        EXPECT_EQ(a.y, draw(1050) - 1);
        EXPECT_EQ(a.z, draw(1050) - 1);
        EXPECT_EQ(a.dy, (draw(1000) - 500) * 0.002L);
        EXPECT_EQ(a.dx, (draw(1000) - 500) * 0.002L);
        EXPECT_EQ(a.dz, (draw(1000) - 500) * 0.002L);
        EXPECT_EQ(a.sex, draw(2));
    }
}

TEST_F(ResetTest, TouchesOnlyLiveSlotsAndKeepsSettingsAndTargets)
{
    // With a population of 3 the live slots are 0 to 2, so this is the first one reset must leave
    // alone.
    Agent& outside = w->agents[3];
    outside.x = 12345;
    outside.colour = 0x123456;
    outside.hidden = true;
    w->agents[1].target = 2;
    w->agents[1].followedAgent = 2;
    w->agents[1].colour = 0x00FF00;
    w->agents[1].hidden = true;
    w->population = 3;
    w->colourClock = 77;
    w->iteration = 99;
    w->evolvedAgents = 5;
    w->obstacleClicks = 3;
    w->maxNeighbourCount = 9;
    w->sightRadius = 123;
    reset(*w);

    EXPECT_EQ(outside.x, 12345);
    EXPECT_EQ(outside.colour, 0x123456u);
    EXPECT_TRUE(outside.hidden);
    EXPECT_EQ(w->agents[1].target, 2);
    EXPECT_EQ(w->agents[1].followedAgent, 2);
    EXPECT_EQ(w->agents[1].colour, 0xFFFFFFu);
    EXPECT_FALSE(w->agents[1].hidden);
    EXPECT_EQ(w->colourClock, 77);
    EXPECT_EQ(w->sightRadius, 123);
    EXPECT_EQ(w->iteration, 0);
    EXPECT_EQ(w->evolvedAgents, 0);
    EXPECT_EQ(w->obstacleClicks, 0);
    EXPECT_EQ(w->maxNeighbourCount, 0);
}

TEST_F(ResetTest, ScattersOverTheWholeFieldWithSmallSpeeds)
{
    w->population = 700;
    reset(*w);
    // Starts below -1, the lowest coordinate reset can give.
    long double maxX = -2, maxY = -2;
    for (int i = 0; i < 700; ++i) {
        const Agent& a = w->agents[i];
        EXPECT_EQ(a.tag, i);
        EXPECT_GE(a.x, -1);
        EXPECT_LE(a.x, 1680 - 2);
        EXPECT_GE(a.y, -1);
        EXPECT_LE(a.y, 1050 - 2);
        EXPECT_GE(a.z, -1);
        EXPECT_LE(a.z, 1050 - 2);
        EXPECT_EQ(a.prevX, a.x);
        EXPECT_EQ(a.prevY, a.y);
        for (long double v : {a.dx, a.dy, a.dz}) {
            EXPECT_GE(v, -1.0L);
            // The largest draw is 999, and (999 - 500) * 0.002 = 0.998, so the range is not
            // symmetric.
            EXPECT_LE(v, 0.998L);
        }
        EXPECT_LE(std::sqrt(double(a.dx * a.dx + a.dy * a.dy)), std::sqrt(2.0));
        EXPECT_EQ(a.alive, 1);
        EXPECT_EQ(a.age + a.hunger + a.wealth, 0);
        EXPECT_TRUE(a.sex == 0 || a.sex == 1);
        maxX = std::max(maxX, a.x);
        maxY = std::max(maxY, a.y);
    }
    // The field is the monitor's, not a fixed square.
    EXPECT_GT(maxX, 1500);
    EXPECT_GT(maxY, 900);
}

TEST_F(ResetTest, ClearsTheFrameToBlackBeforeDrawing)
{
    Canvas& c = w->frameBitmap.canvas();
    // Green is painted first so that black corners prove reset cleared the frame, not that it was
    // still unused.
    c.brushColour = c.penColour = 0x00FF00;
    c.rectangle(0, 0, 1680, 1050);
    w->population = 3;
    reset(*w);
    EXPECT_EQ(w->frameBitmap.pixel(0, 0), 0u);
    EXPECT_EQ(w->frameBitmap.pixel(1679, 1049), 0u);
}

namespace {
constexpr double pi = std::numbers::pi;
} // namespace

TEST(SpeedAndHeading, SettersKeepTheOtherPart)
{
    Agent a;
    a.dx = 1;
    a.dy = 1;
    setSpeed(a, 0.5L);
    // The speed falls from sqrt(2) to 0.5 at 45 degrees, so each part is 0.5 / sqrt(2), about
    // 0.35355; the tolerance allows for the four-digit expected value.
    EXPECT_NEAR(double(a.dx), 0.3536, 5e-5);
    EXPECT_NEAR(double(a.dy), 0.3536, 5e-5);
    EXPECT_NEAR(double(speedOf(a)), 0.5, 1e-15);

    setHeading(a, pi);
    EXPECT_NEAR(double(a.dx), -0.5, 1e-15);
    EXPECT_NEAR(double(a.dy), 0, 1e-15);

    // An agent at rest counts as heading 0, so a new speed goes wholly into dx.
    Agent rest;
    setSpeed(rest, 2);
    EXPECT_EQ(rest.dx, 2);
    EXPECT_EQ(rest.dy, 0);
    Agent still;
    setHeading(still, 1);
    EXPECT_EQ(speedOf(still), 0);
}

TEST(SpeedAndHeading, HeadingOfFollowsScreenAngles)
{
    struct Case {
        long double dx, dy;
        double heading;
    };
    // Screen y grows downward, so moving up is -pi / 2. A plain atan2 would give pi or -pi for the
    // negative zeros in dx, but an agent at rest must read 0.
    for (const Case c : {Case{0, -1, -pi / 2}, Case{0, 1, pi / 2}, Case{-1, 0, pi}, Case{1, 1, pi / 4},
                         Case{0, 0, 0}, Case{-0.0L, 0, 0}, Case{-0.0L, -0.0L, 0}}) {
        Agent a;
        a.dx = c.dx;
        a.dy = c.dy;
        EXPECT_NEAR(double(headingOf(a)), c.heading, 1e-15) << double(c.dx) << ", " << double(c.dy);
    }
    Agent a;
    a.dx = 3;
    a.dy = 4;
    EXPECT_EQ(speedOf(a), 5);
}
