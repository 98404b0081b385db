/*
 * Runs flock rules one at a time on small hand-placed worlds and compares the outcome with values
 * worked out beforehand. The world carries both input and output: a test sets ruleIndex and
 * currentAgent, calls applyRule, then reads the steering vector, the neighbour count and the
 * agent's own fields. The steering vector outlives a call, so a rule that picks no goal leaves the
 * previous agent's vector standing, and several cases look for exactly that. The last test goes
 * through step instead, because it also looks at the pixels drawn into the frame.
 */
#include "engine/neighbourhood.h"
#include "engine/rules.h"
#include "render/screen.h"
#include "engine/step.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

namespace {

// Agent 0 at (100, 100) moving right; agent 1 is its nearest neighbour, 50 away;
// agent 2 its assigned individual, 300 away; the cursor 200 below it.
struct Scene {
    std::unique_ptr<World> w = makeWorld(900, 900);
    Scene()
    {
        place(*w, 0, 100, 100, 1, 0).target = 2;
        place(*w, 1, 130, 140, 0.5L, 0);
        place(*w, 2, 400, 100, 0, 0.5L);
        w->cursorX = 100;
        w->cursorY = 300;
        w->independence = 1;
        w->steerX = 7; // left by the previous agent
        w->steerY = 8;
    }
    // The result refers to the live agent, not to a snapshot, so anything needed from before the
    // rule must be read before calling this. Tests that change the scene do so between
    // constructing it and calling run.
    Agent& run(int rule, int i = 0)
    {
        w->ruleIndex = rule;
        w->currentAgent = i;
        applyRule(*w);
        return w->agents[i];
    }
};

struct GoalCase {
    const char* what;
    int rule;
    std::function<void(World&)> setup;
    double steerX, steerY;
    // GoogleTest prints a failing parameter through this operator, so the description shows up in
    // the report although the test's own name holds only a number.
    friend std::ostream& operator<<(std::ostream& o, const GoalCase& c) { return o << c.what; }
};

class Goals : public testing::TestWithParam<GoalCase> {};

// The steering vector a rule leaves is the displacement to its goal (or away from
// it); the blend then turns the agent at unchanged speed.
TEST_P(Goals, SteerTowardsOrAwayFromTheRightPoint)
{
    const GoalCase& c = GetParam();
    Scene s;
    c.setup(*s.w);
    // A wrong count on purpose: the 1 expected below can then only come from the rule, not from a
    // leftover.
    s.w->neighbourCount = 5;
    // Taken after the setup, which may alter the agent, and before the run, which overwrites its
    // velocity.
    const long double speed = speedOf(s.w->agents[0]);
    const Agent& a = s.run(c.rule);
    EXPECT_EQ(s.w->steerX, c.steerX);
    EXPECT_EQ(s.w->steerY, c.steerY);
    EXPECT_EQ(s.w->neighbourCount, 1);
    EXPECT_NEAR(double(speedOf(a)), double(speed), 1e-15);
    // With independence 1 the old velocity and the steering vector weigh the same. For "seek
    // cursor" the blend is ((1 + 0) / 2, (0 + 200) / 2) = (0.5, 100), almost straight down. Only
    // its direction is compared, since the length is scaled back to the old speed.
    const double turned = std::atan2(double(a.dy), double(a.dx));
    const double blend = std::atan2((0 + c.steerY) / 2, (1 + c.steerX) / 2);
    EXPECT_NEAR(turned, blend, 1e-4);
}

// A callable that does nothing, because calling an empty std::function would throw.
const auto none = [](World&) {};

// Rule 11's goals come from adding the expected vector to the agent's place: (100, 100) + (320,
// 162.5) = (420, 262.5), and the others are (420, 787.5), (1260, 262.5) and (1260, 787.5). The
// quadrants split at x = 840 and y = 525 whatever the world's size, here 900 by 900. In the last
// inverse square case the distance falls from 200 to 50, so the pull grows 16 times, from 50 to
// 800; the 200 in q is thus a fixed factor, not the distance.
INSTANTIATE_TEST_SUITE_P(
    Rules, Goals,
    testing::Values(
        GoalCase{"seek cursor", 3, none, 0, 200}, GoalCase{"flee cursor", 4, none, 0, -200},
        GoalCase{"seek target", 6, none, 300, 0},
        GoalCase{"seek cursor as agent 0", 6, [](World& w) { w.agentZeroFollowsCursor = true; }, 0, 200},
        GoalCase{"flee target", 7, none, -300, 0},
        GoalCase{"flee cursor as agent 0", 7, [](World& w) { w.agentZeroFollowsCursor = true; }, 0, -200},
        GoalCase{"seek nearest", 8, none, 30, 40}, GoalCase{"flee nearest", 9, none, -30, -40},
        GoalCase{"four points, top left", 11, none, 320, 162.5},
        GoalCase{"four points, bottom left", 11, [](World& w) { w.agents[0].y = 600; }, 320, 187.5},
        GoalCase{"four points, top right", 11, [](World& w) { w.agents[0].x = 1000; }, 260, 162.5},
        GoalCase{"four points, bottom right", 11,
                 [](World& w) {
                     w.agents[0].x = 1000;
                     w.agents[0].y = 600;
                 },
                 260, 187.5},
        GoalCase{"four points, on x = 840 keeps the old vector", 11, [](World& w) { w.agents[0].x = 840; }, 7, 8},
        GoalCase{"four points, on y = 525 keeps the old vector", 11, [](World& w) { w.agents[0].y = 525; }, 7, 8},
        GoalCase{"nearer than sight: flee", 12, none, -30, -40},
        GoalCase{"farther than sight: seek", 12, [](World& w) { w.sightRadius = 40; }, 30, 40},
        GoalCase{"exactly at sight: old vector", 12, [](World& w) { w.sightRadius = 50; }, 7, 8},
        GoalCase{"neighbour faster: flee", 14, [](World& w) { w.agents[1].dx = 1.5; }, -30, -40},
        GoalCase{"neighbour slower: seek", 14, none, 30, 40},
        GoalCase{"neighbour as fast: seek", 14, [](World& w) { w.agents[1].dy = 1; w.agents[1].dx = 0; }, 30, 40},
        GoalCase{"inside the ring: flee", 15, [](World& w) { w.sightRadius = 201; }, 0, -200},
        GoalCase{"on the ring: seek", 15, [](World& w) { w.sightRadius = 200; }, 0, 200},
        GoalCase{"truncated 99.6 < 100: flee", 15,
                 [](World& w) {
                     // The distance of 99.6 is cut to 99 before the comparison, but the steering
                     // vector keeps the fraction.
                     w.sightRadius = 100;
                     w.agents[0].y = 300 - 99.6L;
                 },
                 0, double(-99.6L)},
        GoalCase{"truncated 100.4 = 100: seek", 15,
                 [](World& w) {
                     // Cut to 100, the distance is no longer below the radius, so the agent seeks.
                     w.sightRadius = 100;
                     w.agents[0].y = 300 - 100.4L;
                 },
                 0, double(100.4L)},
        // q = 200 * 10000 / 200^2 = 50, pointing at the cursor.
        GoalCase{"inverse square", 16, none, 0, 50},
        GoalCase{"inverse square, four times nearer", 16, [](World& w) { w.agents[0].y = 250; }, 0, 800}),
    [](const testing::TestParamInfo<GoalCase>& info) { return "case" + std::to_string(info.index); });

TEST(Rule0, ChangesNothing)
{
    Scene s;
    s.w->neighbourCount = 3;
    const Agent& a = s.run(0);
    EXPECT_EQ(a.dx, 1);
    EXPECT_EQ(a.dy, 0);
    EXPECT_EQ(s.w->steerX, 7);
    EXPECT_EQ(s.w->neighbourCount, 3);
}

// An agent flung out of reach has a NaN place; whether it flees or seeks, the goal's
// displacement is a subtraction of its own, which keeps that NaN's sign where
// negating the other way's would turn it.
TEST(Rule14, KeepsTheSignOfANaNPlaceWhicheverWayItTurns)
{
    for (const bool faster : {true, false}) {
        Scene s;
        // The minus sets the NaN's sign bit. A NaN equals nothing, itself included, so the checks
        // below need isnan and signbit.
        s.w->agents[0].x = -std::numeric_limits<long double>::quiet_NaN();
        // Distances from a NaN place are NaN and compare false with everything, so a search could
        // not be relied on to find agent 1.
        s.w->nearestAgent = 1;
        if (faster)
            s.w->agents[1].dx = 1.5;
        s.run(14);
        EXPECT_TRUE(std::isnan(s.w->steerX)) << faster;
        EXPECT_TRUE(std::signbit(s.w->steerX)) << faster;
        // The y places are ordinary numbers, 140 - 100 = 40, so this shows which way the agent
        // turned.
        EXPECT_EQ(s.w->steerY, faster ? -40 : 40);
    }
}

TEST(Rule1, CopiesTheNearestVelocityExactly)
{
    Scene s;
    s.w->agents[1].dx = 0.123456789L;
    s.w->agents[1].dy = -2.5L;
    // A large variance that must leave no trace: the copied velocity is compared exactly.
    s.w->variance = 200;
    const Agent& a = s.run(1);
    EXPECT_EQ(a.dx, 0.123456789L);
    EXPECT_EQ(a.dy, -2.5L);
}

TEST(Rule2, TurnsTowardsNeighboursInSight)
{
    Scene s;
    s.w->sightRadius = 60; // agent 1 in sight, agent 2 not
    s.w->agents[1].dx = 0;
    // The sum (1, 3) has length sqrt(10), and scaling it to the old speed of 1 gives about (0.316,
    // 0.949).
    s.w->agents[1].dy = 3; // blend (1 + 0, 0 + 3) / 2
    const Agent& a = s.run(2);
    EXPECT_EQ(s.w->neighbourCount, 1);
    EXPECT_EQ(s.w->steerY, 3);
    EXPECT_NEAR(double(a.dx), 1 / std::sqrt(10.0), 1e-15);
    EXPECT_NEAR(double(a.dy), 3 / std::sqrt(10.0), 1e-15);
}

TEST(Rule5, CopiesTheNearestColourOnly)
{
    Scene s;
    s.w->agents[1].colour = 0x00AA55;
    const Agent& a = s.run(5);
    EXPECT_EQ(a.colour, 0x00AA55u);
    EXPECT_EQ(a.dx, 1);
    EXPECT_EQ(a.dy, 0);
}

// Agent 1 stands at (130, 140) and its target at (400, 100), hence (270, -40). Following the
// cursor would have given (-30, 160).
TEST(Rule6, AgentOtherThanZeroIgnoresTheCursorFlag)
{
    Scene s;
    s.w->agentZeroFollowsCursor = true;
    s.w->agents[1].target = 2;
    s.run(6, 1);
    EXPECT_EQ(s.w->steerX, 270);
    EXPECT_EQ(s.w->steerY, -40);
}

TEST(Rule6, TargetItselfKeepsHeading)
{
    Scene s;
    // The displacement to itself is zero, so the blend merely halves the velocity to (0.3, 0.4),
    // and restoring the speed brings back (0.6, 0.8).
    s.w->agents[0].target = 0;
    s.w->agents[0].dx = 0.6L;
    s.w->agents[0].dy = 0.8L;
    const Agent& a = s.run(6);
    EXPECT_NEAR(double(a.dx), 0.6, 1e-15);
    EXPECT_NEAR(double(a.dy), 0.8, 1e-15);
}

struct TrafficCase {
    // The expected speeds follow speed + (previousGap - gap) / 1000: 0.3 with a gap going from 150
    // to 100 gives 0.35. The cap of 0.5 holds unless the gap shrank, and 0.005 + 0.002 is raised
    // to the floor of 0.01.
    double speed, previousGap, gap, expectSpeed;
    friend std::ostream& operator<<(std::ostream& o, const TrafficCase& c)
    {
        return o << "speed " << c.speed << " gap " << c.previousGap << " -> " << c.gap;
    }
};

class Rule10 : public testing::TestWithParam<TrafficCase> {};

// Agent 1 follows agent 0 (wrapNext gives 0) and seeks itself, so only the gap
// changes its speed.
TEST_P(Rule10, SpeedChangesByTheGapAndIsCapped)
{
    const TrafficCase c = GetParam();
    auto w = makeWorld(900, 900);
    place(*w, 0, 100, 100, 1, 0);
    // The factors 0.6 and 0.8 form a unit vector, so the agent's speed is exactly the case's and
    // its heading is known.
    Agent& a = place(*w, 1, 100, 100 + c.gap, c.speed * 0.6, c.speed * 0.8);
    place(*w, 2, 800, 800, 1, 0);
    a.target = 1;
    a.previousFollowDistance = c.previousGap;
    w->ruleIndex = 10;
    w->currentAgent = 1;
    applyRule(*w);
    EXPECT_EQ(a.followedAgent, 0);
    EXPECT_DOUBLE_EQ(a.followDistance, c.gap);
    // The gap just measured is stored as the previous one, ready for the next step's comparison.
    EXPECT_DOUBLE_EQ(a.previousFollowDistance, c.gap);
    EXPECT_NEAR(double(speedOf(a)), c.expectSpeed, 1e-12);
    EXPECT_NEAR(double(headingOf(a)), std::atan2(0.8, 0.6), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Gaps, Rule10,
                         testing::Values(TrafficCase{0.3, 0, 100, 0.2},      // first step: slowed by the gap
                                         TrafficCase{0.8, 100, 100, 0.5},    // gap kept: capped
                                         TrafficCase{0.3, 150, 100, 0.35},   // gap shrank: faster
                                         TrafficCase{0.45, 200, 100, 0.55},  // no cap when it shrank
                                         TrafficCase{0.005, 102, 100, 0.01}, // but a floor
                                         TrafficCase{0.3, 90, 100, 0.29}));

TEST(Rule10, LastAgentMeasuresToTheSlotPastTheLiveRange)
{
    auto w = makeWorld(900, 900);
    place(*w, 0, 100, 100, 0.1L, 0);
    place(*w, 1, 200, 100, 0.1L, 0);
    place(*w, 2, 300, 100, 0.1L, 0);
    // Agent 2 reads this slot, so the agent array must reach at least one past the live agents.
    // Its distance is 140 - 100 = 40.
    w->agents[3].x = 300; // a stale slot
    w->agents[3].y = 140;
    w->ruleIndex = 10;
    for (int i = 0; i < 3; ++i) {
        w->currentAgent = i;
        applyRule(*w);
    }
    EXPECT_EQ(w->agents[0].followedAgent, 0);
    EXPECT_EQ(w->agents[0].followDistance, 0);
    EXPECT_EQ(w->agents[1].followedAgent, 0);
    EXPECT_DOUBLE_EQ(w->agents[1].followDistance, 100);
    EXPECT_EQ(w->agents[2].followedAgent, 3);
    EXPECT_DOUBLE_EQ(w->agents[2].followDistance, 40);
}

// Agent k uses the point (840 + tan(20k) * 230.4, 525 + sin(20k) * 153.6), with the angle in
// radians. Agents 0 and 1 both move slot 0, so the order of the calls matters: the second
// overwrites the first one's placing.
TEST(Rule13, EachAgentPlacesTheNextSlotOnItsFigurePointAndSeeksIt)
{
    auto w = makeWorld(900, 900);
    place(*w, 0, 100, 100, 0.6L, 0.8L);
    place(*w, 1, 200, 200, 1, 0);
    place(*w, 2, 300, 300, 1, 0);
    w->ruleIndex = 13;
    w->independence = 1;

    w->currentAgent = 0; // placed on point 0 and seeks itself
    applyRule(*w);
    EXPECT_EQ(w->agents[0].x, 840);
    EXPECT_EQ(w->agents[0].y, 525);
    EXPECT_EQ(w->steerX, 0);
    EXPECT_NEAR(double(headingOf(w->agents[0])), std::atan2(0.8, 0.6), 1e-15);

    w->currentAgent = 1;
    applyRule(*w);
    // About (1355.4, 665.2), which puts the steering vector from (200, 200) near (1155.4, 465.2).
    const double px = 840 + std::tan(20.0) * 230.4, py = 525 + std::sin(20.0) * 153.6;
    EXPECT_NEAR(double(w->agents[0].x), px, 1e-9);
    EXPECT_NEAR(double(w->agents[0].y), py, 1e-9);
    EXPECT_NEAR(w->steerX, px - 200, 1e-9);
    EXPECT_NEAR(w->steerY, py - 200, 1e-9);

    w->currentAgent = 2;
    applyRule(*w);
    EXPECT_NEAR(double(w->agents[3].x), 840 + std::tan(40.0) * 230.4, 1e-9);
    EXPECT_NEAR(double(w->agents[3].y), 525 + std::sin(40.0) * 153.6, 1e-9);
    EXPECT_NEAR(double(w->agents[0].x), px, 1e-9); // agent 0 untouched by the last one
}

// The three parts place agent 0 anew in the same slot, so the reference taken in the first part
// shows the later results too.
TEST(Rule16, OnTheCursorOrTooNearForDoublesVelocityStaysFinite)
{
    auto w = makeWorld(900, 900);
    w->ruleIndex = 16;
    w->currentAgent = 0;
    w->independence = 1;
    w->cursorX = 0;
    w->cursorY = 0;

    // Exactly on it: no direction, so the heading is kept.
    Agent& a = place(*w, 0, 0, 0, 0.6L, 0.8L);
    applyRule(*w);
    EXPECT_NEAR(double(a.dx), 0.6, 1e-15);
    EXPECT_NEAR(double(a.dy), 0.8, 1e-15);

    // So near that the pull overflows a double: it turns straight to the cursor.
    place(*w, 0, 1e-160L, 0, 0, 1);
    applyRule(*w);
    EXPECT_NEAR(double(a.dx), -1, 1e-12);
    EXPECT_NEAR(double(a.dy), 0, 1e-6);

    // Infinitely far: the pull vanishes.
    place(*w, 0, 1e300L * 1e300L, 0, 0, 1);
    // The product is 1e600, which an 80-bit long double can hold but a double, ending near
    // 1.8e308, cannot.
    applyRule(*w);
    EXPECT_TRUE(std::isfinite(double(a.dx)) && std::isfinite(double(a.dy)));
    EXPECT_NEAR(double(speedOf(a)), 1, 1e-15);
}

TEST(Rule17, SharedVelocityAndTheGrid)
{
    auto w = makeWorld(200, 100);
    w->ruleIndex = 17;
    w->spaceMode = 2;
    // The step counts on to 100, where the shared angle is expected to be 1 radian. The two agents
    // start with different velocities, so equal results show that nothing of their own is kept,
    // not even the first one's dz of 5.
    w->iteration = 99;
    place(*w, 0, 15, 90, 3, 3).dz = 5;
    place(*w, 1, 155, 90, -1, 0);
    NullScreen screen;
    step(*w, screen);
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(double(w->agents[i].dx), std::cos(1.0));
        EXPECT_EQ(w->agents[i].dy, -0.75L);
        EXPECT_DOUBLE_EQ(double(w->agents[i].dz), std::sin(1.0));
    }
    // Vertical lines stand 20 pixels apart, from x = 0 to 180, and are one pixel wide, so the
    // column beside each stays black. Row 30 is far from the agents near y = 90, and row 99 is the
    // frame's last, so the lines must reach the bottom.
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(w->frameBitmap.pixel(20 * k, 30), 0xFFFFFFu) << k;
        EXPECT_EQ(w->frameBitmap.pixel(20 * k + 1, 30), 0u) << k;
        EXPECT_EQ(w->frameBitmap.pixel(20 * k, 99), 0xFFFFFFu) << k;
    }
    EXPECT_EQ(w->frameBitmap.canvas().penWidth, 1);
}

} // namespace
