/*
 * Connects the controls that act on the whole flock at once: who follows whom, colours, headings,
 * speeds and resets. Handlers read a control, change the shared world through the engine functions
 * and write the result back to the text fields. The two sweeps also step the simulation
 * themselves, inside a single click, and draw through a wrapper around the form that repaints
 * immediately. Recolouring goes through the colour control as well, so that the next drawing uses
 * the colours stored in the agents.
 */
#include "ui/unit1.h"

#include "engine/collective.h"
#include "engine/step.h"
#include "render/glyphs.h"

#include <functional>
#include <iterator>

namespace {

/// The window as a sweep presents it: every copy painted before the step goes on,
/// because the sweep keeps the event loop from running until it ends.
class PaintAtOnce : public Screen {
public:
    explicit PaintAtOnce(TForm1& form) : f(form) {}
    void presentFrame() override
    {
        f.presentFrame();
        f.PaintBox1->repaint();
    }
    void copyFrame() override
    {
        f.copyFrame();
        f.PaintBox1->repaint();
    }
    void blankDisplay() override { f.blankDisplay(); }
    void showCounters(int iteration, int evolvedAgents) override
    {
        f.showCounters(iteration, evolvedAgents);
        f.EditIterations->repaint();
        f.EditEvolvedNewAgents->repaint();
    }
    void raiseObstacles() override { f.raiseObstacles(); }
    // Input, timers and close requests wait until the sweep has ended.
    void processMessages() override {}
    void sleepMs(int ms) override { f.sleepMs(ms); }

private:
    // Borrowed, not owned: the sweeps create the wrapper on their own stack, so it is gone before
    // the form can be.
    TForm1& f;
};

/// Recolours the live agents in index order. The colour control switches to
/// "Assigned by User" while the first agent is done; its redraw then shows the
/// others still in their old colours, and each is drawn anew as it comes.
void colourLiveAgents(TForm1& f, const std::function<Colour(int)>& colourOf)
{
    World& w = f.world;
    for (int i = 0; i < w.population; ++i) {
        // Stored before the control switches, because the redraw and drawAgentGlyph read the
        // colour from the agent in that mode. With a population of 0 the loop does not run and the
        // colour control stays where it was.
        w.agents[i].colour = colourOf(i);
        f.RadioGroupColor->setItemIndex(0);
        drawAgentGlyph(w, w.agents[i]);
    }
}

} // namespace

void TForm1::wireCollective()
{
    ButtonFollowRandomAgent->onClick = [this] { ButtonFollowRandomAgentClick(); };
    ButtonFollowNext->onClick = [this] { ButtonFollowNextClick(); };
    ButtonFollowThree->onClick = [this] { ButtonFollowThreeClick(); };
    ButtonFollow139Hierarchy->onClick = [this] { ButtonFollow139HierarchyClick(); };
    RadioGroupAgent0Follows->onClick = [this] { RadioGroupAgent0FollowsClick(); };
    ButtonSelectColor->onClick = [this] { ButtonSelectColorClick(); };
    ButtonAllSelectedColor->onClick = [this] { ButtonAllSelectedColorClick(); };
    ButtonSetAllToCMYG->onClick = [this] { ButtonSetAllToCMYGClick(); };
    TrackBarSetDirection->onChange = [this] { TrackBarSetDirectionChange(); };
    TrackBarSetVelocity->onChange = [this] { TrackBarSetVelocityChange(); };
    EditSetDirection->onClick = [this] { EditSetDirectionClick(); };
    EditSetVelocity->onClick = [this] { EditSetVelocityClick(); };
    ButtonEqualizeVelocity->onClick = [this] { ButtonEqualizeVelocityClick(); };
    ButtonFormRightLane->onClick = [this] { ButtonFormRightLaneClick(); };
    Button1->onClick = [this] { Button1Click(); };
    ButtonLaunchAsteroidsFromMars->onClick = [this] { ButtonLaunchAsteroidsFromMarsClick(); };
    ButtonLaunchAsteroidsFromJupiter->onClick = [this] { ButtonLaunchAsteroidsFromJupiterClick(); };
    ButtonLaunchAsteroidsFromRadius->onClick = [this] { ButtonLaunchAsteroidsFromRadiusClick(); };
    TrackBarLaunchVelocity->onChange = [this] { TrackBarLaunchVelocityChange(); };
    EditLaunchVelocity->onChange = [this] { EditLaunchVelocityChange(); };
    // The timer's handler lives with the launch buttons; RadioGroupAutoClick enables it when the
    // current rule is 6 or 18 to 21.
    TimerOrbits.onTimer = [this] { TimerOrbitsTimer(); };
}

// Targets

void TForm1::ButtonFollowRandomAgentClick() { followRandom(world); }
void TForm1::ButtonFollowNextClick() { followNext(world); }
void TForm1::ButtonFollowThreeClick() { followThree(world); }
void TForm1::ButtonFollow139HierarchyClick() { followHierarchy(world); }

void TForm1::RadioGroupAgent0FollowsClick()
{
    // Item 0 means the cursor; any other index clears the flag.
    world.agentZeroFollowsCursor = RadioGroupAgent0Follows->itemIndex() == 0;
}

// Colours

void TForm1::ButtonSelectColorClick()
{
    // An empty result leaves both the selected colour and its swatch as they were.
    const std::optional<unsigned> chosen = dialogs.chooseColour(world.selectedColour);
    if (!chosen)
        return;
    world.selectedColour = *chosen;
    ShapeColor->setFill(toQColor(world.selectedColour));
}

void TForm1::ButtonAllSelectedColorClick()
{
    const Colour c = world.selectedColour;
    // The colour is captured by value, so the whole pass uses one colour whatever the redraws in
    // between do.
    colourLiveAgents(*this, [c](int) { return c; });
}

void TForm1::ButtonSetAllToCMYGClick() { colourLiveAgents(*this, cmygColour); }

// Directions and speeds, over all 1000 slots

void TForm1::TrackBarSetDirectionChange()
{
    ++world.directionSetCount;
    EditDirX->setText(intText(world.directionSetCount));
    // The slider counts in ten-thousandths: position 8000 gives an angle of 0.8.
    const double angle = TrackBarSetDirection->position() * 0.0001;
    headAll(world, angle);
    EditSetDirection->setText(realText(angle));
}

void TForm1::TrackBarSetVelocityChange()
{
    ++world.velocitySetCount;
    EditVelX->setText(intText(world.velocitySetCount));
    // The slider counts in thousandths: position 2500 gives a speed of 2.5.
    const double speed = TrackBarSetVelocity->position() * 0.001;
    speedAll(world, speed);
    EditSetVelocity->setText(realText(speed));
}

void TForm1::EditSetDirectionClick()
{
    // Out from -0.4 to -2.8 in steps of 0.4 and back again; the turning point occurs once, which
    // makes 13 angles.
    static const double angles[] = {-0.4, -0.8, -1.2, -1.6, -2.0, -2.4, -2.8,
                                    -2.4, -2.0, -1.6, -1.2, -0.8, -0.4};
    PaintAtOnce screen(*this);
    const int count = int(std::size(angles));
    for (int k = 0; k < count; ++k) {
        headAll(world, angles[k]);
        step(world, screen);
        // Pauses only between angles: 13 angles give 12 pauses, 6 seconds in all.
        if (k + 1 < count)
            sleepMs(500);
    }
}

void TForm1::EditSetVelocityClick()
{
    PaintAtOnce screen(*this);
    for (double speed : {0.8, 2.0, 4.0, 8.0}) {
        speedAll(world, speed);
        step(world, screen);
        sleepMs(500);
    }
    // Leaves the flock at the sweep's first speed instead of 8.0. No step follows here, so it
    // first shows in the next regular one.
    speedAll(world, 0.8);
}

// Resets

void TForm1::ButtonEqualizeVelocityClick() { equalizeVelocity(world, *this); }

void TForm1::ButtonFormRightLaneClick() { formRightLane(world, *this); }

void TForm1::Button1Click()
{
    // Depth 95 on the slider is a stereo divisor of -5.
    TrackBarDepth->setPosition(95);
    // With the divisor at -5, drawStereoPair shifts the second triangle by (fieldHeight / 2 - z) /
    // -5 columns: at height 600 and z 100 that is 40 to the left.
    equalizeDepth(world);
}
