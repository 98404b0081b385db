#include "engine/collective.h"
#include "engine/launches.h"
#include "engine/reset.h"
#include "engine/step.h"
#include "files/agent_data.h"
#include "render/screen.h"
#include "scenes/scenes.h"

#include <climits>
#include <sstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// Remembers what the step showed; `onMessages` plays the handlers that run
/// between steps.
struct RecordingScreen : Screen {
    std::vector<int> presentedAt;
    std::vector<std::pair<int, int>> counters;
    int passes = 0;
    std::vector<int> sleeps;
    std::function<void(int pass)> onMessages;
    World* world = nullptr;

    void presentFrame() override { presentedAt.push_back(world->iteration); }
    void copyFrame() override {}
    void blankDisplay() override {}
    void showCounters(int iteration, int evolved) override { counters.emplace_back(iteration, evolved); }
    void raiseObstacles() override {}
    void processMessages() override
    {
        ++passes;
        if (onMessages)
            onMessages(passes);
    }
    void sleepMs(int ms) override { sleeps.push_back(ms); }
};

class StepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = makeWorld(300, 300);
        for (int i = 0; i < 4; ++i)
            place(*w, i, 50 + 40 * i, 100, 1, 0.5);
        w->ruleIndex = 0;
        screen.world = w.get();
    }
    std::unique_ptr<World> w;
    RecordingScreen screen;
};

} // namespace

TEST_F(StepTest, PresentsAndCountsOnlyOnRenderIterations)
{
    w->renderInterval = 10;
    w->evolvedAgents = 3;
    for (int k = 0; k < 25; ++k)
        step(*w, screen);
    EXPECT_EQ(w->iteration, 25);
    EXPECT_EQ(w->colourClock, 25);
    EXPECT_EQ(screen.presentedAt, (std::vector<int>{10, 20}));
    EXPECT_EQ(screen.counters, (std::vector<std::pair<int, int>>{{10, 3}, {20, 3}}));

    w->renderInterval = 1;
    step(*w, screen);
    EXPECT_EQ(screen.presentedAt.back(), 26);
}

TEST_F(StepTest, SleepsTheDelayAfterEveryStep)
{
    step(*w, screen);
    EXPECT_TRUE(screen.sleeps.empty());
    w->stepDelayMs = 50;
    step(*w, screen);
    EXPECT_EQ(screen.sleeps, std::vector<int>{50});
}

TEST_F(StepTest, SetsTheFramePenFromThePenWidthChoice)
{
    w->penWidthItem = 3;
    step(*w, screen);
    EXPECT_EQ(w->frameBitmap.canvas().penWidth, 4);
}

TEST_F(StepTest, MaxNeighbourCountTakesTheCountLeftBeforeEachAgent)
{
    // Rule 0 sets no count, so the value left by the previous step is seen by every agent.
    w->neighbourCount = 6;
    step(*w, screen);
    EXPECT_EQ(w->maxNeighbourCount, 6);
    w->neighbourCount = 2;
    step(*w, screen);
    EXPECT_EQ(w->maxNeighbourCount, 2);
}

TEST_F(StepTest, MaxNeighbourCountSeesTheLastAgentsCountOnlyInTheNextStep)
{
    // Under rule 2 with a sight radius of 120: agent 3 sees agents 0 and 1, each of
    // them sees only agent 3, agent 2 sees nobody.
    w->ruleIndex = 2;
    w->sightRadius = 120;
    w->spaceMode = 2;
    place(*w, 0, 200, 100, 0.1L, 0);
    place(*w, 1, 400, 100, 0.1L, 0);
    place(*w, 2, 700, 100, 0.1L, 0);
    place(*w, 3, 300, 100, 0.1L, 0);
    w->neighbourCount = 0;
    step(*w, screen);
    EXPECT_EQ(w->neighbourCount, 2);
    EXPECT_EQ(w->maxNeighbourCount, 1);
    step(*w, screen);
    EXPECT_EQ(w->maxNeighbourCount, 2);
}

TEST_F(StepTest, StopDuringARunIsFollowedByExactlyOneMoreStep)
{
    screen.onMessages = [&](int pass) {
        if (pass == 5)
            w->halted = true;
    };
    runLoop(*w, screen);
    EXPECT_EQ(screen.passes, 5);
    EXPECT_EQ(w->iteration, 5);
}

TEST_F(StepTest, ARunInsideARunNestsAndOneStopEndsBoth)
{
    int inner = 0;
    screen.onMessages = [&](int pass) {
        if (pass == 2 && inner++ == 0)
            runLoop(*w, screen); // "Run" pressed while running
        if (pass == 6)
            w->halted = true;
    };
    runLoop(*w, screen);
    // Inner loop: passes 3..6, four steps; then the outer loop's second pass steps once more.
    EXPECT_EQ(w->iteration, 1 + 4 + 1);
}

TEST_F(StepTest, AResetDuringARunContinuesFromIterationOne)
{
    std::vector<int> seen;
    screen.onMessages = [&](int pass) {
        seen.push_back(w->iteration);
        if (pass == 4)
            w->iteration = 0; // what a reset does to the counter
        if (pass == 6)
            w->halted = true;
    };
    runLoop(*w, screen);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 1, 2}));
}

TEST_F(StepTest, AClosedWorldNeverStepsAgain)
{
    screen.onMessages = [&](int pass) {
        if (pass == 3)
            w->closing = true;
    };
    runLoop(*w, screen);
    EXPECT_EQ(w->iteration, 2);
    step(*w, screen);
    EXPECT_EQ(w->iteration, 2);
}

TEST(StepDrawing, ErasesTheOldGlyphBeforeDrawingTheNewOneUnlessTrailsAreOn)
{
    for (bool trails : {false, true}) {
        auto w = makeWorld(200, 200);
        w->colourMode = 0; // the agent's own white
        w->trailsEnabled = trails;
        w->spaceMode = 2;
        w->ruleIndex = 0;
        place(*w, 0, 50, 100, 40, 0);
        NullScreen screen;
        step(*w, screen);
        step(*w, screen);
        EXPECT_NE(w->frameBitmap.pixel(130, 100), w->backgroundColour) << "trails " << trails;
        EXPECT_EQ(w->frameBitmap.pixel(90, 100) != w->backgroundColour, trails) << "trails " << trails;
    }
}

TEST(ObstacleBounce, NegatesOnlyInsideTheTenPixelBands)
{
    auto w = makeWorld(900, 900);
    w->obstacles[0] = {100, 100, 200, 100, true};
    struct Case {
        const char* what;
        long double x, y;
        long double expectDx, expectDy;
    } cases[] = {
        {"3 px inside the left edge", 103, 150, -5, 2},
        {"15 px inside every edge", 115, 115, 5, 2},
        {"exactly on the left edge", 100, 150, 5, 2},
        {"exactly 10 px inside", 110, 150, 5, 2},
        {"3 px inside the right edge", 297, 150, -5, 2},
        {"3 px inside the top edge", 150, 103, 5, -2},
        {"3 px inside the bottom edge", 150, 197, 5, -2},
        {"in the top-left corner band", 104, 104, -5, -2},
        {"beside the left edge, outside", 97, 150, 5, 2},
        {"in the band's rows but above the top", 103, 99, 5, 2},
    };
    for (const Case& c : cases) {
        place(*w, 0, c.x, c.y, 5, 2);
        w->currentAgent = 0;
        bounceOffObstacles(*w);
        EXPECT_EQ(w->agents[0].dx, c.expectDx) << c.what;
        EXPECT_EQ(w->agents[0].dy, c.expectDy) << c.what;
    }
    w->obstacles[0].visible = false;
    place(*w, 0, 103, 150, 5, 2);
    bounceOffObstacles(*w);
    EXPECT_EQ(w->agents[0].dx, 5) << "a hidden rectangle";
}

TEST(ObstacleBounce, TheStepBouncesOnlyWhenObstaclesAreEnabled)
{
    auto w = makeWorld(900, 900);
    w->ruleIndex = 0;
    w->spaceMode = 2;
    w->obstacles[1] = {100, 100, 200, 100, true};
    place(*w, 0, 103, 150, 5, 0);
    NullScreen screen;
    step(*w, screen);
    EXPECT_EQ(w->agents[0].dx, 5);
    place(*w, 0, 103, 150, 5, 0);
    w->obstaclesEnabled = true;
    step(*w, screen);
    EXPECT_EQ(w->agents[0].dx, -5);
    EXPECT_EQ(w->agents[0].x, 98);
}

TEST(ObstacleBounce, TurnsTheVelocityTheRuleJustMade)
{
    // Rule 3 pulls the agent hard towards a cursor far to its right; inside the
    // left wall's band the bounce then sends it left. Bounced first, the pull
    // would win and carry it on into the obstacle.
    auto w = makeWorld(900, 900);
    w->ruleIndex = 3;
    w->spaceMode = 2;
    w->independence = 1;
    w->variance = 0;
    w->cursorX = 600;
    w->cursorY = 150;
    w->obstaclesEnabled = true;
    w->obstacles[0] = {100, 100, 200, 100, true};
    place(*w, 0, 103, 150, 5, 0);
    NullScreen screen;
    step(*w, screen);
    EXPECT_NEAR(double(w->agents[0].dx), -5, 1e-6);
    EXPECT_NEAR(double(w->agents[0].x), 98, 1e-6);
}

// A file may hold counts at the top of the int range, and the step after opening it
// must be defined: the counters wrap round as 32-bit registers do.
TEST(CountersWrap, PastTheLargestIntToTheSmallest)
{
    auto w = makeWorld(300, 300);
    w->spaceMode = 3; // evolving: an agent leaving the field is replaced and counted
    place(*w, 0, 299.5L, 150, 1, 0);
    w->iteration = INT_MAX;
    w->colourClock = INT_MAX;
    w->evolvedAgents = INT_MAX;
    NullScreen screen;
    step(*w, screen);
    EXPECT_EQ(w->iteration, INT_MIN);
    EXPECT_EQ(w->colourClock, INT_MIN);
    EXPECT_EQ(w->evolvedAgents, INT_MIN);

    w->iteration = INT_MAX;
    launchAsteroidsFromMars(*w, screen);
    EXPECT_EQ(w->colourClock, INT_MIN + 399);
}

// A flat world keeps every agent in the plane whatever moves it: a reset, a launch, an
// opened file that resets, a corkscrew's climb, the stereo mode's depth steps.
TEST(FlatWorld, EveryAgentStaysAtDepthZero)
{
    auto w = makeWorld(400, 300, 3);
    w->population = 50;
    reset(*w);
    const auto allFlat = [&] {
        for (int i = 0; i < w->population; ++i)
            if (w->agents[i].z != 0 || w->agents[i].dz != 0)
                return false;
        return true;
    };
    EXPECT_FALSE(allFlat()) << "a plain reset gives depths";
    flatten(*w);
    EXPECT_TRUE(allFlat());
    reset(*w);
    EXPECT_TRUE(allFlat()) << "after a reset";
    NullScreen screen;
    launchAsteroids(*w, screen, LaunchSite::Mars);
    EXPECT_TRUE(allFlat()) << "after a launch";
    std::istringstream file("80\n2\n0\n0\n");
    readAgentData(file, *w, [&](int n) {
        w->population = n;
        reset(*w);
    });
    EXPECT_EQ(w->population, 80);
    EXPECT_TRUE(allFlat()) << "after opening a file of another population";
    w->ruleIndex = 17;
    w->stereoMode = true;
    for (int k = 0; k < 5; ++k)
        step(*w, screen);
    equalizeDepth(*w);
    EXPECT_TRUE(allFlat()) << "after corkscrew steps in stereo and an equalized depth";
}
