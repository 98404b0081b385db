#include "ui/unit1.h"

#include <QtGlobal>
#include <algorithm>

void TForm1::wireAutoRun()
{
    RadioGroupAuto->onClick = [this] { RadioGroupAutoClick(); };
    TimerColor.onTimer = [this] { TimerColorTimer(); };
    TimerRules.onTimer = [this] { TimerRulesTimer(); };
    TimerRadius.onTimer = [this] { TimerRadiusTimer(); };
    TimerIndependence.onTimer = [this] { TimerIndependenceTimer(); };
    TimerVariance.onTimer = [this] { TimerVarianceTimer(); };
    TimerReset.onTimer = [this] { TimerResetTimer(); };
    TimerTrails.onTimer = [this] { TimerTrailsTimer(); };
    TimerCursor.onTimer = [this] { TimerCursorTimer(); };
    TimerPopulation.onTimer = [this] { TimerPopulationTimer(); };
    TimerRefresh.onTimer = [this] { TimerRefreshTimer(); };
    TimerSize.onTimer = [this] { TimerSizeTimer(); };
    // The show plays music for hours, and every new note adds a line to the memo.
    MemoProbe->setLineLimit(1000);

    // Test-only: a soak run compresses hours of show into minutes by dividing every
    // interval the shows use. No control or document offers it to users.
    const int divisor = qEnvironmentVariableIntValue("FLOCKWORK_TEST_TIMER_DIVISOR");
    if (divisor > 1)
        for (Timer* t : {&TimerColor, &TimerRules, &TimerRadius, &TimerIndependence, &TimerVariance,
                         &TimerReset, &TimerTrails, &TimerCursor, &TimerPopulation, &TimerRefresh,
                         &TimerSize, &TimerBeatsPerSecond, &TimerOrbits})
            t->setInterval(std::max(1, t->interval() / divisor));
}

void TForm1::stopAutoRunTimers()
{
    for (Timer* t : {&TimerColor, &TimerRules, &TimerRadius, &TimerIndependence, &TimerVariance,
                     &TimerReset, &TimerTrails, &TimerCursor, &TimerPopulation, &TimerRefresh,
                     &TimerSize, &TimerBeatsPerSecond, &TimerOrbits})
        t->setEnabled(false);
}

void TForm1::RadioGroupAutoClick()
{
    const int item = RadioGroupAuto->itemIndex();
    if (item == 0) {
        GroupBoxControls->show();
        stopAutoRunTimers();
    } else if (item == 1) {
        const int rule = world.ruleIndex;
        // Launched asteroids must be free to swing out past the edges and fall back.
        if (rule == 6 || (rule >= 18 && rule <= 21)) {
            RadioGroupSpace->setItemIndex(2);
            TimerOrbits.setEnabled(true);
        } else {
            world.cursorX = random(world, world.fieldWidth - 10);
            world.cursorY = random(world, world.fieldHeight - 10);
            GroupBoxControls->hide();
            for (Timer* t : {&TimerColor, &TimerRules, &TimerRadius, &TimerIndependence, &TimerVariance,
                             &TimerReset, &TimerTrails, &TimerCursor, &TimerPopulation, &TimerRefresh,
                             &TimerSize, &TimerBeatsPerSecond})
                t->setEnabled(true);
        }
    }
    enterRunLoop();
}

// Each tick makes one change through the control, so it clamps and has the side
// effects of the same change by hand: presets, redraws, a reset on a new population.

void TForm1::TimerColorTimer() { RadioGroupColor->setItemIndex(random(world, 10) + 1); }

void TForm1::TimerRulesTimer() { RadioGroupRules->setItemIndex(random(world, 15) + 1); }

void TForm1::TimerRadiusTimer() { TrackBarRadius->setPosition(random(world, 400)); }

void TForm1::TimerIndependenceTimer() { TrackBarIndependence->setPosition(random(world, 2000) + 1); }

void TForm1::TimerVarianceTimer() { TrackBarVariance->setPosition(random(world, 200)); }

void TForm1::TimerResetTimer() { resetWorld(); }

// Three of the four draws land on the last item, "Yes": trails are on most of the time.
void TForm1::TimerTrailsTimer() { RadioGroupTrail->setItemIndex(random(world, 4)); }

void TForm1::TimerCursorTimer()
{
    // Directly, pinned or not: the show keeps the seekers moving.
    world.cursorX = random(world, world.fieldWidth - 20) + 10;
    world.cursorY = random(world, world.fieldHeight - 20) + 10;
}

void TForm1::TimerPopulationTimer() { TrackBarPopulation->setPosition(random(world, 675) + 20); }

// The window's own repaint: the display stays black until the next copy of the frame.
void TForm1::TimerRefreshTimer() { repaint(); }

void TForm1::TimerSizeTimer() { TrackBarSize->setPosition(random(world, 47) + 2); }
