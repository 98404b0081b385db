/*
 * Drives the main window with mouse and key input and checks what changes in the world state, the
 * obstacle shapes and the control panel. Some tests call the handlers directly with a numeric
 * press code and a position; others send Qt events to the widgets, so that decoding, focus and
 * propagation take part too. A scene is built from a list of agent positions, adjusted through
 * s.w, and only then given its input. The results are read back from the world, the widgets or
 * both.
 */
#include "ui/window_scene.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Scene = WindowScene;

/// What a press can change, to compare a press's effect against the state before it.
struct Effects {
    bool pinned;
    int cursorX, cursorY;
    int player1, player2, picked;
    Colour colour1;
    int obstacleClicks;
    bool panelHidden;
    int tracked;
    // Comparing whole snapshots also catches side effects: a press that does its own gesture and
    // disturbs another field still fails.
    bool operator==(const Effects&) const = default;
};

// Reads the colour of agent 1, so the scene needs at least two agents. The values stand in the
// order of the members of Effects, because the braces fill them by position.
Effects effectsOf(Scene& s)
{
    return {s.w.cursorPinned,     s.w.cursorX,      s.w.cursorY,
            s.w.playerAgent1,     s.w.playerAgent2, s.w.pickedAgent,
            s.w.agents[1].colour, s.w.obstacleClicks, s.form.GroupBoxControls->isHidden(),
            s.w.trackedAgent};
}

TEST(Gestures, EachCodeDoesItsGestureOnlyOnExactMatchAndEveryPressRefreshesTheDisplay)
{
    // The expect function edits a snapshot taken before the press into the state wanted after it.
    // An empty body therefore means that the press must change nothing in Effects.
    struct Case {
        int code;
        const char* what;
        void (*expect)(Effects&);
    };
    // Codes are sums of bits: 1 shift, 2 alt, 4 ctrl, 8 left, 16 right, 32 middle, 64 double
    // click. So ctrl+shift+left is 4 + 1 + 8 = 13, and a double left press is 64 + 8 = 72. A sum
    // that is not itself a gesture must not fall back to the gesture of one of its parts.
    const Case cases[] = {
        {8, "left pins at the press", [](Effects& e) { e.pinned = true, e.cursorX = 405, e.cursorY = 305; }},
        {9, "shift+left picks player 1", [](Effects& e) { e.player2 = e.player1, e.player1 = 1; }},
        {10, "alt+left colours", [](Effects& e) { e.picked = 1, e.colour1 = 0x123456; }},
        {12, "ctrl+left places an obstacle", [](Effects& e) { e.obstacleClicks = 1; }},
        {32, "middle toggles the panel", [](Effects& e) { e.panelHidden = true; }},
        {33, "shift+middle probes", [](Effects& e) { e.picked = 1, e.tracked = 1; }},
        {13, "ctrl+shift+left", [](Effects&) {}},
        {72, "second press of a double click", [](Effects&) {}},
        {96, "double wheel click", [](Effects&) {}},
        {16, "right button", [](Effects&) {}},
        {24, "left and right", [](Effects&) {}},
        {40, "left and middle", [](Effects&) {}},
        {34, "alt+middle", [](Effects&) {}},
        {0, "nothing held", [](Effects&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From the press at (405, 305) agent 1 is 5 + 5 = 10 away, agent 2 is 490 and agent 0 is
        // 510, so picks must land on agent 1.
        Scene s({{100, 100}, {400, 300}, {700, 500}});
        s.w.selectedColour = 0x123456;
        // Differs from the agent about to be picked, which makes the handover visible: shift+left
        // moves this 2 to player 2 and puts 1 in its place.
        s.w.playerAgent1 = 2;
        Effects expected = effectsOf(s);
        c.expect(expected);
        // Blanked first, so that the last check proves this press refreshed the display, also for
        // codes that do nothing else.
        s.form.PaintBox1->blank();
        s.form.PaintBox1MouseDown(c.code, 405, 305);
        EXPECT_EQ(effectsOf(s), expected);
        EXPECT_FALSE(s.form.PaintBox1->isBlank());
    }
}

TEST(Gestures, RealPressesAreDecodedFromModifiersAndButtons)
{
    Scene s({{100, 100}});
    QTest::mouseClick(s.form.PaintBox1, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 200));
    EXPECT_FALSE(s.form.Shape1->isHidden());
    // The shape's corner lies 15 pixels left of and above the press: (300 - 15, 200 - 15).
    EXPECT_EQ(s.form.Shape1->pos(), QPoint(285, 185));

    // A quick double click pins once: its second press carries the double-click mark.
    QTest::mouseClick(s.form.PaintBox1, Qt::LeftButton, {}, QPoint(50, 60));
    QTest::mouseDClick(s.form.PaintBox1, Qt::LeftButton, {}, QPoint(50, 60));
    QTest::mouseRelease(s.form.PaintBox1, Qt::LeftButton, {}, QPoint(50, 60));
    // Were the second press counted as well, it would free the cursor again and leave this false.
    EXPECT_TRUE(s.w.cursorPinned);

    QTest::mouseClick(s.form.PaintBox1, Qt::MiddleButton, {}, QPoint(50, 60));
    QTest::mouseDClick(s.form.PaintBox1, Qt::MiddleButton, {}, QPoint(50, 60));
    QTest::mouseRelease(s.form.PaintBox1, Qt::MiddleButton, {}, QPoint(50, 60));
    // The same holds for the panel: a counted second press would bring it back.
    EXPECT_TRUE(s.form.GroupBoxControls->isHidden());
}

TEST(Gestures, ObstacleCycleKeepsTheBounceGeometryInStep)
{
    Scene s({{100, 100}});
    Shape* shapes[3] = {s.form.Shape1, s.form.Shape2, s.form.Shape3};
    const QSize sizes[3] = {{188, 170}, {60, 329}, {321, 73}};
    // Compares the rectangle and visibility the world keeps for its obstacles with the shapes on
    // screen, and checks that moving a shape never resizes it.
    auto expectInStep = [&] {
        for (int k = 0; k < 3; ++k) {
            const Obstacle& o = s.w.obstacles[k];
            EXPECT_EQ(QRect(o.left, o.top, o.width, o.height), shapes[k]->geometry()) << k;
            EXPECT_EQ(o.visible, !shapes[k]->isHidden()) << k;
            EXPECT_EQ(shapes[k]->size(), sizes[k]) << k;
        }
    };

    for (int k = 0; k < 3; ++k) {
        s.form.PaintBox1MouseDown(12, 100 + 50 * k, 200 + 10 * k);
        EXPECT_FALSE(shapes[k]->isHidden());
        EXPECT_EQ(shapes[k]->pos(), QPoint(85 + 50 * k, 185 + 10 * k));
        expectInStep();
    }
    // With the three shapes placed, the fourth press places nothing: it hides them all, and the
    // count still goes up to 4.
    s.form.PaintBox1MouseDown(12, 600, 600);
    for (Shape* sh : shapes)
        EXPECT_TRUE(sh->isHidden());
    EXPECT_EQ(s.w.obstacleClicks, 4);
    expectInStep();

    // The fifth press starts the cycle over with the first shape at (20 - 15, 30 - 15), and the
    // count restarts at 1 rather than going on to 5.
    s.form.PaintBox1MouseDown(12, 20, 30);
    EXPECT_FALSE(s.form.Shape1->isHidden());
    EXPECT_EQ(s.form.Shape1->pos(), QPoint(5, 15));
    EXPECT_TRUE(s.form.Shape2->isHidden());
    EXPECT_EQ(s.w.obstacleClicks, 1);
    expectInStep();

    // Hidden by someone else (the obstacle switch), the bounce must stop seeing it.
    s.form.Shape1->hide();
    EXPECT_FALSE(s.w.obstacles[0].visible);
}

TEST(Gestures, ClickPickTakesTheStrictlyNearestByTruncatedManhattanDistance)
{
    // The agents' positions are long double because the cases depend on fractions: offsets of 10.9
    // and 10.2 both truncate to 10, and 999.9 truncates to 999, just inside the limit of 1000.
    struct Case {
        const char* what;
        std::vector<std::pair<long double, long double>> at;
        int expected;
    };
    // Every press is at (500, 400); previous is 7.
    const Case cases[] = {
        {"nearest wins", {{600, 400}, {500, 420}, {505, 405}}, 2},
        {"equal truncated distances: lowest index", {{510.9L, 400}, {500, 410.2L}}, 0},
        {"999.9 counts", {{500 + 999.9L, 400}}, 0},
        {"1000 does not", {{1500, 400}, {500, 1400}}, 7},
        {"far side negative offsets", {{-400, 400}, {100, 100}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(c.at);
        // The third argument comes back when no agent is nearer than 1000. In the last case the
        // distances are 900 and 400 + 300 = 700, so index 1 wins although its offsets are negative
        // on both axes.
        EXPECT_EQ(s.form.clickPick(500, 400, 7), c.expected);
    }

    Scene s({{100, 100}, {500, 400}});
    s.w.agents[1].hidden = true;
    EXPECT_EQ(s.form.clickPick(500, 400, 7), 1) << "hidden agents are searched too";
}

TEST(Gestures, PicksWithNobodyNearKeepTheirPreviousTargets)
{
    // From (0, 0) the agents are 1900 and 2000 away, both beyond the pick limit.
    Scene s({{1200, 700}, {1250, 750}});
    s.w.playerAgent1 = 1;
    s.w.playerAgent2 = 0;
    s.form.PaintBox1MouseDown(9, 0, 0);
    EXPECT_EQ(s.w.playerAgent1, 1);
    // The handover happens even without a hit: player 2 takes over player 1's agent, while player
    // 1 keeps its own.
    EXPECT_EQ(s.w.playerAgent2, 1);

    s.w.pickedAgent = 1;
    s.w.selectedColour = 0x00FF00;
    s.form.PaintBox1MouseDown(10, 0, 0);
    // Colouring falls back to the agent picked before, so that one is painted although the press
    // was nowhere near it.
    EXPECT_EQ(s.w.agents[1].colour, 0x00FF00u);
    EXPECT_EQ(s.w.agents[0].colour, 0xFFFFFFu);
}

TEST(Gestures, LeftClickPinsThenFreesAndTheNextMoveCarriesTheTarget)
{
    Scene s({{100, 100}});
    s.form.PaintBox1MouseMove(30, 40);
    EXPECT_EQ(std::pair(s.w.cursorX, s.w.cursorY), std::pair(30, 40));

    s.form.PaintBox1MouseDown(8, 10, 20);
    s.form.PaintBox1MouseMove(50, 60);
    EXPECT_TRUE(s.w.cursorPinned);
    EXPECT_EQ(std::pair(s.w.cursorX, s.w.cursorY), std::pair(10, 20));

    // The freeing press does not move the target to (70, 80). It stays at the pinned (10, 20)
    // until the pointer moves again.
    s.form.PaintBox1MouseDown(8, 70, 80);
    EXPECT_FALSE(s.w.cursorPinned);
    EXPECT_EQ(std::pair(s.w.cursorX, s.w.cursorY), std::pair(10, 20));
    s.form.PaintBox1MouseMove(90, 100);
    EXPECT_EQ(std::pair(s.w.cursorX, s.w.cursorY), std::pair(90, 100));
}

TEST(Gestures, ArrowKeysSteerAgentZeroOnceAndStillReachTheFocusedControl)
{
    struct Case {
        Qt::Key key;
        long double dx, dy;
        Colour colour;
    };
    // Agents start with velocity (1, 0) and an arrow adds one to or takes one from a single
    // component: Left gives 1 - 1 = 0, Right gives 2, Up gives dy = -1.
    const Case cases[] = {
        {Qt::Key_Up, 1, -1, 0xFFFF00},
        {Qt::Key_Down, 1, 1, 0xFF00FF},
        {Qt::Key_Left, 0, 0, 0x0000FF},
        {Qt::Key_Right, 2, 0, 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        Scene s({{100, 100}, {200, 200}});
        s.form.show();
        // Keyboard focus needs an active window, so the scene is shown and waited for before a
        // control takes the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s.form));
        // An edit ignores up and down, which then travel on through its parents.
        s.form.EditAgentToTrack->setFocus();
        // Up and Down pass through several widgets on their way. Steering at more than one of them
        // would give dy = -2 or 2 instead of one step.
        QTest::keyClick(s.form.EditAgentToTrack, c.key);
        EXPECT_EQ(s.w.agents[0].dx, c.dx);
        EXPECT_EQ(s.w.agents[0].dy, c.dy);
        EXPECT_EQ(s.w.agents[0].colour, c.colour);
        EXPECT_EQ(s.w.agents[1].dx, 1) << "only agent 0 is steered";
    }

    Scene s({{100, 100}});
    s.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.form));
    s.form.TrackBarTrackAgent->setFocus();
    QTest::keyClick(s.form.TrackBarTrackAgent, Qt::Key_Right);
    EXPECT_EQ(s.w.agents[0].dx, 2);
    EXPECT_EQ(s.form.TrackBarTrackAgent->position(), 1) << "the slider got the key as well";
    EXPECT_EQ(s.w.trackedAgent, 1);

    // A letter is no arrow, so the velocity from the key before it stays.
    QTest::keyClick(s.form.TrackBarTrackAgent, Qt::Key_A);
    EXPECT_EQ(s.w.agents[0].dx, 2);
    EXPECT_EQ(s.w.agents[0].dy, 0);
}

TEST(Gestures, KeysWhoseCodeMatchesAnArrowsCodeDoNotSteer)
{
    // '%', '&', the apostrophe and '(' share the numbers 37 to 40 with the arrows' key codes.
    Scene s({{100, 100}});
    s.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.form));
    s.form.EditFocus->setFocus();
    // Qt numbers its own arrow keys above 0x01000000, far from 37 to 40, so comparing Qt keys
    // tells them apart. The letter A is a plain key for comparison.
    for (Qt::Key key : {Qt::Key_Percent, Qt::Key_Ampersand, Qt::Key_Apostrophe, Qt::Key_ParenLeft, Qt::Key_A}) {
        QTest::keyClick(s.form.EditFocus, key);
        EXPECT_EQ(s.w.agents[0].dx, 1) << int(key);
        EXPECT_EQ(s.w.agents[0].dy, 0) << int(key);
        EXPECT_EQ(s.w.agents[0].colour, 0xFFFFFFu) << int(key);
    }
}

TEST(Gestures, DraggingThePanelSurfaceMovesItByThePointerDelta)
{
    Scene s({{100, 100}});
    GroupBox* panel = s.form.GroupBoxControls;
    // The panel's top left corner in window coordinates, the measure for the moves below.
    const auto where = [&] { return panel->mapTo(&s.form, QPoint()); };
    const QPoint start = where();
    // The left margin of the panel, beside its groups.
    ASSERT_EQ(panel->childAt(QPoint(5, 400)), nullptr);
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(5, 400));
    EXPECT_TRUE(s.w.panelDragging);
    QTest::mouseMove(panel, QPoint(25, 430));
    EXPECT_EQ(where(), start + QPoint(20, 30));
    // Relative to the moved panel: the pointer went on by (-100, -200), past the window edge.
    QTest::mouseMove(panel, QPoint(5 - 100, 400 - 200));
    // The moves add up: (20, 30) + (-100, -200) = (-80, -170). Nothing clamps the panel to the
    // window.
    EXPECT_EQ(where(), start + QPoint(-80, -170));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(5, 400));
    EXPECT_FALSE(s.w.panelDragging);

    // A press on a control inside the panel is no drag.
    QTest::mousePress(s.form.GroupBox7, Qt::LeftButton, {}, QPoint(400, 5));
    QTest::mouseMove(s.form.GroupBox7, QPoint(450, 50));
    QTest::mouseRelease(s.form.GroupBox7, Qt::LeftButton, {}, QPoint(450, 50));
    EXPECT_EQ(where(), start + QPoint(-80, -170));

    // The second press of a double-click arrives as a double-click, and drags all the same.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, panel->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(panel, &e);
    };
    // Sent by hand so that the event type and the held buttons are exactly those of a double
    // click. The move then adds (10, 10), from (-80, -170) to (-70, -160).
    send(QEvent::MouseButtonPress, {5, 400}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {5, 400}, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, {5, 400}, Qt::LeftButton);
    EXPECT_TRUE(s.w.panelDragging);
    send(QEvent::MouseMove, {15, 410}, Qt::LeftButton);
    EXPECT_EQ(where(), start + QPoint(-70, -160));
    send(QEvent::MouseButtonRelease, {5, 400}, Qt::NoButton);
    EXPECT_FALSE(s.w.panelDragging);
}

TEST(Gestures, PanelVisibilityItemsSetRatherThanToggleAndCarryNoCheckMark)
{
    Scene s({{100, 100}});
    EXPECT_FALSE(s.form.Hidden1->isCheckable());
    EXPECT_FALSE(s.form.Visible1->isCheckable());
    // Triggered twice because two toggles would cancel out, whereas setting the state twice leaves
    // it set.
    s.form.Hidden1->trigger();
    s.form.Hidden1->trigger();
    EXPECT_TRUE(s.form.GroupBoxControls->isHidden());
    s.form.Visible1->trigger();
    s.form.Visible1->trigger();
    EXPECT_FALSE(s.form.GroupBoxControls->isHidden());
}

TEST(Gestures, TheRedCloseStopsARunBeforeTheWindowLetsGo)
{
    Scene s({{100, 100}, {200, 200}});
    s.form.show();
    // Stays -1 if the timer never fires, which the check for a positive count below would report.
    int iterationAtClose = -1;
    QTimer::singleShot(20, &s.form, [&] {
        iterationAtClose = s.w.iteration;
        QTest::mouseClick(s.form.Panel1, Qt::LeftButton);
    });
    // Returns only when the run has ended, so the click on the close must come from a timer served
    // while the run is going.
    s.form.ButtonRunClick();
    EXPECT_TRUE(s.w.halted);
    EXPECT_TRUE(s.form.isHidden());
    // Closing also empties the frame bitmap, so a step after it would have no frame to draw into.
    EXPECT_EQ(s.w.frameBitmap.width(), 0);
    EXPECT_GT(iterationAtClose, 0);
    EXPECT_EQ(s.w.iteration, iterationAtClose) << "no step once the close is seen";
}

} // namespace
