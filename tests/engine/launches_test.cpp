/*
 * Checks where the asteroid launches put the agents and how an orbit show is planned. The launch
 * tests share a fixture world with three placed agents; each launches from it and reads the
 * agents, the colour clock or the frame bitmap back. The planning test needs no world: it feeds
 * planOrbitShow scripted random draws and compares the plan with a table, so the order and ranges
 * of the draws are pinned down too.
 */
#include "engine/launches.h"
#include "render/screen.h"
#include "render/glyphs.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

struct Launch : testing::Test {
    // Field centre (500, 450); Mars and Jupiter put somewhere off their start places.
    std::unique_ptr<World> w = makeWorld(1000, 900);
    NullScreen screen;

    void SetUp() override
    {
        w->solarBodies[1].x = 600, w->solarBodies[1].y = 380;
        w->solarBodies[2].x = 250, w->solarBodies[2].y = 700;
        w->launchSpeed = 1.5L;
        w->iteration = 1000;
        for (int i = 0; i < 3; ++i) {
            Agent& a = place(*w, i, 50 + 30 * i, 60, 0.3L, -0.2L);
            // A launch that reset depth, colour or target would show against these values; the
            // targets come out as 2, 1 and 0.
            a.z = 17, a.dz = 0.125L, a.colour = 0x123456, a.target = 2 - i;
        }
    }
};

TEST_F(Launch, PlanetsSendARingOutwardsEvenlySpread)
{
    struct Case {
        LaunchSite site;
        int body;
        long double ring;
    };
    for (const Case& c : {Case{LaunchSite::Mars, 1, 10}, Case{LaunchSite::Jupiter, 2, 20}}) {
        SCOPED_TRACE(c.body);
        // The launch from the first site has already moved the agents, so the fixture is set back
        // by hand for the second.
        SetUp();
        launchAsteroids(*w, screen, c.site);
        const Agent& body = w->solarBodies[c.body];
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Agent& a = w->agents[i];
            // Three agents share 360 degrees. Agent 1 from Mars at (600, 380) stands at 120
            // degrees on a ring of 10, so at about (595, 388.66), moving by about (-3, 5.2).
            const double degrees = 120.0 * i;
            const double rad = degrees * std::numbers::pi / 180;
            EXPECT_NEAR(double(a.x - body.x), c.ring * std::cos(rad), 1e-12);
            EXPECT_NEAR(double(a.y - body.y), c.ring * std::sin(rad), 1e-12);
            EXPECT_NEAR(double(a.dx), 6 * std::cos(rad), 1e-12);
            EXPECT_NEAR(double(a.dy), 6 * std::sin(rad), 1e-12);
            EXPECT_EQ(a.prevX, a.x);
            EXPECT_EQ(a.prevY, a.y);
            EXPECT_EQ(a.z, 17);
            EXPECT_EQ(a.dz, 0.125L);
            EXPECT_EQ(a.colour, 0x123456u);
            EXPECT_EQ(a.target, 2 - i);
        }
        EXPECT_EQ(w->agents[0].y, body.y) << "agent 0 starts straight to the right";
        EXPECT_EQ(w->colourClock, 1000 / 3 + 400);
    }
}

TEST_F(Launch, RadiusPutsALineBelowTheCentreMovingLeft)
{
    // The population sets the spacing: agent i sits 50 + i / 300 * 450 below the centre at y =
    // 450, so agent 150 lands on 725 and agent 299 on 948.5.
    w->population = 300;
    launchAsteroidsFromRadius(*w, screen);
    const Agent& first = w->agents[0];
    EXPECT_EQ(first.x, 500);
    EXPECT_EQ(first.y, 500);
    EXPECT_EQ(first.dx, -1.5L);
    EXPECT_EQ(first.dy, 0);
    const Agent& mid = w->agents[150];
    EXPECT_EQ(mid.x, 500);
    EXPECT_EQ(mid.y, 450 + 50 + 225);
    EXPECT_EQ(mid.prevY, mid.y);
    EXPECT_GT(w->agents[299].y, 900) << "the last ones lie below the field";
    EXPECT_EQ(w->colourClock, 1000 / 300 + 400);
}

TEST_F(Launch, TheFrameIsRedrawnBeforeTheAgentsMove)
{
    for (int i = 0; i < 3; ++i)
        drawAgentGlyph(*w, w->agents[i]);
    w->frameBitmap.canvas().brushColour = 0xFFFFFF;
    w->frameBitmap.canvas().rectangle(900, 800, 910, 810); // a stray mark the redraw clears
    launchAsteroidsFromMars(*w, screen);
    // The cleared mark shows that the bitmap was wiped, so the glyph found next at (50, 60) comes
    // from the redraw and not from the drawing before the launch.
    EXPECT_EQ(w->frameBitmap.pixel(905, 805), 0u);
    EXPECT_NE(w->frameBitmap.pixel(50, 60), 0u) << "agent 0 drawn where it stood";
    EXPECT_EQ(w->frameBitmap.pixel(int(w->agents[0].x), int(w->agents[0].y)), 0u)
        << "and not yet where it was launched";
}

/// Answers the show's draws from a script and checks each range asked for.
struct Script {
    std::vector<std::pair<int, int>> draws; // range, answer
    size_t next = 0;
    int operator()(int n)
    {
        EXPECT_LT(next, draws.size()) << "one draw too many";
        // EXPECT_LT does not end the test, so this return keeps an extra draw from reading past
        // the end of the script.
        if (next >= draws.size())
            return 0;
        EXPECT_EQ(n, draws[next].first) << "draw " << next;
        return draws[next++].second;
    }
};

TEST(OrbitShow, EachScenarioPicksItsSiteVelocityAndRule)
{
    using S = LaunchSite;
    struct Case {
        // In order: the scenario out of 4, the colour out of 8, the site out of 3. Scenario 0 then
        // draws the independence as 500 + 100 * answer, but after site 2 it first draws the orbit
        // rule as 18 + answer.
        std::vector<std::pair<int, int>> draws;
        int colourItem;
        bool seekFirst, seekLaunches;
        int independence;
        S site;
        int velocity, rule;
    };
    const Case cases[] = {
        {{{4, 0}, {8, 0}, {3, 0}, {4, 2}}, 1, true, true, 700, S::Mars, 1500, 6},
        {{{4, 0}, {8, 7}, {3, 1}, {4, 0}}, 13, true, true, 500, S::Jupiter, 1500, 6},
        // The seek scenario cannot launch from the radius: it hands over to an orbit.
        {{{4, 0}, {8, 4}, {3, 2}, {3, 0}, {4, 3}}, 7, true, false, 800, S::Radius, 1400, 18},
        {{{4, 0}, {8, 5}, {3, 2}, {3, 1}, {4, 1}}, 8, true, false, 600, S::Radius, 400, 19},
        {{{4, 0}, {8, 6}, {3, 2}, {3, 2}, {4, 0}}, 12, true, false, 500, S::Radius, 1600, 20},
        {{{4, 1}, {8, 1}, {3, 0}}, 2, false, false, 0, S::Mars, 400, 18},
        {{{4, 1}, {8, 2}, {3, 1}}, 3, false, false, 0, S::Jupiter, 900, 18},
        {{{4, 1}, {8, 3}, {3, 2}}, 4, false, false, 0, S::Radius, 1400, 18},
        {{{4, 2}, {8, 0}, {3, 0}}, 1, false, false, 0, S::Mars, 500, 19},
        {{{4, 2}, {8, 0}, {3, 1}}, 1, false, false, 0, S::Jupiter, 1400, 19},
        {{{4, 2}, {8, 0}, {3, 2}}, 1, false, false, 0, S::Radius, 400, 19},
        {{{4, 3}, {8, 0}, {3, 0}}, 1, false, false, 0, S::Mars, 1600, 20},
        {{{4, 3}, {8, 0}, {3, 1}}, 1, false, false, 0, S::Jupiter, 1600, 20},
        {{{4, 3}, {8, 0}, {3, 2}}, 1, false, false, 0, S::Radius, 1600, 20},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        Script script{c.draws};
        // std::ref passes this very script, so that next counts the draws here and not in a copy.
        const OrbitShow show = planOrbitShow(std::ref(script));
        EXPECT_EQ(script.next, c.draws.size()) << "every scripted draw is made";
        EXPECT_EQ(show.colourItem, c.colourItem);
        EXPECT_EQ(show.seekFirst, c.seekFirst);
        EXPECT_EQ(show.seekLaunches, c.seekLaunches);
        if (c.seekFirst) {
            EXPECT_EQ(show.independence, c.independence);
        }
        EXPECT_EQ(show.site, c.site);
        EXPECT_EQ(show.velocity, c.velocity);
        EXPECT_EQ(show.rule, c.rule);
    }
}

} // namespace
