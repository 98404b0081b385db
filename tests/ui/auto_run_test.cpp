/*
 * Tests the automatic show, in which timers change the window's settings by random draws. Tests of
 * a single tick reseed the window's generator so that its next draw is known, call the timer's
 * handler directly, and compare the world with its controls. Tests of the whole show select an
 * item of the auto-run group; that call blocks in the simulation loop, so a one-shot timer started
 * beforehand looks at the state from inside the loop and presses Stop.
 */
#include "ui/unit1.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

/// A seed whose first draw of random(n) is `draw`, so a test can choose what a tick draws.
unsigned seedDrawing(int n, int draw)
{
    // Kept between calls, so the world is built once, and separate from the window's, so the
    // search does not disturb its generator. The loop below ends only on a match, so draw must be
    // a value that random(n) can return.
    static const auto probe = std::make_unique<World>();
    for (unsigned s = 1;; ++s) {
        probe->rng.seed(s);
        if (random(*probe, n) == draw)
            return s;
    }
}

struct AutoRun : ::testing::Test {
    TForm1 form{QSize(1280, 800), 1u};
    World& w = form.world;

    /// The draw the next random(n) of the window will make.
    void nextDraw(int n, int draw) { w.rng.seed(seedDrawing(n, draw)); }

    /// Chooses `item` of " Auto Run ". The handler runs the simulation until stopped, so
    /// `look` runs from inside that loop, and the loop is stopped right after it.
    /// Returns false if the handler came back without running the loop.
    bool chooseAuto(int item, const std::function<void()>& look, int afterMs = 30)
    {
        bool looked = false;
        QTimer once;
        once.setSingleShot(true);
        QObject::connect(&once, &QTimer::timeout, [&] {
            look();
            looked = true;
            form.ButtonStop->click();
        });
        // Must start before the selection, which returns only after the loop has ended. If the
        // item was already selected, or its handler does not run the loop, the timer is destroyed
        // without firing and the result is false.
        once.start(afterMs);
        form.RadioGroupAuto->setItemIndex(item);
        return looked;
    }

    // The twelve timers that choosing On starts with an ordinary rule. TimerOrbits, TimerSound and
    // TimerClearScreen are left out because they have to stay off then.
    std::vector<Timer*> showTimers()
    {
        return {&form.TimerColor,   &form.TimerRules,      &form.TimerRadius,
                &form.TimerIndependence, &form.TimerVariance, &form.TimerReset,
                &form.TimerTrails,  &form.TimerCursor,     &form.TimerPopulation,
                &form.TimerRefresh, &form.TimerSize,       &form.TimerBeatsPerSecond};
    }
};

} // namespace

TEST_F(AutoRun, EachTickSetsItsControlWithinTheControlsRange)
{
    // The cursor timer moves the target even when a click has pinned it.
    w.cursorPinned = true;
    using Read = std::function<int(TForm1&)>;
    struct Case {
        const char* timer;
        void (TForm1::*tick)();
        // n has to be the bound that the tick itself passes to random for its first draw; the seed
        // is searched for that bound, and with another one the draw would differ.
        int n, draw;
        Read setting, control;
        int expect;
    };
    const Read colourMode = [](TForm1& f) { return f.world.colourMode; };
    const Read colourItem = [](TForm1& f) { return f.RadioGroupColor->itemIndex(); };
    const Read rule = [](TForm1& f) { return f.world.ruleIndex; };
    const Read ruleItem = [](TForm1& f) { return f.RadioGroupRules->itemIndex(); };
    const Read radius = [](TForm1& f) { return f.world.sightRadius; };
    const Read radiusBar = [](TForm1& f) { return f.TrackBarRadius->position(); };
    const Read independence = [](TForm1& f) { return f.world.independence; };
    const Read independenceBar = [](TForm1& f) { return f.TrackBarIndependence->position(); };
    const Read variance = [](TForm1& f) { return f.world.variance; };
    const Read varianceBar = [](TForm1& f) { return f.TrackBarVariance->position(); };
    const Read size = [](TForm1& f) { return f.world.glyphSize; };
    const Read sizeBar = [](TForm1& f) { return f.TrackBarSize->position(); };
    const Read population = [](TForm1& f) { return f.world.population; };
    const Read populationBar = [](TForm1& f) { return f.TrackBarPopulation->position(); };
    const Read cursorX = [](TForm1& f) { return f.world.cursorX; };

    // The lowest and highest draw for each timer. Colour, rule and independence take the draw plus
    // 1, size plus 2, population plus 20 and cursor plus 10, so 1259 gives 1269. Radius takes the
    // draw itself but raises 0 to 1, and variance takes it unchanged. The cursor has no control,
    // so its rows read cursorX twice.
    const Case cases[] = {
        {"colour", &TForm1::TimerColorTimer, 10, 0, colourMode, colourItem, 1},
        {"colour", &TForm1::TimerColorTimer, 10, 9, colourMode, colourItem, 10},
        {"rules", &TForm1::TimerRulesTimer, 15, 0, rule, ruleItem, 1},
        {"rules", &TForm1::TimerRulesTimer, 15, 14, rule, ruleItem, 15},
        {"radius", &TForm1::TimerRadiusTimer, 400, 0, radius, radiusBar, 1},
        {"radius", &TForm1::TimerRadiusTimer, 400, 399, radius, radiusBar, 399},
        {"independence", &TForm1::TimerIndependenceTimer, 2000, 0, independence, independenceBar, 1},
        {"independence", &TForm1::TimerIndependenceTimer, 2000, 1999, independence, independenceBar, 2000},
        {"variance", &TForm1::TimerVarianceTimer, 200, 199, variance, varianceBar, 199},
        {"variance", &TForm1::TimerVarianceTimer, 200, 0, variance, varianceBar, 0},
        {"size", &TForm1::TimerSizeTimer, 47, 0, size, sizeBar, 2},
        {"size", &TForm1::TimerSizeTimer, 47, 46, size, sizeBar, 48},
        {"population", &TForm1::TimerPopulationTimer, 675, 0, population, populationBar, 20},
        {"population", &TForm1::TimerPopulationTimer, 675, 674, population, populationBar, 694},
        {"cursor", &TForm1::TimerCursorTimer, 1280 - 20, 0, cursorX, cursorX, 10},
        {"cursor", &TForm1::TimerCursorTimer, 1280 - 20, 1259, cursorX, cursorX, 1269},
    };
    for (const Case& c : cases) {
        nextDraw(c.n, c.draw);
        (form.*c.tick)();
        EXPECT_EQ(c.setting(form), c.expect) << c.timer << " draw " << c.draw;
        EXPECT_EQ(c.control(form), c.expect) << c.timer << " draw " << c.draw;
    }
    // The height comes from a later draw that the seed was not chosen for, so only its range is
    // checked: 10 to 789.
    EXPECT_GE(w.cursorY, 10);
    EXPECT_LE(w.cursorY, 800 - 11);
    EXPECT_TRUE(w.cursorPinned);
}

TEST_F(AutoRun, EachTimerHasItsOwnInterval)
{
    // A wrong digit changes the show's rhythm, which no tick test sees.
    const struct {
        const char* name;
        const Timer& timer;
        int ms;
    } timers[] = {
        {"TimerColor", form.TimerColor, 13173},
        {"TimerRules", form.TimerRules, 17429},
        {"TimerRadius", form.TimerRadius, 21987},
        {"TimerIndependence", form.TimerIndependence, 31417},
        {"TimerVariance", form.TimerVariance, 46483},
        {"TimerReset", form.TimerReset, 37181},
        {"TimerTrails", form.TimerTrails, 7777},
        {"TimerCursor", form.TimerCursor, 61123},
        {"TimerPopulation", form.TimerPopulation, 57121},
        {"TimerRefresh", form.TimerRefresh, 27700},
        {"TimerSize", form.TimerSize, 1377},
        {"TimerBeatsPerSecond", form.TimerBeatsPerSecond, 17000},
        {"TimerOrbits", form.TimerOrbits, 45000},
    };
    for (const auto& t : timers)
        EXPECT_EQ(t.timer.interval(), t.ms) << t.name;
}

TEST_F(AutoRun, TrailsAreOnForThreeDrawsOfFour)
{
    // Starting from "Yes", so that the draw of 0 is a real change.
    form.RadioGroupTrail->setItemIndex(1);
    // The order matters: 0 switches from Yes to No, 1 switches back, and 2 and 3 then leave Yes in
    // place.
    for (int draw : {0, 1, 2, 3}) {
        nextDraw(4, draw);
        form.TimerTrailsTimer();
        EXPECT_EQ(form.RadioGroupTrail->itemIndex(), draw == 0 ? 0 : 1) << "draw " << draw;
        EXPECT_EQ(w.trailsEnabled, draw != 0) << "draw " << draw;
    }
}

TEST_F(AutoRun, ARuleTickAppliesThePresetsOnlyWhenTheRuleChanges)
{
    nextDraw(15, 9);
    form.TimerRulesTimer();
    EXPECT_EQ(w.ruleIndex, 10);
    EXPECT_EQ(w.glyphSize, 20);
    EXPECT_EQ(form.EditSize->text(), "20");

    // Both settings are moved away from the presets of rule 4, so finding 500 and 0 after the tick
    // shows that the handler applied them.
    form.TrackBarColorRange->setPosition(3000);
    form.RadioGroupPenWidth->setItemIndex(2);
    nextDraw(15, 3);
    form.TimerRulesTimer();
    EXPECT_EQ(w.ruleIndex, 4);
    EXPECT_EQ(w.colourRange, 500);
    EXPECT_EQ(w.penWidthItem, 0);

    // The same rule again: no handler, so the presets stay off.
    form.TrackBarColorRange->setPosition(3000);
    form.RadioGroupPenWidth->setItemIndex(2);
    nextDraw(15, 3);
    form.TimerRulesTimer();
    EXPECT_EQ(w.colourRange, 3000);
    EXPECT_EQ(w.penWidthItem, 2);
}

TEST_F(AutoRun, APopulationTickResetsOnlyWhenThePopulationChanges)
{
    form.ButtonStep->click();
    form.ButtonStep->click();
    const long double x0 = w.agents[0].x;

    // Draw 280 plus 20 is 300, the population the window already has, so the slider does not move
    // and nothing resets. Draw 380 below gives 400 and does reset.
    nextDraw(675, 300 - 20);
    form.TimerPopulationTimer();
    EXPECT_EQ(w.population, 300);
    EXPECT_EQ(w.iteration, 2) << "an unchanged population must not reset";
    EXPECT_EQ(w.agents[0].x, x0);

    nextDraw(675, 400 - 20);
    form.TimerPopulationTimer();
    EXPECT_EQ(w.population, 400);
    EXPECT_EQ(form.EditPop->text(), "400");
    EXPECT_EQ(w.iteration, 0);

    form.ButtonStep->click();
    form.TimerResetTimer();
    EXPECT_EQ(w.iteration, 0);
}

TEST_F(AutoRun, ARefreshTickLeavesTheDisplayBlackUntilTheNextCopy)
{
    form.ButtonStep->click();
    ASSERT_FALSE(form.PaintBox1->isBlank());
    // Samples every second pixel in both directions. The mask removes the alpha byte, which would
    // make opaque black count as lit.
    auto litPixels = [&] {
        const QImage shot = form.PaintBox1->grab().toImage();
        int lit = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                lit += (shot.pixel(x, y) & 0xFFFFFF) != 0;
        return lit;
    };
    // Without lit pixels before the tick, a count of 0 after it would prove nothing.
    ASSERT_GT(litPixels(), 0);

    form.TimerRefreshTimer();
    EXPECT_TRUE(form.PaintBox1->isBlank());
    EXPECT_EQ(litPixels(), 0);

    form.ButtonStep->click();
    EXPECT_GT(litPixels(), 0);
}

TEST_F(AutoRun, OnWithAnOrdinaryRuleHidesThePanelMovesTheCursorAndStartsTheShow)
{
    ASSERT_EQ(w.ruleIndex, 2);
    // This is the highest draw of random(1270), and the cursor lands on 1269 with no offset added,
    // unlike in the cursor timer's tick. The height checked below can therefore start at 0.
    nextDraw(1280 - 10, 1269);
    const int before = w.iteration;
    // Each variable starts with a value that fails its check, so a look that did not write it
    // cannot pass.
    int cursorX = -1, cursorY = -1;
    bool panelHidden = false, running = false, orbits = true, others = true;
    std::vector<bool> enabled;
    ASSERT_TRUE(chooseAuto(1, [&] {
        cursorX = w.cursorX;
        cursorY = w.cursorY;
        // isHidden reports an explicit hide, whereas isVisible would also be false for a panel
        // whose window is not shown.
        panelHidden = form.GroupBoxControls->isHidden();
        running = !w.halted && w.iteration > before;
        for (Timer* t : showTimers())
            enabled.push_back(t->enabled());
        orbits = form.TimerOrbits.enabled();
        others = form.TimerSound.enabled() || form.TimerClearScreen.enabled();
    })) << "choosing On must run the simulation";
    EXPECT_TRUE(running);
    EXPECT_TRUE(panelHidden);
    EXPECT_EQ(cursorX, 1269) << "at least 10 pixels inside the right edge";
    EXPECT_GE(cursorY, 0);
    EXPECT_LE(cursorY, 800 - 11);
    EXPECT_EQ(enabled, std::vector<bool>(12, true));
    EXPECT_FALSE(orbits);
    EXPECT_FALSE(others) << "the note and clear-screen timers are not the show's";
}

TEST_F(AutoRun, TheOrbitShowKeepsThePanelAndRunsOnlyTheOrbitTimerUntilOff)
{
    // Rule 6 with space item 3 brings the orbit show instead of the ordinary one. Choosing On then
    // moves the space to 2 and clears the evolved count, which is why both start at other values.
    form.RadioGroupRules->setItemIndex(6);
    form.RadioGroupSpace->setItemIndex(3);
    w.evolvedAgents = 5;
    // Hidden by hand before: the orbit show leaves the panel as it finds it.
    form.GroupBoxControls->hide();
    const int cursorX = w.cursorX;
    bool panelHidden = false, orbits = false, anyShowTimer = true;
    ASSERT_TRUE(chooseAuto(1, [&] {
        panelHidden = form.GroupBoxControls->isHidden();
        orbits = form.TimerOrbits.enabled();
        anyShowTimer = false;
        for (Timer* t : showTimers())
            anyShowTimer = anyShowTimer || t->enabled();
    }));
    EXPECT_TRUE(orbits);
    EXPECT_FALSE(anyShowTimer);
    EXPECT_TRUE(panelHidden);
    EXPECT_EQ(w.spaceMode, 2);
    EXPECT_EQ(form.RadioGroupSpace->itemIndex(), 2);
    EXPECT_EQ(w.evolvedAgents, 0);
    EXPECT_EQ(w.cursorX, cursorX);

    bool running = false;
    // Off shows the panel again, even though it was hidden by hand before On.
    ASSERT_TRUE(chooseAuto(0, [&] {
        running = !w.halted;
        orbits = form.TimerOrbits.enabled();
        panelHidden = form.GroupBoxControls->isHidden();
    })) << "choosing Off must run the simulation too";
    EXPECT_TRUE(running);
    EXPECT_FALSE(orbits);
    EXPECT_FALSE(panelHidden);
}

TEST_F(AutoRun, OffStopsTheShowAndOnAgainRestartsEveryInterval)
{
    // Short intervals, because timers this coarse may fire up to a twentieth of their
    // interval early, which for a minute's timer hides whether it was restarted.
    for (Timer* t : showTimers())
        t->setInterval(3000);
    // Uses up 700 of the 3000 ms. A timer that kept its phase would have about 2300 left when On
    // is chosen again, below the 2600 required; a restarted one has nearly 3000, less at most the
    // 150 it may fire early.
    ASSERT_TRUE(chooseAuto(1, [] {}, 700));
    bool anyEnabled = true, panelHidden = true;
    ASSERT_TRUE(chooseAuto(0, [&] {
        anyEnabled = form.TimerOrbits.enabled();
        for (Timer* t : showTimers())
            anyEnabled = anyEnabled || t->enabled();
        panelHidden = form.GroupBoxControls->isHidden();
    }));
    EXPECT_FALSE(anyEnabled);
    EXPECT_FALSE(panelHidden);

    std::vector<int> remaining;
    // Looks after 0 ms, so that hardly any of the new interval has passed when the remaining time
    // is read.
    ASSERT_TRUE(chooseAuto(1, [&] {
        for (Timer* t : showTimers())
            remaining.push_back(t->remainingMs());
    }, 0));
    ASSERT_EQ(remaining.size(), 12u);
    for (size_t i = 0; i < remaining.size(); ++i)
        EXPECT_GT(remaining[i], 3000 - 400) << "timer " << i << " kept its old phase";
}

TEST_F(AutoRun, TheNoteMemoStaysBoundedOverALongShow)
{
    for (int i = 0; i < 1500; ++i)
        form.MemoProbe->addLine(QString("7   %1   0.5").arg(i));
    // The 1500 notes are cut to between 900 and 1000 lines. The heading has to stay first and the
    // newest note last, so lines may be dropped only from between them.
    EXPECT_LE(form.MemoProbe->lineCount(), 1000);
    EXPECT_GE(form.MemoProbe->lineCount(), 900);
    const QStringList lines = form.MemoProbe->toPlainText().split('\n');
    EXPECT_EQ(lines.first(), "Tag Note Direction");
    EXPECT_EQ(lines.last(), "7   1499   0.5");
}
