/*
 * Drives track bars, radio groups, panels, edits and timers with code calls and synthetic Qt
 * events, and checks when their callbacks run and what state those callbacks see. A lambda in
 * onChange, onClick or onTimer counts runs or records the control's value, and the test compares
 * that with a table or a bound. Tables that share one control are ordered, since each step starts
 * from the state the last one left; the gesture tables build a fresh control per case. The timer
 * tests use real elapsed time, so their bounds are loose.
 */
#include "platform/controls.h"

#include <QApplication>
#include <QMouseEvent>

#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

TEST(TrackBar, CodeChangesAreClampedAndRunTheHandlerOnlyOnARealChange)
{
    TrackBar bar(nullptr, 3, 700, 300, 50);
    std::vector<int> seen;
    bar.onChange = [&] { seen.push_back(bar.position()); };

    // The order matters, as all cases act on one bar with the range 3 to 700. 5000 is clamped to
    // 700 and counts as a change; 701 is then clamped to the same 700, so the handler must stay
    // quiet. The comparison is made after clamping, not on the number passed in.
    struct Case {
        int set;
        int expectPosition;
        bool expectRun;
    } cases[] = {{300, 300, false}, {5000, 700, true}, {701, 700, false},
                 {-7, 3, true},      {3, 3, false},     {42, 42, true}};
    for (const Case& c : cases) {
        const size_t before = seen.size();
        bar.setPosition(c.set);
        EXPECT_EQ(bar.position(), c.expectPosition) << "set " << c.set;
        EXPECT_EQ(bar.value(), c.expectPosition) << "shown position, set " << c.set;
        EXPECT_EQ(seen.size() - before, c.expectRun ? 1u : 0u) << "set " << c.set;
    }
    // The handler saw the new value: it ran after the position changed, before the setter returned.
    EXPECT_EQ(seen, (std::vector<int>{700, 3, 42}));
}

TEST(TrackBar, HandlerMayChangeAnotherControlBeforeTheSetterReturns)
{
    TrackBar a(nullptr, 0, 10, 0, 1), b(nullptr, 0, 10, 0, 1);
    // The handler runs inside a.setPosition, so b has moved by the time that call returns. For 4
    // it sets b to 8; for 9 it asks for 18, which b clamps to 10. Both are real changes, hence two
    // runs of b's handler.
    a.onChange = [&] { b.setPosition(a.position() * 2); };
    int bRuns = 0;
    b.onChange = [&] { ++bRuns; };
    a.setPosition(4);
    EXPECT_EQ(b.position(), 8);
    a.setPosition(9);
    EXPECT_EQ(b.position(), 10);
    EXPECT_EQ(bRuns, 2);
}

namespace {

/// A track bar that tells where its thumb and channel are drawn.
struct ThumbBar : TrackBar {
    using TrackBar::TrackBar;
    QRect part(QStyle::SubControl which)
    {
        // initStyleOption is protected in QSlider, which is why this needs a derived class. It
        // fills in the bar's present size, range and position, so the rectangle holds only until
        // the bar is resized or moved.
        QStyleOptionSlider o;
        initStyleOption(&o);
        return style()->subControlRect(QStyle::CC_Slider, &o, which, this);
    }
};

} // namespace

TEST(TrackBar, EveryUserGestureEndsWithANotificationRepeatingTheFinalValue)
{
    struct Case {
        const char* what;
        void (*gesture)(ThumbBar&);
    };
    const Case cases[] = {
        {"thumb drag",
         [](ThumbBar& b) {
             // The centre is taken once, before the press, and later points are offsets from it,
             // because the thumb moves along with the drag.
             const QPoint at = b.part(QStyle::SC_SliderHandle).center();
             QTest::mousePress(&b, Qt::LeftButton, {}, at);
             QTest::mouseMove(&b, at + QPoint(40, 0));
             QTest::mouseMove(&b, at + QPoint(80, 0));
             QTest::mouseRelease(&b, Qt::LeftButton, {}, at + QPoint(80, 0));
         }},
        {"click in the channel",
         [](ThumbBar& b) {
             const QRect channel = b.part(QStyle::SC_SliderGroove);
             // Ten pixels short of the right end lies well to the right of a thumb standing at 10
             // of 100, so the click has to raise the position.
             QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(channel.right() - 10, channel.center().y()));
         }},
        {"arrow key", [](ThumbBar& b) { QTest::keyClick(&b, Qt::Key_Right); }},
        {"page key", [](ThumbBar& b) { QTest::keyClick(&b, Qt::Key_PageUp); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 10 leaves room above for each gesture, all of which move upwards; the check
        // below for a position over 10 relies on it.
        ThumbBar bar(nullptr, 0, 100, 10, 10);
        bar.resize(300, 30);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        std::vector<int> seen;
        // Installed after the bar is shown, so that what is recorded comes from the gesture and
        // not from setting up.
        bar.onChange = [&] { seen.push_back(bar.position()); };
        c.gesture(bar);
        EXPECT_GE(seen.size(), 2u);
        // EXPECT_GE does not end the test, so the loop must skip a short record itself: with one
        // entry, seen.size() - 2 would wrap around to a huge index.
        if (seen.size() < 2)
            continue;
        EXPECT_GT(bar.position(), 10);
        EXPECT_EQ(seen.back(), bar.position());
        EXPECT_EQ(seen[seen.size() - 2], bar.position()) << "the change itself, then its repeat";
    }

    // A press that changes nothing still closes with one notification; a right click is no gesture.
    ThumbBar bar(nullptr, 0, 100, 100, 10);
    bar.resize(300, 30);
    int runs = 0;
    bar.onChange = [&] { ++runs; };
    // The bar already stands at its maximum of 100, so End cannot move it and the one run is the
    // closing notification alone.
    QTest::keyClick(&bar, Qt::Key_End);
    EXPECT_EQ(runs, 1);
    // The point is far to the left of the thumb, so a bar that took the right button for the left
    // would lower its position or run the handler again.
    QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(20, 15));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(bar.position(), 100);
}

TEST(RadioGroup, CodeChangesClampToMinusOneAndTheLastItem)
{
    RadioGroup group(nullptr, " Trail ", {"No", "Yes"}, 2, 0);
    int runs = 0;
    group.onClick = [&] { ++runs; };

    // expectRuns is a running total, not a count per step. With two items, 3 is clamped to 1 and
    // makes the first run; setting 1 again adds none; -5 becomes -1, which clears the selection
    // and makes the second.
    struct Case {
        int set;
        int expectIndex;
        int expectRuns;
    } cases[] = {{0, 0, 0}, {3, 1, 1}, {1, 1, 1}, {-5, -1, 2}, {-1, -1, 2}, {0, 0, 3}};
    for (const Case& c : cases) {
        group.setItemIndex(c.set);
        EXPECT_EQ(group.itemIndex(), c.expectIndex) << "set " << c.set;
        EXPECT_EQ(runs, c.expectRuns) << "set " << c.set;
        // For an expected index of -1 no button matches, so this also checks that clearing the
        // selection unchecks them all.
        for (int i = 0; i < group.count(); ++i)
            EXPECT_EQ(group.button(i)->isChecked(), i == c.expectIndex) << "set " << c.set;
    }
}

TEST(RadioGroup, ClickingTheSelectedItemDoesNothingAndAnotherRunsTheHandler)
{
    RadioGroup group(nullptr, " Space ", {"Bounded", "Toroidal", "Infinite"}, 2, 1);
    std::vector<int> seen;
    group.onClick = [&] { seen.push_back(group.itemIndex()); };
    // Qt emits clicked even for a radio button that is already checked, so the silence expected
    // here has to come from the group comparing the old and new index.
    group.button(1)->click();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(group.button(1)->isChecked());
    group.button(2)->click();
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_FALSE(group.button(1)->isChecked());
}

TEST(RadioGroup, ArrowKeysMoveTheSelectionWithinTheGroupAndRunTheHandler)
{
    RadioGroup group(nullptr, " Space ", {"Bounded", "Toroidal", "Infinite"}, 2, 1);
    std::vector<int> seen;
    group.onClick = [&] { seen.push_back(group.itemIndex()); };
    // The selection wraps at both ends: Down takes 1 to 2, Right goes on from 2 to 0, Up goes back
    // from 0 to 2, and Left ends at 1.
    struct Step {
        Qt::Key key;
        int expect;
    } steps[] = {{Qt::Key_Down, 2}, {Qt::Key_Right, 0}, {Qt::Key_Up, 2}, {Qt::Key_Left, 1}};
    std::vector<int> expected;
    for (const Step& s : steps) {
        // The key goes to the selected button, as it would with the focus there. This needs a
        // valid index, which is why the case with no selection below names button 0 itself.
        QWidget* focused = group.button(group.itemIndex());
        QTest::keyClick(focused, s.key);
        EXPECT_EQ(group.itemIndex(), s.expect) << "key " << int(s.key);
        for (int i = 0; i < group.count(); ++i)
            EXPECT_EQ(group.button(i)->isChecked(), i == s.expect) << "key " << int(s.key);
        expected.push_back(s.expect);
    }
    EXPECT_EQ(seen, expected);

    // With nothing selected, the keys start from the button that has the focus.
    group.setItemIndex(-1);
    // Clearing the selection is a change too and runs the handler with -1, so that entry is
    // dropped before the key is tested.
    seen.clear();
    QTest::keyClick(group.button(0), Qt::Key_Down);
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(Panel, ClicksArePressAndReleaseOnThePanel)
{
    struct Case {
        const char* what;
        void (*gesture)(Panel&);
        int clicks;
    };
    const Case cases[] = {
        {"click", [](Panel& p) { QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(10, 10)); }, 1},
        {"press alone", [](Panel& p) { QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(10, 10)); }, 0},
        {"released outside",
         [](Panel& p) {
             // The panel is 54 by 22, so the press falls inside it and the release at x 200
             // outside; a click needs both on the panel.
             QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(10, 10));
             QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(200, 10));
         },
         0},
        {"right click", [](Panel& p) { QTest::mouseClick(&p, Qt::RightButton, {}, QPoint(10, 10)); }, 0},
        {"double click",
         [](Panel& p) {
             // What the window system delivers: the second press comes as a double-click.
             const QPointF at(10, 10);
             QTest::mouseClick(&p, Qt::LeftButton, {}, at.toPoint());
             QMouseEvent dbl(QEvent::MouseButtonDblClick, at, p.mapToGlobal(at), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
             // This second press and the release after it make another full click, so the panel
             // counts 2 in all.
             QApplication::sendEvent(&p, &dbl);
             QTest::mouseRelease(&p, Qt::LeftButton, {}, at.toPoint());
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel panel(nullptr, "Close", Qt::red, Qt::white, true);
        panel.resize(54, 22);
        int clicks = 0;
        panel.onClick = [&] { ++clicks; };
        c.gesture(panel);
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST(Edit, ChangeHandlerRunsForCodeAndTyping)
{
    Edit edit(nullptr, "1500", true);
    std::vector<QString> seen;
    // The handler reads the text back, so the record shows that it runs after the text has
    // changed: first 42 set by code, then 427 once the typed 7 is appended.
    edit.onChange = [&] { seen.push_back(edit.text()); };
    edit.setText("42");
    QTest::keyClick(&edit, Qt::Key_7);
    QTest::keyClick(&edit, Qt::Key_A); // digits only: refused, no change
    EXPECT_EQ(seen, (std::vector<QString>{"42", "427"}));
}

TEST(Edit, ClicksArePressAndReleaseOnTheEdit)
{
    struct Case {
        const char* what;
        void (*gesture)(Edit&);
        int clicks;
    };
    const Case cases[] = {
        {"click", [](Edit& e) { QTest::mouseClick(&e, Qt::LeftButton, {}, QPoint(10, 10)); }, 1},
        {"press alone", [](Edit& e) { QTest::mousePress(&e, Qt::LeftButton, {}, QPoint(10, 10)); }, 0},
        {"released outside",
         [](Edit& e) {
             QTest::mousePress(&e, Qt::LeftButton, {}, QPoint(10, 10));
             QTest::mouseRelease(&e, Qt::LeftButton, {}, QPoint(200, 10));
         },
         0},
        {"right click", [](Edit& e) { QTest::mouseClick(&e, Qt::RightButton, {}, QPoint(10, 10)); }, 0},
        {"double click",
         [](Edit& e) {
             const QPointF at(10, 10);
             QTest::mouseClick(&e, Qt::LeftButton, {}, at.toPoint());
             // Unlike on a panel, the second press of a double click does not count on an edit, so
             // the same sequence of events gives 1.
             QMouseEvent dbl(QEvent::MouseButtonDblClick, at, e.mapToGlobal(at), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&e, &dbl);
             QTest::mouseRelease(&e, Qt::LeftButton, {}, at.toPoint());
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Edit edit(nullptr, "0.7");
        edit.resize(60, 22);
        int clicks = 0;
        edit.onClick = [&] { ++clicks; };
        c.gesture(edit);
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST(Timer, EnablingAnEnabledTimerDoesNotRestartIt)
{
    Timer timer(200);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    timer.setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    // Re-enabling every 50 ms would starve a restarting timer of its first tick.
    while (clock.elapsed() < 700) {
        timer.setEnabled(true);
        // qWait handles events while it waits, which is what lets the timer tick inside this loop.
        QTest::qWait(50);
    }
    // An undisturbed 200 ms timer falls due at about 200, 400 and 600 ms; asking for two leaves
    // slack on a slow machine.
    EXPECT_GE(ticks, 2);
    timer.setEnabled(false);
    const int stopped = ticks;
    // Longer than one interval, so a timer still running would show another tick.
    QTest::qWait(300);
    EXPECT_EQ(ticks, stopped);
}

TEST(Timer, TicksThatFallDueWhileBusyAreNotQueuedUp)
{
    Timer timer(20);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    timer.setEnabled(true);
    QThread::msleep(300); // the thread is busy for fifteen intervals
    // No events are handled during the sleep, so overdue ticks can only surface in these two
    // passes. Fifteen queued ones would exceed the bound of one; none at all is accepted too.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_LE(ticks, 1);
    timer.setEnabled(false);
}

// The code is a sum of bits: Shift 1, Alt 2, Control 4, left button 8, right button 16, middle
// button 32. Control and Shift with the left button thus give 4 + 1 + 8 = 13.
TEST(ShiftCode, ModifiersAndButtonsMakeOneNumber)
{
    EXPECT_EQ(shiftCode(Qt::NoModifier, Qt::LeftButton), 8);
    EXPECT_EQ(shiftCode(Qt::ShiftModifier, Qt::LeftButton), 9);
    EXPECT_EQ(shiftCode(Qt::AltModifier, Qt::LeftButton), 10);
    EXPECT_EQ(shiftCode(Qt::ControlModifier, Qt::LeftButton), 12);
    EXPECT_EQ(shiftCode(Qt::NoModifier, Qt::MiddleButton), 32);
    EXPECT_EQ(shiftCode(Qt::ShiftModifier, Qt::MiddleButton), 33);
    EXPECT_EQ(shiftCode(Qt::ControlModifier | Qt::ShiftModifier, Qt::LeftButton), 13);
    EXPECT_EQ(shiftCode(Qt::NoModifier, Qt::LeftButton | Qt::RightButton), 24);
}
