/*
 * Checks how reals are written, and how probing, tracking, typing a number and nudging choose the
 * one agent that is shown alone. Choosing a new tracked agent hides the others and redraws
 * everything, so the tests watch two signs: the count of hidden agents and a white mark drawn into
 * the frame. Where nothing should happen, a test may clear the hidden flags by hand first, and an
 * unwanted isolation would set them again. Error messages are collected in a list instead of
 * shown.
 */
#include "ui/window_scene.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

struct Scene : WindowScene {
    explicit Scene(std::vector<std::pair<long double, long double>> at) : WindowScene(std::move(at))
    {
        // The handler keeps a pointer to this object, so a Scene must stay where it was built; a
        // copy would report into the original's list.
        form.dialogs.showError = [this](const QString& m) { errors << m; };
    }
    /// A white dot in a corner no agent reaches: gone after a full redraw.
    void markFrame()
    {
        Canvas& c = w.frameBitmap.canvas();
        c.penColour = c.brushColour = 0xFFFFFF;
        c.brushStyle = BrushStyle::Solid;
        c.rectangle(1270, 790, 1275, 795);
    }
    bool marked() { return w.frameBitmap.pixel(1272, 792) == 0xFFFFFFu; }
    // Counts over all agent slots, not just the population, because isolating an agent hides the
    // unused slots too.
    int hiddenCount() const
    {
        int n = 0;
        for (const Agent& a : w.agents)
            n += a.hidden;
        return n;
    }
    QStringList errors;
};

TEST(Probe, RealsAreWrittenWithFifteenSignificantDigits)
{
    // Plain notation holds from 0.00001 up to just below 1E15. The upper limit applies after
    // rounding: 999999999999999.9 has sixteen digits, rounds to 10^15 at fifteen, and so is
    // written 1E15.
    const std::pair<long double, const char*> cases[] = {
        {0, "0"},
        {1.5L, "1.5"},
        {-0.7L, "-0.7"},
        {100, "100"},
        {0.1L, "0.1"},
        {1.0L / 3, "0.333333333333333"},
        {-2.0L / 3, "-0.666666666666667"},
        {1234567.891L, "1234567.891"},
        {123456789012345.0L, "123456789012345"},
        {999999999999999.9L, "1E15"},
        {1e15L, "1E15"},
        {-2.5e20L, "-2.5E20"},
        {0.00001L, "0.00001"},
        {0.0000123L, "0.0000123"},
        {0.000001L, "1E-6"},
        {1.5e-7L, "1.5E-7"},
        {-0.927295218001612L, "-0.927295218001612"},
        {std::numeric_limits<long double>::infinity(), "INF"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(TForm1::realText(v).toStdString(), text) << double(v);
}

TEST(Probe, RealsAndTheReadOutsThatShowThemTakeTheUsersDecimalSeparator)
{
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    const std::pair<long double, const char*> cases[] = {
        {std::atan2(-1.0L, 0.0L), "-1,5707963267949"},
        {1234567.891L, "1234567,891"},
        {0.0000123L, "0,0000123"},
        {1.5e-7L, "1,5E-7"},
        {100, "100"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(TForm1::realText(v).toStdString(), text) << double(v);

    Scene s({{100.25L, 100}});
    s.form.PaintBox1MouseDown(33, 100, 100);
    EXPECT_EQ(s.form.EditX->text(), "100,25");
    // The box shows the position divided by 10000 for direction and by 1000 for velocity: -15708
    // becomes -1,5708 and 2500 becomes 2,5.
    s.form.TrackBarSetDirection->setPosition(-15708);
    EXPECT_EQ(s.form.EditSetDirection->text(), "-1,5708");
    s.form.TrackBarSetVelocity->setPosition(2500);
    EXPECT_EQ(s.form.EditSetVelocity->text(), "2,5");
}

TEST(Probe, ProbeReadsOutTheNearestAgentAndIsolatesIt)
{
    Scene s({{100, 100}, {400.25L, 300.5L}, {700, 500}});
    Agent& a = s.w.agents[1];
    // A 3-4-5 triangle: the speed is 5 and the heading atan2(-4, 3) = -0.927295218001612, negative
    // because up is negative y.
    a.dx = 3;
    a.dy = -4;
    a.alive = 1;
    a.age = 7;
    a.sex = 1;
    a.hunger = 2;
    a.wealth = 9;
    a.nearestNeighbour = 2;
    a.followedAgent = 5;
    s.markFrame();

    s.form.PaintBox1MouseDown(33, 402, 301);

    EXPECT_EQ(s.w.pickedAgent, 1);
    EXPECT_EQ(s.w.trackedAgent, 1);
    EXPECT_EQ(s.form.TrackBarTrackAgent->position(), 1);
    EXPECT_EQ(s.form.EditAgentToTrack->text(), "1");
    EXPECT_FALSE(s.w.trackingEnabled) << "probing isolates without switching tracking on";
    EXPECT_EQ(s.hiddenCount(), agentSlots - 1);
    EXPECT_FALSE(s.w.agents[1].hidden);
    EXPECT_FALSE(s.marked()) << "isolating redraws everything";

    const std::pair<Edit*, const char*> readOut[] = {
        {s.form.EditWho, "1"},    {s.form.EditX, "400.25"},
        {s.form.EditY, "300.5"},  {s.form.EditDX, "3"},
        {s.form.EditDY, "-4"},    {s.form.EditDir, "-0.927295218001612"},
        {s.form.EditVel, "5"},    {s.form.EditAlive, "1"},
        {s.form.EditNN, "2"},     {s.form.EditNNR, "5"},
        {s.form.EditAge, "7"},    {s.form.EditSex, "1"},
        {s.form.EditHunger, "2"}, {s.form.EditWealth, "9"},
    };
    for (const auto& [edit, text] : readOut)
        EXPECT_EQ(edit->text().toStdString(), text);

    // Tracking on and off again shows everyone.
    s.form.RadioGroupTrack->setItemIndex(1);
    EXPECT_TRUE(s.w.trackingEnabled);
    s.form.RadioGroupTrack->setItemIndex(0);
    EXPECT_FALSE(s.w.trackingEnabled);
    EXPECT_EQ(s.hiddenCount(), 0);
}

TEST(Probe, ProbingTheTrackedAgentOnlyRefreshesTheReadOut)
{
    Scene s({{100, 100}, {400, 300}});
    s.form.TrackBarTrackAgent->setPosition(1);
    // Moving the slider isolated agent 1. Showing everyone again makes a second isolation
    // noticeable, and the new dx below proves that the read-out is fresh.
    for (Agent& a : s.w.agents)
        a.hidden = false;
    s.markFrame();
    s.w.agents[1].dx = 0.25L;

    s.form.PaintBox1MouseDown(33, 400, 300);

    EXPECT_EQ(s.form.EditDX->text(), "0.25");
    EXPECT_EQ(s.hiddenCount(), 0);
    EXPECT_TRUE(s.marked()) << "no redraw";
}

TEST(Probe, ProbeWithNobodyNearReadsOutThePreviouslyPickedAgent)
{
    Scene s({{1200, 700}, {1250, 750}});
    // Set by hand, since a click with no agent near falls back on the earlier pick; 1250 is that
    // agent's x.
    s.w.pickedAgent = 1;
    s.form.PaintBox1MouseDown(33, 0, 0);
    EXPECT_EQ(s.w.pickedAgent, 1);
    EXPECT_EQ(s.w.trackedAgent, 1);
    EXPECT_EQ(s.form.EditX->text(), "1250");
}

TEST(Probe, TrackingAnAgentBeyondThePopulationShowsNoAgent)
{
    Scene s({{100, 100}, {400, 300}, {700, 500}});
    // Draws the three agents first, so the black picture below shows that they were removed.
    s.form.redrawAll();
    s.form.TrackBarTrackAgent->setPosition(500);
    EXPECT_EQ(s.w.trackedAgent, 500);
    EXPECT_EQ(s.form.EditAgentToTrack->text(), "500");
    EXPECT_TRUE(s.w.agents[0].hidden && s.w.agents[1].hidden && s.w.agents[2].hidden);
    const QImage shown = s.form.PaintBox1->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    // ASSERT stops at the first lit pixel instead of reporting each one, and the mask drops the
    // alpha byte so that only colour counts.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

TEST(Probe, NumberBoxClampsAndReportsTextThatIsNoInteger)
{
    struct Case {
        const char* text;
        int tracked;
        const char* boxAfter;
        const char* error;
    };
    // A number above 699 is clamped and the box rewritten. Text that is empty or too large for an
    // int leaves the box as typed and agent 3 tracked, with one message.
    const Case cases[] = {
        {"42", 42, "42", nullptr},
        {"800", 699, "699", nullptr},
        {"", 3, "", "'' is not a valid integer value"},
        {"99999999999", 3, "99999999999", "'99999999999' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scene s({{100, 100}});
        s.form.TrackBarTrackAgent->setPosition(3);
        s.form.EditAgentToTrack->setText(c.text);
        EXPECT_EQ(s.w.trackedAgent, c.tracked);
        EXPECT_EQ(s.form.TrackBarTrackAgent->position(), c.tracked);
        EXPECT_EQ(s.form.EditAgentToTrack->text().toStdString(), c.boxAfter);
        if (c.error) {
            // ASSERT rather than EXPECT, because the next line reads errors[0], which an empty
            // list does not have.
            ASSERT_EQ(s.errors.size(), 1);
            EXPECT_EQ(s.errors[0].toStdString(), c.error);
        } else {
            EXPECT_TRUE(s.errors.isEmpty());
        }
    }
}

TEST(Probe, NudgesStepTheTrackedAgentAndStopAtTheEnds)
{
    Scene s({{100, 100}});
    s.form.PanelNudgeLeftClick();
    EXPECT_EQ(s.w.trackedAgent, 0);
    EXPECT_EQ(s.hiddenCount(), 0) << "nothing happens at the left end";

    s.form.PanelNudgeRightClick();
    EXPECT_EQ(s.w.trackedAgent, 1);
    EXPECT_EQ(s.form.EditAgentToTrack->text(), "1");
    s.form.PanelNudgeLeftClick();
    EXPECT_EQ(s.w.trackedAgent, 0);

    s.form.TrackBarTrackAgent->setPosition(699);
    // Tracking 699 hid the others. With the flags cleared, a count of 0 after the nudge means it
    // isolated nobody again.
    for (Agent& a : s.w.agents)
        a.hidden = false;
    s.form.PanelNudgeRightClick();
    EXPECT_EQ(s.w.trackedAgent, 699);
    EXPECT_EQ(s.hiddenCount(), 0) << "nothing happens at the right end";

    // A real mouse click, which also checks that the panel is connected to the handler called
    // directly above.
    QTest::mouseClick(s.form.PanelNudgeLeft, Qt::LeftButton);
    EXPECT_EQ(s.w.trackedAgent, 698);
}

} // namespace
