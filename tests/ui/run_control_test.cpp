/*
 * Presses the controls of a real window and checks the run loop, the close and what reaches the
 * display. A started run does not return until its loop has ended, so whatever must happen
 * meanwhile is queued first with a single-shot timer, which fires as the loop handles events. The
 * callbacks note the state they saw, and the checks after the blocking call compare it with the
 * final one. The last tests look at moments when something could still paint a frame that is going
 * away.
 */
#include "ui/unit1.h"

#include <QApplication>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

namespace {

struct RunControl : ::testing::Test {
    TForm1 form{QSize(640, 480), 3u};
};

} // namespace

TEST_F(RunControl, TheWindowCoversTheMonitorWithTheFieldAndPanelInPlace)
{
    EXPECT_EQ(form.size(), QSize(640, 480));
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.PaintBox1->geometry(), QRect(0, 0, 640, 480));
    EXPECT_EQ(form.world.fieldWidth, 640);
    EXPECT_EQ(form.world.frameBitmap.height(), 480);
    form.show();
    QApplication::processEvents();
    // The panel is 910 high and the window 480, so it reaches past the lower edge. mapTo gives its
    // place in window coordinates even when other widgets lie between the two.
    EXPECT_EQ(QRect(form.GroupBoxControls->mapTo(&form, QPoint()), form.GroupBoxControls->size()),
              QRect(24, 32, 960, 910));
    EXPECT_EQ(form.world.population, 300);
    EXPECT_TRUE(form.world.halted);
    EXPECT_EQ(form.world.iteration, 0);
}

TEST_F(RunControl, StepAdvancesOneIterationAndShowsTheCount)
{
    form.ButtonStep->click();
    form.ButtonStep->click();
    EXPECT_EQ(form.world.iteration, 2);
    EXPECT_EQ(form.EditIterations->text(), "2");
    EXPECT_TRUE(form.world.halted);
}

TEST_F(RunControl, StopWhileRunningEndsTheLoopAfterOneMoreStep)
{
    // Stays -1 if the timer does not fire during the run, which the ASSERT_GE below then reports.
    int atStop = -1;
    QTimer::singleShot(100, [&] {
        atStop = form.world.iteration;
        form.ButtonStop->click();
    });
    form.ButtonRun->click(); // returns when the loop ends
    ASSERT_GE(atStop, 1);
    // The stop arrives while the loop handles events, and the step that follows is still taken:
    // stopped at 5, the count ends at 6.
    EXPECT_EQ(form.world.iteration, atStop + 1);
    EXPECT_TRUE(form.world.halted);
}

TEST_F(RunControl, ResetDuringARunRestartsTheCount)
{
    int afterReset = -1;
    // Both shots are due after 100 ms and the reset is queued first. The second reads 0 as long as
    // no step falls between them, and the one step after the stop then brings the count to 1.
    QTimer::singleShot(100, [&] { form.ButtonReset->click(); });
    QTimer::singleShot(100, [&] {
        afterReset = form.world.iteration;
        form.ButtonStop->click();
    });
    form.ButtonRun->click();
    EXPECT_EQ(afterReset, 0);
    EXPECT_EQ(form.world.iteration, 1);
}

TEST_F(RunControl, ClosingWhileRunningEndsTheLoopBeforeTheFrameIsReleased)
{
    form.show();
    int atClose = -1;
    QTimer::singleShot(100, [&] {
        atClose = form.world.iteration;
        form.close();
    });
    form.ButtonRun->click();
    ASSERT_GE(atClose, 1);
    EXPECT_EQ(form.world.iteration, atClose) << "no step after the close";
    EXPECT_TRUE(form.isHidden());
    EXPECT_EQ(form.world.frameBitmap.width(), 0) << "the frame is released once the loop is gone";
    // The window object still exists after the close, so its button can be clicked, but with the
    // frame released no step may be taken.
    form.ButtonStep->click();
    EXPECT_EQ(form.world.iteration, atClose);
}

TEST_F(RunControl, ExitFromThePopupMenuStopsARunAndCloses)
{
    form.show();
    QTimer::singleShot(100, [&] { form.Exit2->trigger(); });
    form.Exit1->trigger(); // "Run"
    EXPECT_TRUE(form.world.halted);
    EXPECT_TRUE(form.isHidden());
}

TEST(Quit, CtrlQEndsTheProgramAsExitDoes)
{
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        TForm1 form(QSize(640, 480), 3u);
        form.show();
        QApplication::processEvents();
        form.EditPop->setFocus();
        QTest::keyClick(form.EditPop, Qt::Key_Q);
        EXPECT_TRUE(form.isVisible()) << "Q alone is no quit key";
        auto quit = [&] { QTest::keyClick(form.EditPop, Qt::Key_Q, Qt::ControlModifier); };
        if (running) {
            // Queued ahead because the click on Run blocks. The fallback shot below has the form
            // as its context, so Qt drops it if the form is destroyed before the 3 seconds are
            // over.
            QTimer::singleShot(100, quit);
            // Should the key not end the run, the test fails instead of running on.
            QTimer::singleShot(3000, &form, [&] { form.ButtonStop->click(); });
            form.ButtonRun->click();
        } else {
            quit();
        }
        EXPECT_TRUE(form.world.halted);
        EXPECT_TRUE(form.isHidden());
    }
}

TEST_F(RunControl, ThePopupMenuListsItsItemsInOrder)
{
    QStringList captions;
    for (QAction* a : form.PopupMenu1->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"", "Run", "Step", "Stop", "Reset", "Clear Screen", "Exit", "Controls",
                                     "Save Scene...", "Open Scene...", "Record Video...", "Record Music...",
                                     "Flock Metrics..."}));
    form.Hidden1->trigger();
    EXPECT_TRUE(form.GroupBoxControls->isHidden());
    form.Visible1->trigger();
    EXPECT_FALSE(form.GroupBoxControls->isHidden());
    EXPECT_EQ(form.Controls1->defaultAction(), form.Visible1);
}

namespace {

// Counts the exactly white pixels of a row, each comparison adding 0 or 1. A line across the whole
// field gives 640; `row` has to lie within the image.
int whiteInRow(const QImage& image, int row)
{
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        n += image.pixelColor(x, row) == Qt::white;
    return n;
}

} // namespace

TEST_F(RunControl, MeasureLinesReachTheDisplayButNeverTheFrameOrTheSavedPicture)
{
    form.TrackBarMeasureRadius->setPosition(100); // rows 240 +- 100
    form.ButtonStep->click();
    const QImage shown = form.PaintBox1->grab().toImage();
    EXPECT_EQ(whiteInRow(shown, 340), 640);
    EXPECT_EQ(whiteInRow(shown, 140), 640);

    // A full line would give 640, so a limit of 100 tells its absence while leaving room for white
    // pixels of other origin.
    EXPECT_LT(whiteInRow(form.world.frameBitmap.image(), 340), 100);
    QTemporaryDir dir;
    const QString path = dir.filePath("field.bmp");
    form.dialogs.savePicture = [&](const QString&, const QString&) { return std::optional(path); };
    form.ButtonSaveImage->click();
    const QImage saved(path, "BMP");
    ASSERT_EQ(saved.size(), QSize(640, 480));
    EXPECT_LT(whiteInRow(saved, 340), 100);
    EXPECT_LT(whiteInRow(saved, 140), 100);

    form.TrackBarMeasureRadius->setPosition(0);
    form.ButtonStep->click();
    EXPECT_LT(whiteInRow(form.PaintBox1->grab().toImage(), 240), 100);
}

TEST_F(RunControl, ClosingStopsEveryTimer)
{
    const std::pair<const char*, const Timer*> timers[] = {
        {"ClearScreen", &form.TimerClearScreen}, {"Orbits", &form.TimerOrbits},
        {"Sound", &form.TimerSound},             {"BeatsPerSecond", &form.TimerBeatsPerSecond},
        {"Color", &form.TimerColor},             {"Rules", &form.TimerRules},
        {"Radius", &form.TimerRadius},           {"Independence", &form.TimerIndependence},
        {"Variance", &form.TimerVariance},       {"Reset", &form.TimerReset},
        {"Trails", &form.TimerTrails},           {"Cursor", &form.TimerCursor},
        {"Population", &form.TimerPopulation},   {"Refresh", &form.TimerRefresh},
        {"Size", &form.TimerSize},
    };
    form.show();
    form.RadioGroupRules->setItemIndex(1);
    form.RadioGroupSound->setItemIndex(1);
    form.RadioGroupClearScreenTimer->setItemIndex(1);
    // Filled just before the close, so that the last loop checks timers that were really running:
    // 14 of the 15 in the table.
    std::vector<std::string> runningAtClose;
    QTimer::singleShot(100, [&] {
        for (const auto& [name, timer] : timers)
            if (timer->enabled())
                runningAtClose.push_back(name);
        form.close();
    });
    form.RadioGroupAuto->setItemIndex(1); // the show runs until the close
    ASSERT_TRUE(form.isHidden());
    // Every one but the orbit show's, which the ordinary show leaves off.
    EXPECT_EQ(runningAtClose.size(), std::size(timers) - 1);
    for (const auto& [name, timer] : timers)
        EXPECT_FALSE(timer->enabled()) << name;
}

namespace {

/// A widget of the window that asks the display for one more picture as it goes,
/// as the first of the window's children to go.
struct LastLook : QWidget {
    // lower() moves the widget to the front of its parent's child list, and QWidget deletes its
    // children in that order, so this one goes while the display still exists.
    LastLook(TForm1& form, QImage& seen) : QWidget(&form), display(form.PaintBox1), seen(seen) { lower(); }
    // QImage's comparison takes the format into account, hence the conversion before the test
    // compares the picture with the frame.
    ~LastLook() override { seen = display->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    PaintBox* display;
    QImage& seen;
};

} // namespace

TEST(Lifetime, TheFrameOutlivesEveryWidgetThatCanPaintIt)
{
    QImage frame, seen;
    {
        TForm1 form(QSize(640, 480), 3u);
        form.ButtonStep->click();
        frame = form.world.frameBitmap.image().copy();
        new LastLook(form, seen);
    }
    EXPECT_EQ(seen, frame);
}

TEST(Lifetime, ACloseTakenWhileARulePresetPumpsLeavesTheReleasedFrameAlone)
{
    TForm1 form(QSize(640, 480), 3u);
    form.show();
    form.RadioGroupRules->setItemIndex(1);
    bool midPreset = false;
    // No events are handled between here and the choice of rule 18, so this shot waits until the
    // preset pumps them. midPreset proves that the close came in between: the rule is already 18,
    // the glyph shape not yet 3.
    QTimer::singleShot(0, &form, [&] {
        midPreset = form.world.ruleIndex == 18 && form.world.glyphShape != 3;
        form.close();
    });
    // The orbital presets switch the glyphs, which lets pending events in.
    form.RadioGroupRules->setItemIndex(18);
    ASSERT_TRUE(form.isHidden());
    ASSERT_TRUE(midPreset);
    // The rest of the preset runs on after the close; it must neither bring the image back nor
    // leave changes to be shown.
    EXPECT_TRUE(form.world.frameBitmap.image().isNull());
    EXPECT_TRUE(form.world.frameBitmap.takeChanges().empty());
}
