/*
 * Builds the control panel and carries its settings into the world. buildPanel creates nested
 * boxes at fixed pixel positions through the helpers above it, then colours the echo edits and
 * connects the handlers last. A typical handler reads its control, writes the value to world and
 * echoes it in an edit; those that change the agents' look also redraw. RadioGroupRulesClick works
 * one level higher and moves other controls to settings that go with the chosen rule. buildPanel
 * itself copies none of the controls' start values into world.
 */
#include "ui/unit1.h"

#include "render/frame.h"
#include "render/glyphs.h"
#include "files/panel_items.h"

#include <QDir>
#include <QGridLayout>

namespace {

// Tahoma is rarely installed on Linux; a condensed sans keeps the captions about as wide.
QFont panelFont()
{
    QFont f;
    f.setFamilies({"Tahoma", "DejaVu Sans Condensed", "Sans Serif"});
    f.setPointSize(8);
    return f;
}

// The Window colour of a child widget shows only with autoFillBackground on; otherwise the
// parent's background would be seen through it.
void fill(QWidget* w, QColor colour)
{
    w->setAutoFillBackground(true);
    // A copy is changed in one role and set back, so that the other roles, such as the text
    // colours, stay as they were.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

// Edits and memos paint the area behind their text in Base, which fill does not touch.
void fillBase(QWidget* w, QColor colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
}

// As in the helpers below, r is relative to the parent, which also owns the new control, so
// callers never delete the pointer they get.
GroupBox* groupBox(QWidget* parent, const QString& caption, QRect r, QColor colour)
{
    auto* g = new GroupBox(parent, caption);
    g->setGeometry(r);
    fill(g, colour);
    return g;
}

// Taking the array by reference lets the compiler deduce N, so the list follows the table's length
// and no count has to be kept in step.
template <std::size_t N>
QStringList items(const char* const (&texts)[N])
{
    QStringList list;
    for (const char* t : texts)
        list << t;
    return list;
}

// Inside this function the parameter hides the helper items, so a table has to be turned into a
// list by the caller.
RadioGroup* radios(QWidget* parent, const QString& caption, const QStringList& items, int columns,
                   int itemIndex, QRect r, QColor colour)
{
    auto* g = new RadioGroup(parent, caption, items, columns, itemIndex);
    // The panel's fixed rectangles leave one text line per row under each caption.
    g->layout()->setContentsMargins(4, 0, 2, 0);
    // The cast gives null if the group uses another kind of layout, and the spacing is then left
    // alone.
    if (auto* grid = qobject_cast<QGridLayout*>(g->layout()))
        grid->setHorizontalSpacing(2);
    g->setGeometry(r);
    fill(g, colour);
    return g;
}

Label* label(QWidget* parent, const QString& caption, QRect r)
{
    auto* l = new Label(parent, caption);
    l->setGeometry(r);
    return l;
}

Edit* edit(QWidget* parent, const QString& text, QRect r)
{
    auto* e = new Edit(parent, text);
    e->setGeometry(r);
    return e;
}

Button* button(QWidget* parent, const QString& caption, QRect r)
{
    auto* b = new Button(parent, caption);
    b->setGeometry(r);
    return b;
}

TrackBar* trackBar(QWidget* parent, int min, int max, int position, int frequency, QRect r)
{
    auto* t = new TrackBar(parent, min, max, position, frequency);
    t->setGeometry(r);
    return t;
}

/// A captioned slider on one row: caption, slider, echo edit.
struct SliderRow {
    Label* caption;
    TrackBar* bar;
    Edit* echo;
};

// The echo text is passed apart from the position because an echo need not show the position
// itself: the speed slider starts at 50 and its echo at 0.
SliderRow sliderRow(QWidget* parent, const QString& caption, int x, int y, int width, int min,
                    int max, int position, int frequency, const QString& echoText)
{
    // The slider gets what the caption, the echo and a gap of 6 leave. With x = 8 and width = 280
    // it starts at 92 and is 146 wide, and the echo starts at 244. The vertical offsets 4, 0 and 3
    // bring the heights 16, 26 and 20 to about the same middle line.
    const int captionWidth = 84, echoWidth = 44;
    SliderRow row;
    row.caption = label(parent, caption, QRect(x, y + 4, captionWidth, 16));
    row.bar = trackBar(parent, min, max, position, frequency,
                       QRect(x + captionWidth, y, width - captionWidth - echoWidth - 6, 26));
    row.echo = edit(parent, echoText, QRect(x + width - echoWidth, y + 3, echoWidth, 20));
    return row;
}

} // namespace

// Each box must exist before the controls placed in it, as it is their parent and the origin of
// their coordinates. Handlers find their choices by item number, so the order of the captions in a
// radio group is part of its behaviour.
void TForm1::buildPanel()
{
    using namespace panelColours;
    const QColor inner = subgroup;

    GroupBoxControls = new GroupBox(this, " flockwork    On this control: MouseDown to drag.  On display: "
                                          "RightClick for PopUp, WheelClick to hide or show this control.");
    GroupBoxControls->setGeometry(24, 32, 960, 910);
    GroupBoxControls->setFont(panelFont());
    {
        // Child widgets inherit these roles, so captions are white and edit text is black
        // throughout the panel unless a control sets its own colour.
        QPalette p = GroupBoxControls->palette();
        p.setColor(QPalette::Window, panel);
        p.setColor(QPalette::WindowText, Qt::white);
        p.setColor(QPalette::Base, echo);
        p.setColor(QPalette::Text, Qt::black);
        GroupBoxControls->setPalette(p);
        GroupBoxControls->setAutoFillBackground(true);
    }

    // " World  Time && Space "
    GroupBox11 = groupBox(GroupBoxControls, " World  Time && Space ", QRect(13, 25, 295, 330), group);
    ButtonRun = button(GroupBox11, "Run", QRect(8, 18, 53, 22));
    ButtonStep = button(GroupBox11, "Step", QRect(64, 18, 53, 22));
    ButtonStop = button(GroupBox11, "Stop", QRect(120, 18, 53, 22));
    ButtonReset = button(GroupBox11, "Reset", QRect(176, 18, 53, 22));
    Panel1 = new Panel(GroupBox11, "Close", Qt::red, Qt::white, true);
    Panel1->setGeometry(234, 18, 54, 22);
    LabelIterations = label(GroupBox11, "Iterations", QRect(8, 48, 76, 16));
    EditIterations = edit(GroupBox11, "0", QRect(92, 46, 80, 20));
    fillBase(EditIterations, Qt::white);
    {
        // r is reused for each row, so its three pointers must reach the members before the next
        // call overwrites them. This slider starts at its maximum, which stands for a delay of 0.
        SliderRow r = sliderRow(GroupBox11, "Slow <-> Fast", 8, 70, 280, 0, 50, 50, 2, "0");
        LabelSimSpeed = r.caption, TrackBarSimSpeed = r.bar, EditDelay = r.echo;
        r = sliderRow(GroupBox11, "Population", 8, 98, 280, 3, 700, 300, 50, "300");
        LabelPopulation = r.caption, TrackBarPopulation = r.bar, EditPop = r.echo;
    }
    GroupBox6 = groupBox(GroupBox11, " Display ", QRect(6, 128, 283, 98), panel);
    ButtonClear = button(GroupBox6, "Clear Now", QRect(6, 26, 66, 22));
    // The captions stand in the order of the intervals table in RadioGroupClearScreenTimerClick;
    // change the two together.
    RadioGroupClearScreenTimer = radios(GroupBox6, " Clear Interval ", {"Off", "15s", "30s", "60s"}, 4,
                                        0, QRect(76, 14, 201, 38), inner);
    ButtonRenderNow = button(GroupBox6, "Render Now", QRect(6, 66, 66, 22));
    // Likewise paired by position with the table in RadioGroupRenderIntervalClick, where 1k is
    // 1000.
    RadioGroupRenderInterval = radios(GroupBox6, " Render Interval ", {"1", "10", "100", "1k"}, 4, 0,
                                      QRect(76, 54, 201, 38), inner);
    // RadioGroupSpaceClick treats item 3 of spaceItems specially, so inserting an item before it
    // would move that meaning to another mode.
    RadioGroupSpace = radios(GroupBox11, " Space ", items(spaceItems), 2, 1, QRect(6, 230, 172, 84), panel);
    RadioGroupAuto = radios(GroupBox11, " Auto Run ", {"Off", "On"}, 2, 0, QRect(184, 230, 105, 40), panel);
    LabelEvolvedNewAgents = label(GroupBox11, "Evolved Agents", QRect(184, 274, 100, 16));
    EditEvolvedNewAgents = edit(GroupBox11, "0", QRect(184, 292, 62, 20));
    EditFocus = edit(GroupBox11, "Focus", QRect(270, 292, 15, 20));
    fillBase(EditFocus, group);

    // " Agent Visualization "
    GroupBox1 = groupBox(GroupBoxControls, " Agent Visualization ", QRect(320, 25, 624, 330), group);
    // Item 11 of this list switches the stereo mode on in RadioGroupColorClick.
    RadioGroupColor = radios(GroupBox1, " Color ", items(colourModeItems), 4, 1, QRect(8, 16, 608, 92), panel);
    // Item 3 is the thin line, which RadioGroupAgentVizClick and the orbital rules refer to by
    // number.
    RadioGroupAgentViz = radios(GroupBox1, " Shape ", items(shapeItems), 4, 0, QRect(6, 112, 344, 38), panel);
    RadioGroupOutline = radios(GroupBox1, " Pen ", {"Black", "Brush", "..."}, 3, 0,
                               QRect(353, 112, 162, 38), panel);
    RadioGroupTrail = radios(GroupBox1, " Trail ", {"No", "Yes"}, 2, 0, QRect(518, 112, 98, 38), panel);
    RadioGroupSpectrum = radios(GroupBox1, " Color Spectrum ",
                                {"Full", "K-B", "B-C", "C-G", "G-Y", "Y-R", "R-M", "M-W"}, 8, 0,
                                QRect(8, 154, 404, 38), panel);
    // The caption is the item number plus one, which is how RadioGroupPenWidthClick works out the
    // width.
    RadioGroupPenWidth = radios(GroupBox1, " Pen Width ", {"1", "2", "3", "4"}, 4, 0,
                                QRect(416, 154, 200, 38), panel);
    {
        SliderRow r = sliderRow(GroupBox1, "Size", 8, 202, 300, 1, 80, 10, 5, "10");
        LabelSize = r.caption, TrackBarSize = r.bar, EditSize = r.echo;
        r = sliderRow(GroupBox1, "Color Range", 8, 236, 300, 0, 10000, 500, 500, "500");
        LabelColorRange = r.caption, TrackBarColorRange = r.bar, EditColorRange = r.echo;
        r = sliderRow(GroupBox1, "Measure Radius", 8, 270, 300, 0, 750, 0, 100, "0");
        LabelMeasureRadius = r.caption, TrackBarMeasureRadius = r.bar, EditMeasureRadius = r.echo;
        r = sliderRow(GroupBox1, "3D Depth", 316, 202, 300, 0, 200, 40, 10, "40");
        LabelDepth = r.caption, TrackBarDepth = r.bar, EditDepth = r.echo;
        // The slider runs against its echo: position 44 shows as 255 - 44 = 211, as in
        // TrackBarCyanChange.
        r = sliderRow(GroupBox1, "3D R/C Ratio", 316, 236, 300, 0, 255, 44, 25, "211");
        LabelCyan = r.caption, TrackBarCyan = r.bar, EditCyan = r.echo;
    }

    // " Agent Settings "
    GroupBox8 = groupBox(GroupBoxControls, " Agent Settings ", QRect(14, 370, 930, 420), group);
    // The position in ruleItems becomes world.ruleIndex, and RadioGroupRulesClick tests for items
    // 10 and 18 to 21, so new rules belong at the end unless those numbers are changed too.
    RadioGroupRules =
        radios(GroupBox8, " Agent Behavioral Rules ", items(ruleItems), 5, 2, QRect(8, 16, 914, 110), panel);
    {
        SliderRow r = sliderRow(GroupBox8, "Sight Radius", 8, 130, 310, 1, 800, 200, 50, "200");
        LabelRadius = r.caption, TrackBarRadius = r.bar, EditRadius = r.echo;
        // The row serves two purposes: its caption changes to Gravitation under the orbital rules,
        // which is why the label is kept as a member.
        r = sliderRow(GroupBox8, "Independence", 8, 158, 310, 1, 2000, 300, 200, "300");
        Label5 = r.caption, TrackBarIndependence = r.bar, EditStubbornness = r.echo;
        r = sliderRow(GroupBox8, "Variation", 8, 186, 310, 0, 200, 0, 10, " 0");
        LabelVariance = r.caption, TrackBarVariance = r.bar, EditVariance = r.echo;
    }
    RadioGroupObstacles = radios(GroupBox8, " Obstacles ", {"No", "Yes"}, 1, 0, QRect(8, 212, 88, 64), panel);
    Label12 = label(GroupBox8, "Ctrl-left-click to add 3 obstacles.", QRect(104, 236, 214, 20));

    GroupBox2 = groupBox(GroupBox8,
                      " Assign Agents as Musicians (shift-left-click).  They will be colored white.  ",
                      QRect(326, 132, 596, 140), panel);
    RadioGroupSound = radios(GroupBox2, " Music ", {"N", "Y"}, 2, 0, QRect(6, 16, 86, 38), inner);
    RadioGroupVoices = radios(GroupBox2, " Players ", {"1", "2"}, 2, 1, QRect(96, 16, 84, 38), inner);
    RadioGroupKeyboard = radios(GroupBox2, " Keys ", {"7", "47"}, 2, 1, QRect(184, 16, 90, 38), inner);
    // The item number plus one is the rate, so the start item 6 means seven notes per second.
    RadioGroupBeatsPerSecond = radios(GroupBox2, " Notes per Second ", {"1", "2", "3", "4", "5", "6", "7"}, 7,
                                      6, QRect(278, 16, 312, 38), inner);
    // Both players share this list. Its order must match instrumentPrograms in the music code,
    // which is indexed by the item chosen here.
    const QStringList instruments{"Mbox", "Glock", "Rhodes", "Breath"};
    RadioGroupInstrument1 =
        radios(GroupBox2, " Player 1 Instrument ", instruments, 4, 1, QRect(6, 56, 262, 38), inner);
    RadioGroupInstrument2 =
        radios(GroupBox2, " Player 2 Instrument ", instruments, 4, 2, QRect(6, 96, 262, 38), inner);
    // The first line serves as the heading for the tag, note and heading values that
    // TimerSoundTimer adds below it.
    MemoProbe = new Memo(GroupBox2, {"Tag Note Direction"});
    MemoProbe->setGeometry(274, 60, 316, 74);
    fillBase(MemoProbe, Qt::white);

    GroupBox3 = groupBox(GroupBox8, " Assign an Agent an Agent to Seek ", QRect(8, 280, 212, 132), panel);
    ButtonFollowRandomAgent = button(GroupBox3, "Rand", QRect(8, 22, 46, 22));
    ButtonFollowNext = button(GroupBox3, "Next", QRect(58, 22, 46, 22));
    ButtonFollow139Hierarchy = button(GroupBox3, "1:3:9", QRect(108, 22, 46, 22));
    ButtonFollowThree = button(GroupBox3, "3", QRect(158, 22, 46, 22));
    // Y comes first here, unlike in the other yes/no groups, so item 0 means yes and the start
    // item 1 means no.
    RadioGroupAgent0Follows = radios(GroupBox3, " Cursor ", {"Y", "N"}, 2, 1, QRect(8, 54, 96, 38), inner);

    GroupBox10 = groupBox(GroupBox8, " Assign an Agent a Color ", QRect(224, 280, 170, 132), panel);
    ButtonSelectColor = button(GroupBox10, "Select ", QRect(8, 22, 80, 22));
    ShapeColor = new Shape(GroupBox10, Qt::white, Qt::black);
    ShapeColor->setGeometry(96, 22, 66, 22);
    ButtonAllSelectedColor = button(GroupBox10, "to alt-left-clicked", QRect(8, 52, 154, 22));
    ButtonSetAllToCMYG = button(GroupBox10, " CMYG to all", QRect(8, 82, 154, 22));

    GroupBox9 = groupBox(GroupBox8, " Set All Agents' Directions && Velocities ", QRect(398, 280, 254, 132), panel);
    LabelSetDirection = label(GroupBox9, "Dir: -pi to +pi", QRect(8, 20, 150, 16));
    // The slider holds whole numbers, so the range in the caption is scaled up: 31400 stands for
    // 3.14.
    TrackBarSetDirection = trackBar(GroupBox9, -31400, 31400, 0, 10000, QRect(8, 36, 148, 26));
    EditSetDirection = edit(GroupBox9, "0", QRect(160, 39, 44, 20));
    EditDirX = edit(GroupBox9, "", QRect(208, 39, 38, 20));
    LabelSetVelocity = label(GroupBox9, "Vel: 0.7 to 7.0", QRect(8, 70, 150, 16));
    // Scaled by 1000: 700 to 7000 stand for 0.7 to 7.0.
    TrackBarSetVelocity = trackBar(GroupBox9, 700, 7000, 700, 1000, QRect(8, 86, 148, 26));
    EditSetVelocity = edit(GroupBox9, "0.7", QRect(160, 89, 44, 20));
    EditVelX = edit(GroupBox9, "", QRect(208, 89, 38, 20));

    GroupBox13 = groupBox(GroupBox8, " Resets ", QRect(656, 280, 266, 132), panel);
    GroupBox12 = groupBox(GroupBox13, " Launch Asteroids from: ", QRect(6, 16, 150, 52), inner);
    ButtonLaunchAsteroidsFromMars = button(GroupBox12, "Mars", QRect(6, 22, 44, 22));
    ButtonLaunchAsteroidsFromJupiter = button(GroupBox12, "Jupiter", QRect(52, 22, 48, 22));
    ButtonLaunchAsteroidsFromRadius = button(GroupBox12, "Radius", QRect(102, 22, 44, 22));
    GroupBox14 = groupBox(GroupBox13, " Launch Velocity ", QRect(6, 72, 150, 54), inner);
    TrackBarLaunchVelocity = trackBar(GroupBox14, 1, 5000, 1500, 1000, QRect(4, 14, 142, 20));
    EditLaunchVelocity = new Edit(GroupBox14, "1500", true);
    EditLaunchVelocity->setGeometry(6, 34, 50, 18);
    LabelLaunchVelocity = label(GroupBox14, "x 1000", QRect(62, 35, 60, 16));
    ButtonEqualizeVelocity = button(GroupBox13, "Equalize Velocity", QRect(160, 22, 100, 30));
    Button1 = button(GroupBox13, "Equalize 3D Depth", QRect(160, 58, 100, 30));
    ButtonFormRightLane = button(GroupBox13, "Form Right Lane", QRect(160, 94, 100, 30));

    // The track group (17, 800, 754 by 87) is built by buildTrackGroup.
    GroupBox5 = groupBox(GroupBoxControls, " Agents ", QRect(777, 800, 81, 87), group);
    ButtonSavePopulation = button(GroupBox5, "Save", QRect(8, 22, 65, 24));
    ButtonOpenPopulation = button(GroupBox5, "Open", QRect(8, 54, 65, 24));
    GroupBox4 = groupBox(GroupBoxControls, " Image ", QRect(864, 800, 80, 87), group);
    ButtonSaveImage = button(GroupBox4, "Save", QRect(8, 22, 64, 24));

    // Echo edits that show a count or a value the user does not type.
    for (Edit* e : {EditDelay, EditPop, EditEvolvedNewAgents, EditSize, EditColorRange, EditDepth, EditCyan,
                    EditMeasureRadius, EditRadius, EditStubbornness, EditVariance, EditSetDirection, EditDirX,
                    EditSetVelocity, EditVelX, EditLaunchVelocity})
        fillBase(e, echo);

    // Connected only now that the controls exist: a handler such as RadioGroupRulesClick reaches
    // into several groups and would meet unset pointers if it ran during the building. The music
    // controls get their handlers in startMusic.
    ButtonRun->onClick = [this] { ButtonRunClick(); };
    ButtonStep->onClick = [this] { ButtonStepClick(); };
    ButtonStop->onClick = [this] { ButtonStopClick(); };
    ButtonReset->onClick = [this] { ButtonResetClick(); };
    Panel1->onClick = [this] { Panel1Click(); };
    TrackBarSimSpeed->onChange = [this] { TrackBarSimSpeedChange(); };
    TrackBarPopulation->onChange = [this] { TrackBarPopulationChange(); };
    ButtonClear->onClick = [this] { ButtonClearClick(); };
    RadioGroupClearScreenTimer->onClick = [this] { RadioGroupClearScreenTimerClick(); };
    TimerClearScreen.onTimer = [this] { TimerClearScreenTimer(); };
    ButtonRenderNow->onClick = [this] { ButtonRenderNowClick(); };
    RadioGroupRenderInterval->onClick = [this] { RadioGroupRenderIntervalClick(); };
    RadioGroupSpace->onClick = [this] { RadioGroupSpaceClick(); };
    TrackBarSize->onChange = [this] { TrackBarSizeChange(); };
    RadioGroupAgentViz->onClick = [this] { RadioGroupAgentVizClick(); };
    RadioGroupColor->onClick = [this] { RadioGroupColorClick(); };
    RadioGroupSpectrum->onClick = [this] { RadioGroupSpectrumClick(); };
    RadioGroupTrail->onClick = [this] { RadioGroupTrailClick(); };
    RadioGroupOutline->onClick = [this] { RadioGroupOutlineClick(); };
    RadioGroupPenWidth->onClick = [this] { RadioGroupPenWidthClick(); };
    TrackBarColorRange->onChange = [this] { TrackBarColorRangeChange(); };
    TrackBarDepth->onChange = [this] { TrackBarDepthChange(); };
    TrackBarCyan->onChange = [this] { TrackBarCyanChange(); };
    TrackBarMeasureRadius->onChange = [this] { TrackBarMeasureRadiusChange(); };
    RadioGroupRules->onClick = [this] { RadioGroupRulesClick(); };
    TrackBarRadius->onChange = [this] { TrackBarRadiusChange(); };
    TrackBarIndependence->onChange = [this] { TrackBarIndependenceChange(); };
    TrackBarVariance->onChange = [this] { TrackBarVarianceChange(); };
    RadioGroupObstacles->onClick = [this] { RadioGroupObstaclesClick(); };
    ButtonSaveImage->onClick = [this] { ButtonSaveImageClick(); };
    ButtonSavePopulation->onClick = [this] { ButtonSavePopulationClick(); };
    ButtonOpenPopulation->onClick = [this] { ButtonOpenPopulationClick(); };
}

// Rule selection

void TForm1::RadioGroupRulesClick()
{
    const int item = RadioGroupRules->itemIndex();
    // No selection stores -1, which fails both tests below and so gets the ordinary settings.
    world.ruleIndex = item;
    if (item >= 18 && item <= 21) {
        // Under the orbital rules the same slider is the gravitational constant.
        Label5->setText("Gravitation");
        RadioGroupAgentViz->setItemIndex(3);
        TrackBarSize->setPosition(1);
        // With the items No and Yes this is item 1, the one that RadioGroupTrailClick takes as
        // trails on.
        RadioGroupTrail->setItemIndex(RadioGroupTrail->count() - 1);
        // TrackBarIndependenceChange writes the position to the gravitation as well as to the
        // independence, so this is the strength the orbital rules start with.
        TrackBarIndependence->setPosition(1000);
        RadioGroupOutline->setItemIndex(1);
        TrackBarColorRange->setPosition(3000);
        return;
    }
    // This rule sets the size only; the slider's caption, the colour range and the pen width stay
    // as the rule before left them.
    if (item == 10) {
        TrackBarSize->setPosition(20);
        return;
    }
    // Takes back the orbital caption and colour range. Shape, trail, size and the value of the
    // independence slider are left as they are.
    Label5->setText("Independence");
    TrackBarColorRange->setPosition(500);
    RadioGroupPenWidth->setItemIndex(0);
}

// One-step bindings of the world group and the agent settings

void TForm1::TrackBarSimSpeedChange()
{
    // The slider runs from slow to fast, so the delay is its mirror image: with a maximum of 50,
    // position 50 gives 0 ms and position 20 gives 30 ms.
    world.stepDelayMs = TrackBarSimSpeed->max() - TrackBarSimSpeed->position();
    EditDelay->setText(intText(world.stepDelayMs));
}

void TForm1::TrackBarPopulationChange()
{
    // Saved before the new count overwrites it, because the test below needs both.
    world.previousPopulation = world.population;
    world.population = TrackBarPopulation->position();
    EditPop->setText(intText(world.population));
    // Agents beyond the new count would otherwise stay on the display until the next copy.
    if (world.population < world.previousPopulation)
        blankDisplay();
    // Comes last, so that the reset already sees the new population; it runs whether the count
    // grew or shrank.
    resetWorld();
}

void TForm1::TrackBarRadiusChange()
{
    world.sightRadius = TrackBarRadius->position();
    EditRadius->setText(intText(world.sightRadius));
}

void TForm1::TrackBarIndependenceChange()
{
    world.independence = TrackBarIndependence->position();
    // The same number is kept twice, as an integer for the independence and as a long double for
    // the gravitation, so both must be written together.
    world.gravitation = static_cast<long double>(world.independence);
    EditStubbornness->setText(intText(world.independence));
}

void TForm1::TrackBarVarianceChange()
{
    world.variance = TrackBarVariance->position();
    EditVariance->setText(intText(world.variance));
}

void TForm1::TrackBarMeasureRadiusChange()
{
    world.measureRadius = TrackBarMeasureRadius->position();
    EditMeasureRadius->setText(intText(world.measureRadius));
}

void TForm1::RadioGroupSpaceClick()
{
    world.spaceMode = RadioGroupSpace->itemIndex();
    // "Evolve Ran" keeps counting the agents it replaces across the switch.
    if (world.spaceMode != 3) {
        // The count and its echo are set back together, so that the edit agrees with the world.
        world.evolvedAgents = 0;
        EditEvolvedNewAgents->setText(intText(0));
    }
}

void TForm1::RadioGroupObstaclesClick()
{
    const int item = RadioGroupObstacles->itemIndex();
    // Switching on sets this flag alone and shows no shape. Switching off also hides the three
    // shapes and clears their visible flags, so the old obstacles do not come back by switching on
    // again.
    world.obstaclesEnabled = item != 0;
    if (item == 0) {
        Shape* shapes[3] = {Shape1, Shape2, Shape3};
        for (int k = 0; k < 3; ++k) {
            shapes[k]->hide();
            world.obstacles[k].visible = false;
        }
    }
}

// Colour

void TForm1::RadioGroupColorClick()
{
    // Paints at once, still in the old colour mode, before the fields below change.
    repaint();
    const int item = RadioGroupColor->itemIndex();
    world.colourMode = item;
    // The anaglyph's thin outlines are hard to see at width 1.
    world.stereoMode = item == 11;
    // Each colour mode click sets the pen anew, so a width chosen earlier is replaced: item 1, a
    // width of 2, for the anaglyph and item 0, a width of 1, for the rest.
    RadioGroupPenWidth->setItemIndex(world.stereoMode ? 1 : 0);
    // Both redraws follow the changes above, so that they use the new mode.
    redrawAll();
    redrawGlyphs(world);
}

void TForm1::TrackBarColorRangeChange()
{
    world.colourRange = TrackBarColorRange->position();
    EditColorRange->setText(intText(world.colourRange));
}

void TForm1::RadioGroupSpectrumClick() { world.spectrumBand = RadioGroupSpectrum->itemIndex(); }

// Glyphs

void TForm1::RadioGroupAgentVizClick()
{
    // Erasing has to come before glyphShape changes, while the world still names the shape the
    // glyphs were drawn in.
    for (int i = 0; i < world.population; ++i)
        eraseAgentGlyph(world, world.agents[i]);
    redrawAll();
    // Pending events are handled here, so the world may differ afterwards; the item and the
    // population are therefore read afresh below instead of being taken at the top.
    processMessages();
    world.glyphShape = RadioGroupAgentViz->itemIndex();
    // A thin line in black would vanish on the black field.
    RadioGroupOutline->setItemIndex(world.glyphShape == 3 ? 1 : 0);
    redrawAll();
    // The agents are drawn in the new shape at once, without waiting for a step.
    for (int i = 0; i < world.population; ++i)
        drawAgentGlyph(world, world.agents[i]);
}

void TForm1::TrackBarSizeChange()
{
    world.glyphSize = TrackBarSize->position();
    EditSize->setText(intText(world.glyphSize));
}

void TForm1::RadioGroupOutlineClick() { world.outlineMode = RadioGroupOutline->itemIndex(); }

void TForm1::TrackBarDepthChange()
{
    // The slider's 0 to 200 becomes -100 to 100. Positions 99, 100 and 101 would give -1, 0 and 1
    // and all become -2, while 102 gives 2.
    int depth = TrackBarDepth->position() - 100;
    // The depth divides the stereo offset: keep it away from 0 and from the huge offsets of ±1.
    if (depth >= -1 && depth <= 1)
        depth = -2;
    world.stereoDepth = depth;
    EditDepth->setText(intText(depth));
}

void TForm1::TrackBarCyanChange()
{
    const int v = 255 - TrackBarCyan->position();
    // Puts v into the second and third byte and leaves the lowest at 0, so the two channels are
    // always equal: v = 211 gives 0xD3D300. Converting to Colour first makes the products be
    // computed in that type.
    world.stereoRightColour = Colour(v) * 256 + Colour(v) * 65536;
    EditCyan->setText(intText(v));
}

// Display refresh

void TForm1::ButtonClearClick() { redrawAll(); }

// Does the same as the Clear Now button, once per interval.
void TForm1::TimerClearScreenTimer() { redrawAll(); }

void TForm1::RadioGroupClearScreenTimerClick()
{
    // Indexed by the item. The 0 for Off is never used, as that item returns early, but it keeps
    // the other entries in line with the captions.
    static const int intervals[] = {0, 15000, 30000, 60000};
    const int item = RadioGroupClearScreenTimer->itemIndex();
    // No selection, -1, counts as Off and never reaches the table.
    if (item <= 0) {
        TimerClearScreen.setEnabled(false);
        return;
    }
    // Set before enabling, so that the timer starts with the new interval.
    TimerClearScreen.setInterval(intervals[item]);
    TimerClearScreen.setEnabled(true);
}

void TForm1::RadioGroupRenderIntervalClick()
{
    // Indexed by the item; no entry may be 0, because the step divides by the value.
    static const int intervals[] = {1, 10, 100, 1000};
    const int item = RadioGroupRenderInterval->itemIndex();
    // No selection keeps the interval: the step divides by it.
    if (item >= 0)
        world.renderInterval = intervals[item];
}

// The same redraw as Clear Now, done at once whatever the render interval is.
void TForm1::ButtonRenderNowClick() { redrawAll(); }

void TForm1::RadioGroupPenWidthClick()
{
    world.penWidthItem = RadioGroupPenWidth->itemIndex();
    // The bitmap's canvas keeps a pen width of its own, so it has to be set along with the world's
    // item. Item 0 is a width of 1.
    world.frameBitmap.canvas().penWidth = world.penWidthItem + 1;
    redrawAll();
}

void TForm1::RadioGroupTrailClick()
{
    world.trailsEnabled = RadioGroupTrail->itemIndex() == 1;
    // Turning trails off redraws to remove those already on the display; turning them on needs no
    // redraw, as they build up from the steps that follow.
    if (RadioGroupTrail->itemIndex() == 0)
        redrawAll();
}

// Picture

void TForm1::ButtonSaveImageClick()
{
    const std::optional<QString> path = dialogs.savePicture(".bmp", "Bitmaps|*.bmp|PNG|*.png");
    if (!path)
        return;
    QString reason;
    // saveFrame gets the world and the path but no filter, so a choice between BMP and PNG can
    // reach it only through the file name. On failure, reason supplies the second sentence of the
    // message.
    if (!saveFrame(world, *path, reason))
        dialogs.showError(QString("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(*path), reason));
}
