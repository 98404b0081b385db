/*
 * Tests the controls that act on the whole flock at once: targets, colours, direction, speed,
 * depth and two timed sweeps. Most tests place agents at known points, press a control and compare
 * agent slots, read-outs and sometimes pixels; slots past the population serve as marks that show
 * whether a control stops there or reaches further. The sweep tests use a window that records its
 * pauses instead of sleeping and a filter that counts paints, so the order of step, paint and
 * pause can be checked without waiting.
 */
#include "ui/window_scene.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

/// What the window system was last given at (x, y): the window's backing store.
Colour shownAt(TForm1& form, int x, int y)
{
    const QImage shown = form.screen()->grabWindow(form.winId()).toImage();
    // The grab covers the whole window, so the display's coordinates are first moved into the
    // window's.
    return fromQColor(QColor(shown.pixel(form.PaintBox1->mapTo(&form, QPoint(x, y)))));
}

TEST(Collective, TargetButtonsAndTheCursorSwitch)
{
    WindowScene s({{100, 100}, {200, 100}, {300, 100}, {400, 100}, {500, 100},
                   {100, 300}, {200, 300}, {300, 300}, {400, 300}, {500, 300}});
    // A mark in the first slot past the ten agents, which none of the target buttons may change.
    s.w.agents[10].target = 77;

    QTest::mouseClick(s.form.ButtonFollowNext, Qt::LeftButton);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s.w.agents[i].target, (i + 1) % 10) << i;

    // Each leader gets three followers: agents 1 to 3 follow 0, 4 to 6 follow 1, and 7 to 9 follow
    // 2. Agent 0's own target is not checked.
    QTest::mouseClick(s.form.ButtonFollow139Hierarchy, Qt::LeftButton);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(s.w.agents[i].target, (i - 1) / 3) << i;

    QTest::mouseClick(s.form.ButtonFollowThree, Qt::LeftButton);
    for (int i = 0; i < 10; ++i)
        EXPECT_LT(s.w.agents[i].target, 3) << i;

    QTest::mouseClick(s.form.ButtonFollowRandomAgent, Qt::LeftButton);
    // The button before left every target below 3, so a highest target of 3 or more shows that the
    // random choice replaced them.
    int highest = 0;
    for (int i = 0; i < 10; ++i)
        highest = std::max(highest, s.w.agents[i].target);
    EXPECT_GE(highest, 3);
    EXPECT_LT(highest, 10);
    EXPECT_EQ(s.w.agents[10].target, 77);

    s.form.RadioGroupAgent0Follows->button(0)->click();
    EXPECT_TRUE(s.w.agentZeroFollowsCursor);
    s.form.RadioGroupAgent0Follows->button(1)->click();
    EXPECT_FALSE(s.w.agentZeroFollowsCursor);
}

TEST(Collective, ColourDialogChoosesTheSwatchAndCancelKeepsIt)
{
    WindowScene s({{100, 100}});
    std::vector<unsigned> offered;
    std::optional<unsigned> answer = 0x0000FF;
    s.form.dialogs.chooseColour = [&](unsigned initial) {
        offered.push_back(initial);
        return answer;
    };
    QTest::mouseClick(s.form.ButtonSelectColor, Qt::LeftButton);
    EXPECT_EQ(s.w.selectedColour, 0x0000FFu);
    EXPECT_EQ(s.form.ShapeColor->fill(), QColor(255, 0, 0));

    // An unset answer is a cancelled dialog. The list of offers shows that each dialog opens on
    // the current colour: white at first, then the one chosen before.
    answer.reset();
    QTest::mouseClick(s.form.ButtonSelectColor, Qt::LeftButton);
    EXPECT_EQ(s.w.selectedColour, 0x0000FFu);
    EXPECT_EQ(s.form.ShapeColor->fill(), QColor(255, 0, 0));
    EXPECT_EQ(offered, (std::vector<unsigned>{0xFFFFFF, 0x0000FF}));
}

TEST(Collective, AssignedColoursSwitchTheColourModeOnceAndReachTheFrame)
{
    // Fixed triangles pointing right: the agent's own pixel lies inside its glyph.
    const std::vector<std::pair<long double, long double>> at{
        {1050, 300}, {1090, 300}, {1130, 300}, {1170, 300}, {1210, 300}}; // right of the panel
    struct Case {
        const char* name;
        // Differs from 0, so that the switch to colour mode 0 is a real change.
        int modeBefore;
        std::function<void(TForm1&)> press;
        Colour expected[5];
    };
    // The first button deals four colours in turn, so the fifth agent gets the first one again.
    const Case cases[] = {
        {" CMYG to all", 1, [](TForm1& f) { QTest::mouseClick(f.ButtonSetAllToCMYG, Qt::LeftButton); },
         {0xFFFF00, 0xFF00FF, 0x00FFFF, 0x808080, 0xFFFF00}},
        {"to alt-left-clicked", 5,
         [](TForm1& f) {
             f.dialogs.chooseColour = [](unsigned) { return std::optional<unsigned>(0x3366CC); };
             f.ButtonSelectColorClick();
             QTest::mouseClick(f.ButtonAllSelectedColor, Qt::LeftButton);
         },
         {0x3366CC, 0x3366CC, 0x3366CC, 0x3366CC, 0x3366CC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowScene s(at);
        s.form.show();
        // Painting reaches the screen only once the window is exposed, which takes event
        // processing. The limit of 100 rounds keeps the test from hanging where that does not
        // happen.
        for (int k = 0; k < 100 && !s.form.windowHandle()->isExposed(); ++k)
            processMessages();
        processMessages();
        s.form.RadioGroupColor->setItemIndex(c.modeBefore);
        c.press(s.form);
        EXPECT_EQ(s.form.RadioGroupColor->itemIndex(), 0);
        EXPECT_EQ(s.w.colourMode, 0);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(s.w.agents[i].colour, c.expected[i]);
            EXPECT_EQ(s.w.frameBitmap.pixel(1050 + 40 * i, 300), c.expected[i]);
            // The display paints from the frame: once the window has caught up,
            // every agent shows in its new colour.
            processMessages();
            EXPECT_EQ(shownAt(s.form, 1050 + 40 * i, 300), c.expected[i]);
        }
        EXPECT_EQ(s.w.agents[5].colour, 0xFFFFFFu) << "beyond the population";
    }
}

TEST(Collective, DirectionAndVelocitySlidersSetEverySlotAndCountTheirMoves)
{
    WindowScene s({{100, 100}, {200, 100}, {300, 100}});
    s.w.agents[1].dx = 0;                             // at rest
    s.w.agents[2].dx = 3, s.w.agents[2].dy = 4;       // speed 5
    s.w.agents[999].dx = 0, s.w.agents[999].dy = -2;  // beyond the population

    // The slider counts ten-thousandths of a radian, so 15708 is 1.5708. Only the heading changes:
    // speeds 5 and 2 stay, and a slot at rest has no speed to turn.
    s.form.TrackBarSetDirection->setPosition(15708);
    for (int i : {0, 2, 999})
        EXPECT_NEAR(double(std::atan2(s.w.agents[i].dy, s.w.agents[i].dx)), 1.5708, 1e-15) << i;
    EXPECT_NEAR(double(std::hypot(s.w.agents[2].dx, s.w.agents[2].dy)), 5, 1e-15);
    EXPECT_NEAR(double(std::hypot(s.w.agents[999].dx, s.w.agents[999].dy)), 2, 1e-15);
    EXPECT_EQ(s.w.agents[1].dx, 0);
    EXPECT_EQ(s.w.agents[1].dy, 0);
    EXPECT_EQ(s.form.EditSetDirection->text(), "1.5708");
    EXPECT_EQ(s.form.EditDirX->text(), "1");
    s.form.TrackBarSetDirection->setPosition(-31400);
    EXPECT_EQ(s.form.EditSetDirection->text(), "-3.14");
    s.form.TrackBarSetDirection->setPosition(-31400); // no move, no count
    s.form.TrackBarSetDirection->setPosition(0);
    EXPECT_EQ(s.form.EditDirX->text(), "3");
    EXPECT_EQ(s.w.directionSetCount, 3);

    // Gives the moving slots a heading other than 0 again, so that the velocity slider can be seen
    // to keep it. That slider counts thousandths: 7000 is a speed of 7.
    s.form.TrackBarSetDirection->setPosition(15708);
    s.form.TrackBarSetVelocity->setPosition(7000);
    for (int i : {0, 2, 999}) {
        EXPECT_NEAR(double(std::hypot(s.w.agents[i].dx, s.w.agents[i].dy)), 7, 1e-14) << i;
        EXPECT_NEAR(double(std::atan2(s.w.agents[i].dy, s.w.agents[i].dx)), 1.5708, 1e-15) << i;
    }
    EXPECT_EQ(s.w.agents[1].dx, 7) << "a slot at rest heads right";
    EXPECT_EQ(s.w.agents[1].dy, 0);
    EXPECT_EQ(s.w.agents[500].dx, 7);
    EXPECT_EQ(s.form.EditSetVelocity->text(), "7");
    EXPECT_EQ(s.form.EditVelX->text(), "1");
    s.form.TrackBarSetVelocity->setPosition(2500);
    EXPECT_EQ(s.form.EditSetVelocity->text(), "2.5");
    EXPECT_EQ(s.form.EditVelX->text(), "2");
}

TEST(Collective, ResetButtons)
{
    WindowScene s({{100, 40}, {200, 100}, {300, 100}});
    s.w.fieldHeight = 800;
    s.w.launchSpeed = 1.5L;
    // The speed is 5, from 3 and 4. Equalizing scales it to the launch speed 1.5, a factor of 0.3,
    // which gives -0.9 and 1.2. The right lane then makes dx positive, drops dy and puts the agent
    // at half the field's height, 400.
    s.w.agents[0].dx = -3, s.w.agents[0].dy = 4, s.w.agents[0].z = 7, s.w.agents[0].dz = 0.5L;
    s.w.agents[3].z = 9, s.w.agents[3].dz = 0.25L;

    QTest::mouseClick(s.form.ButtonEqualizeVelocity, Qt::LeftButton);
    EXPECT_NEAR(double(s.w.agents[0].dx), -0.9, 1e-15);
    EXPECT_NEAR(double(s.w.agents[0].dy), 1.2, 1e-15);

    QTest::mouseClick(s.form.ButtonFormRightLane, Qt::LeftButton);
    EXPECT_NEAR(double(s.w.agents[0].dx), 0.9, 1e-15);
    EXPECT_EQ(s.w.agents[0].dy, 0);
    EXPECT_EQ(s.w.agents[0].y, 400);
    EXPECT_EQ(s.w.agents[0].prevY, 400);

    QTest::mouseClick(s.form.Button1, Qt::LeftButton);
    // The depth is the position less 100, so 95 means -5.
    EXPECT_EQ(s.form.TrackBarDepth->position(), 95);
    EXPECT_EQ(s.w.stereoDepth, -5);
    EXPECT_EQ(s.form.EditDepth->text(), "-5");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.w.agents[i].z, 400) << i;
        EXPECT_EQ(s.w.agents[i].dz, 0) << i;
    }
    EXPECT_EQ(s.w.agents[3].z, 9) << "beyond the population";
    EXPECT_EQ(s.w.agents[3].dz, 0.25L);
}

/// Counts the paints the display receives.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on, so the display still paints while it is being counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

/// A window whose pauses are recorded instead of slept, with the paints seen by then.
struct SweepForm : TForm1 {
    SweepForm() : TForm1(QSize(640, 480), 5u) {}
    void sleepMs(int ms) override
    {
        pauses.push_back(ms);
        // Tells whether a step was painted before its pause: a paint left for the event loop would
        // be missing from this count.
        paintsAtPause.push_back(counter.paints);
        if (atPause)
            atPause();
    }
    PaintCounter counter;
    std::vector<int> pauses;
    std::vector<int> paintsAtPause;
    std::function<void()> atPause;
};

struct Sweep : testing::Test {
    void SetUp() override
    {
        form.RadioGroupRules->setItemIndex(0); // no rule turns the agents between the sweep's settings
        form.show();
        // The paints caused by showing the window happen here, before the filter is installed, so
        // the count starts from 0.
        QApplication::processEvents();
        form.PaintBox1->installEventFilter(&form.counter);
        startIteration = form.world.iteration;
    }
    SweepForm form;
    int startIteration = 0;
};

TEST_F(Sweep, DirectionSweepPaintsEachOfItsThirteenStepsAtOnce)
{
    // The click returns when the sweep is over. Thirteen steps have twelve pauses between them,
    // and the counts 1 to 12 mean that one more paint was finished before each pause.
    QTest::mouseClick(form.EditSetDirection, Qt::LeftButton);
    EXPECT_EQ(form.world.iteration, startIteration + 13);
    EXPECT_EQ(form.counter.paints, 13);
    EXPECT_EQ(form.pauses, std::vector<int>(12, 500)) << "no pause after the last step";
    EXPECT_EQ(form.paintsAtPause, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(form.EditIterations->text().toInt(), form.world.iteration);
    EXPECT_NEAR(double(std::atan2(form.world.agents[0].dy, form.world.agents[0].dx)), -0.4, 1e-15);
    EXPECT_EQ(form.EditSetDirection->text(), "0") << "the read-out stays";
    // The sweep turns the agents without moving the slider, so the count of slider moves stays 0
    // too.
    EXPECT_EQ(form.TrackBarSetDirection->position(), 0);
    EXPECT_EQ(form.world.directionSetCount, 0);
}

TEST_F(Sweep, VelocitySweepPaintsEachOfItsFourStepsAtOnceAndEndsSlow)
{
    QTest::mouseClick(form.EditSetVelocity, Qt::LeftButton);
    EXPECT_EQ(form.world.iteration, startIteration + 4);
    EXPECT_EQ(form.counter.paints, 4);
    // Unlike the direction sweep, this one also pauses after its last step.
    EXPECT_EQ(form.pauses, std::vector<int>(4, 500));
    EXPECT_EQ(form.paintsAtPause, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_NEAR(double(std::hypot(form.world.agents[0].dx, form.world.agents[0].dy)), 0.8, 1e-15);
    EXPECT_EQ(form.EditSetVelocity->text(), "0.7");
}

TEST_F(Sweep, ACloseRequestedDuringASweepIsHonouredAfterIt)
{
    form.atPause = [this] {
        // The current pause is already in the list, so size 1 means the first one. The zero timer
        // leaves the close to the event loop, so it runs only when events are next processed.
        if (form.pauses.size() == 1)
            QTimer::singleShot(0, &form, [this] { form.close(); });
    };
    QTest::mouseClick(form.EditSetDirection, Qt::LeftButton);
    EXPECT_EQ(form.world.iteration, startIteration + 13) << "the sweep ran to its end";
    EXPECT_TRUE(form.isVisible());
    // The close waiting since the first pause runs here, and it also empties the frame, whose
    // width becomes 0.
    QApplication::processEvents();
    EXPECT_TRUE(form.isHidden());
    EXPECT_EQ(form.world.frameBitmap.width(), 0);
}

} // namespace
