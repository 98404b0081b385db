#include "engine/orbits.h"
#include "engine/rules.h"
#include "render/screen.h"
#include "engine/step.h"
#include "render/colour_scales.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Orbit : testing::Test {
    // The suns sit at (500, 450), (400, 450) and (600, 450).
    std::unique_ptr<World> w = makeWorld(1000, 900);

    Agent& turn(int rule, long double x, long double y, long double dx = 0, long double dy = 0)
    {
        Agent& a = place(*w, 0, x, y, dx, dy);
        w->ruleIndex = rule;
        w->currentAgent = 0;
        applyRule(*w);
        return a;
    }
};

TEST_F(Orbit, OneSunPullsByInverseSquare)
{
    w->gravitation = 1000;
    Agent& a = turn(18, 600, 450);
    EXPECT_DOUBLE_EQ(double(a.dx), -0.1);
    EXPECT_EQ(a.dy, 0);
    EXPECT_EQ(a.x, 600); // the move adds the velocity, not the rule

    // Twice as far, a quarter of the pull, added to the velocity it had.
    Agent& b = turn(18, 500, 250, 0.5L, 0);
    EXPECT_DOUBLE_EQ(double(b.dx), 0.5);
    EXPECT_DOUBLE_EQ(double(b.dy), 0.025);
}

TEST_F(Orbit, TwoSunsCancelHalfway)
{
    w->gravitation = 1000;
    Agent& a = turn(19, 500, 450);
    EXPECT_EQ(a.dx, 0);
    EXPECT_EQ(a.dy, 0);
    // Right of both: both pull left, the nearer one harder.
    Agent& b = turn(19, 700, 450);
    EXPECT_DOUBLE_EQ(double(b.dx), -(1000.0 / 300 / 300 + 1000.0 / 100 / 100));
}

TEST_F(Orbit, PlanetsWeighByRule)
{
    w->gravitation = 1000;
    // With the planets left out, the Sun alone: 1000 / 200^2 towards it.
    const double sunOnly = 1000.0 / (200.0 * 200.0);
    const Agent heavy = turn(20, 500, 250);
    const Agent light = turn(21, 500, 250);
    EXPECT_NEAR(double(light.dy), sunOnly, sunOnly * 1e-4);
    EXPECT_GT(std::abs(double(heavy.dy) - sunOnly), sunOnly * 1e-2);
    EXPECT_NE(heavy.dx, 0); // Mars and Jupiter sit to the right at n = 0
}

TEST_F(Orbit, NoGravitationUntilTheSliderMoves)
{
    Agent& a = turn(18, 600, 450, 0.5L, -0.25L);
    EXPECT_EQ(a.dx, 0.5L);
    EXPECT_EQ(a.dy, -0.25L);
}

TEST_F(Orbit, ABodyAtZeroOrUnmeasurableDistanceIsLeftOut)
{
    w->gravitation = 1000;
    Agent& a = turn(18, 500, 450, 0.5L, 0.25L);
    EXPECT_EQ(a.dx, 0.5L);
    EXPECT_EQ(a.dy, 0.25L);

    // On the left sun: only the right one pulls.
    Agent& b = turn(19, 400, 450);
    EXPECT_DOUBLE_EQ(double(b.dx), 1000.0 / 200 / 200);

    // So near that the cube of the distance underflows a double.
    w->sun.x = 0;
    w->sun.y = 0;
    Agent& c = turn(18, 1e-110L, 0, 1, 0);
    EXPECT_EQ(c.dx, 1);
    EXPECT_EQ(c.dy, 0);
}

TEST_F(Orbit, PlanetsCircleUnderEveryRuleAndArePlacedBeforeRules20And21)
{
    // A step under a rule that never looks at them still moves them on.
    w->iteration = 357;
    place(*w, 0, 10, 10);
    w->ruleIndex = 0;
    NullScreen screen;
    step(*w, screen);
    const Agent& sun = w->solarBodies[0];
    const Agent& mars = w->solarBodies[1];
    EXPECT_NEAR(double(mars.x - sun.x), 0, 0.01);
    EXPECT_NEAR(double(mars.y - sun.y), 0.11395 * 900, 1e-6);

    w->iteration = 0;
    placePlanets(*w);
    EXPECT_DOUBLE_EQ(double(mars.x), 500 + 0.11395 * 900);
    EXPECT_EQ(mars.y, 450);
    EXPECT_DOUBLE_EQ(double(w->solarBodies[2].x), 500 + 0.3893 * 900);

    // Rule 20 at n = 358 with the planets still where n = 0 put them pulls as a
    // world whose planets were already moved: it places them first.
    w->gravitation = 1000;
    w->iteration = 358;
    const Agent stale = turn(20, 300, 300);
    const Agent moved = turn(20, 300, 300);
    EXPECT_EQ(stale.dx, moved.dx);
    EXPECT_EQ(stale.dy, moved.dy);

    // Under another orbital rule as well.
    w->iteration = 0;
    placePlanets(*w);
    w->iteration = 499;
    w->ruleIndex = 19;
    step(*w, screen);
    EXPECT_NEAR(double(mars.y), 450 + std::sin(500 * 0.004387889425186485) * 0.11395 * 900, 1e-9);
}

TEST_F(Orbit, BodiesAreDrawnAsDiscsInTheirColours)
{
    turn(18, 10, 10);
    EXPECT_EQ(w->frameBitmap.pixel(500, 450), 0x00FFFFu);
    EXPECT_EQ(w->frameBitmap.pixel(508, 450), 0x00FFFFu);
    EXPECT_EQ(w->frameBitmap.pixel(500, 443), 0x00FFFFu);
    EXPECT_EQ(w->frameBitmap.pixel(513, 450), 0u);
    EXPECT_EQ(w->frameBitmap.pixel(509, 459), 0u); // a disc, not a square

    turn(19, 10, 10);
    EXPECT_EQ(w->frameBitmap.pixel(400, 450), 0x00FFFFu);
    EXPECT_EQ(w->frameBitmap.pixel(600, 450), 0x00FFFFu);

    w->iteration = 100;
    w->colourRange = 3000;
    turn(21, 10, 10);
    const Agent& mars = w->solarBodies[1];
    const Agent& jupiter = w->solarBodies[2];
    const Colour marsColour = spectrumColour(100, 3000, 5);
    const Colour jupiterColour = spectrumColour(100, 3000 * 2.7f, 2);
    EXPECT_EQ(w->frameBitmap.pixel(truncToInt(mars.x), truncToInt(mars.y)), marsColour);
    EXPECT_EQ(w->frameBitmap.pixel(truncToInt(jupiter.x), truncToInt(jupiter.y)), jupiterColour);
    EXPECT_EQ(w->frameBitmap.pixel(truncToInt(mars.x) + 4, truncToInt(mars.y)), 0u);
}

} // namespace
