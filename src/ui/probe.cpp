/*
 * Builds the group for following and inspecting one agent, and fills its read-outs. The slider is
 * the hub: a typed number, the two nudge panels and a pick in the display all just set its
 * position. TrackBarTrackAgentChange, hooked to the slider, turns that position into
 * world.trackedAgent, hides the other agents and redraws. buildTrackGroup has to run before the
 * other handlers and probeAgent, because it creates the widgets they use.
 */
#include "ui/unit1.h"

#include <QLayout>
#include <QLocale>
#include <cmath>

namespace {

const QColor readOutGrey{216, 215, 214};
const QColor readOutSilver{192, 192, 192};

// Changes one role in a copy of the widget's palette and sets the copy, so calls for different
// roles on the same widget add up instead of replacing each other.
void paint(QWidget* w, QPalette::ColorRole role, QColor colour)
{
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    w->setPalette(pal);
}

/// Shows the beginning of a long number rather than its end.
void showText(Edit* e, const QString& text)
{
    e->setText(text);
    e->setCursorPosition(0);
}

} // namespace

QString TForm1::intText(int n) { return QString::fromStdString(numberText(n)); }

// Gives up to 15 significant digits without trailing zeros: plain notation for exponents from -5
// to 14, otherwise a form such as "2.5E20". NaN, the infinities and zero return early, so the
// digit handling below sees finite, non-zero values.
QString TForm1::realText(long double value)
{
    const double v = double(value);
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    if (v == 0)
        return "0";
    // Scientific form gives the 15 significant digits and the exponent after rounding,
    // so a value that rounds up to the next power of ten is placed by its new exponent.
    const QString sci = QString::number(std::fabs(v), 'e', 14);
    const qsizetype e = sci.indexOf('e');
    QString digits = sci.left(e);
    digits.remove('.');
    // The part after the 'e' carries a sign and leading zeros, as in "+03" or "-02", which toInt
    // reads as 3 and -2.
    const int exponent = sci.mid(e + 1).toInt();
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    // The user's decimal separator, from the locale Qt takes from the environment.
    const QString point = QLocale().decimalPoint();
    QString text;
    if (exponent >= -5 && exponent < 15) {
        // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digits.
        if (exponent < 0) {
            text = "0" + point + QString(-exponent - 1, '0') + digits;
        } else if (digits.size() <= exponent + 1) {
            // 1500 has digits "15" and exponent 3, so two of the zeros cut above are put back.
            text = digits + QString(exponent + 1 - digits.size(), '0');
        } else {
            // 1234.5 has digits "12345" and exponent 3, so the point goes after the fourth digit.
            text = digits.left(exponent + 1) + point + digits.mid(exponent + 1);
        }
    } else {
        text = digits.left(1);
        if (digits.size() > 1)
            text += point + digits.mid(1);
        text += "E" + QString::number(exponent);
    }
    return v < 0 ? "-" + text : text;
}

void TForm1::buildTrackGroup()
{
    GroupBox7 = new GroupBox(GroupBoxControls, " Track && Probe Agent (shift-wheel-click)");
    GroupBox7->setGeometry(17, 800, 754, 87);
    GroupBox7->setAutoFillBackground(true);
    paint(GroupBox7, QPalette::Window, panelColours::group);
    paint(GroupBox7, QPalette::WindowText, Qt::white);

    RadioGroupTrack = new RadioGroup(GroupBox7, " Track ", {"No", "Yes"}, 1, 0);
    RadioGroupTrack->layout()->setContentsMargins(4, 0, 2, 0);
    RadioGroupTrack->setGeometry(6, 16, 50, 64);
    RadioGroupTrack->setAutoFillBackground(true);
    paint(RadioGroupTrack, QPalette::Window, panelColours::panel);

    TrackBarTrackAgent = new TrackBar(GroupBox7, 0, 699, 0, 50);
    TrackBarTrackAgent->setGeometry(60, 16, 150, 26);

    PanelNudgeLeft = new Panel(GroupBox7, "<<<", panelColours::subgroup, Qt::white, true);
    PanelNudgeLeft->setGeometry(62, 52, 38, 22);
    EditAgentToTrack = new Edit(GroupBox7, "0", true);
    EditAgentToTrack->setGeometry(104, 53, 54, 20);
    PanelNudgeRight = new Panel(GroupBox7, ">>>", panelColours::subgroup, Qt::white, true);
    PanelNudgeRight->setGeometry(162, 52, 38, 22);

    // Two rows of label and read-out; each label as wide as its text, the reals
    // sharing what the first row has left.
    struct ReadOut {
        // Address of the form's own pointer, through which the layout loop stores the field it
        // creates for later use by probeAgent.
        Edit** edit;
        const char* label;
        bool grey;
        bool real;
    };
    const ReadOut rows[2][7] = {
        {{&EditWho, "Tag", true, false},
         {&EditX, "X", false, true},
         {&EditY, "Y", false, true},
         {&EditDX, "dX", true, true},
         {&EditDY, "dY", true, true},
         {&EditDir, "Dir", true, true},
         {&EditVel, "Vel", true, true}},
        {{&EditAlive, "Alive", false, false},
         {&EditNN, "nn", false, false},
         {&EditNNR, "nnR", false, false},
         {&EditAge, "Age", false, false},
         {&EditSex, "Sex", false, false},
         {&EditHunger, "Hun", false, false},
         {&EditWealth, "Wth", false, false}},
    };
    const int first = 214, last = GroupBox7->width() - 6, gap = 3;
    auto labelWidth = [this](const char* text) {
        return GroupBox7->fontMetrics().horizontalAdvance(QString(text)) + 3;
    };
    for (int r = 0; r < 2; ++r) {
        // A first pass over the row subtracts labels, gaps and, in the first row, 32 pixels for an
        // integer field. Of 534 pixels, labels and gaps taking 150 would leave 352 for six reals,
        // 58 each.
        int room = last - first;
        int reals = 0;
        for (const ReadOut& ro : rows[r]) {
            room -= labelWidth(ro.label) + gap;
            if (ro.real)
                ++reals;
            else if (r == 0)
                room -= 32;
        }
        // The second row has no reals, so the test avoids dividing by zero.
        const int realWidth = reals ? room / reals : 0;
        // The 7 is the number of columns in `rows` and must change with it.
        const int intWidth = r == 0 ? 32 : room / 7;
        int left = first;
        const int top = r == 0 ? 20 : 53;
        for (const ReadOut& ro : rows[r]) {
            auto* label = new Label(GroupBox7, ro.label);
            paint(label, QPalette::WindowText, Qt::white);
            const int lw = labelWidth(ro.label);
            label->setGeometry(left, top + 2, lw, 16);
            const int width = ro.real ? realWidth : intWidth;
            Edit* e = new Edit(GroupBox7, QString());
            paint(e, QPalette::Base, ro.grey ? readOutGrey : readOutSilver);
            paint(e, QPalette::Text, Qt::black);
            e->setGeometry(left + lw, top, width, 20);
            *ro.edit = e;
            left += lw + width + gap;
        }
    }

    // Handlers are hooked up last, when every widget they touch exists.
    TrackBarTrackAgent->onChange = [this] { TrackBarTrackAgentChange(); };
    EditAgentToTrack->onChange = [this] { EditAgentToTrackChange(); };
    RadioGroupTrack->onClick = [this] { RadioGroupTrackClick(); };
    PanelNudgeLeft->onClick = [this] { PanelNudgeLeftClick(); };
    PanelNudgeRight->onClick = [this] { PanelNudgeRightClick(); };
}

void TForm1::TrackBarTrackAgentChange()
{
    world.trackedAgent = TrackBarTrackAgent->position();
    EditAgentToTrack->setText(intText(world.trackedAgent));
    // Hiding all and then showing one needs no record of which agent was tracked before. The
    // position is used directly as an index, so the slider's range must stay within world.agents.
    for (Agent& a : world.agents)
        a.hidden = true;
    world.agents[world.trackedAgent].hidden = false;
    redrawAll();
}

void TForm1::EditAgentToTrackChange()
{
    const QString text = EditAgentToTrack->text();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Empty text, "12a" and numbers too large for an int all end here, leaving the slider where it
    // was.
    if (!ok) {
        dialogs.showError(QString("'%1' is not a valid integer value").arg(text));
        return;
    }
    TrackBarTrackAgent->setPosition(value);
}

void TForm1::RadioGroupTrackClick()
{
    world.trackingEnabled = RadioGroupTrack->itemIndex() != 0;
    // Switching off undoes the hiding done by TrackBarTrackAgentChange; switching on leaves the
    // hidden flags as they are.
    if (RadioGroupTrack->itemIndex() == 0) {
        for (Agent& a : world.agents)
            a.hidden = false;
    }
    redrawAll();
}

void TForm1::PanelNudgeLeftClick() { TrackBarTrackAgent->setPosition(TrackBarTrackAgent->position() - 1); }

void TForm1::PanelNudgeRightClick() { TrackBarTrackAgent->setPosition(TrackBarTrackAgent->position() + 1); }

void TForm1::probeAgent(int x, int y)
{
    // The previous pick goes into clickPick and its result replaces it, so successive clicks build
    // on each other. The read-outs below are a snapshot taken at this call.
    world.pickedAgent = clickPick(x, y, world.pickedAgent);
    TrackBarTrackAgent->setPosition(world.pickedAgent);
    const Agent& a = world.agents[world.pickedAgent];
    showText(EditWho, intText(a.tag));
    showText(EditDX, realText(a.dx));
    showText(EditDY, realText(a.dy));
    showText(EditDir, realText(headingOf(a)));
    showText(EditVel, realText(speedOf(a)));
    showText(EditX, realText(a.x));
    showText(EditY, realText(a.y));
    showText(EditAlive, intText(a.alive));
    showText(EditAge, intText(a.age));
    showText(EditSex, intText(a.sex));
    showText(EditHunger, intText(a.hunger));
    showText(EditWealth, intText(a.wealth));
    showText(EditNN, intText(a.nearestNeighbour));
    showText(EditNNR, intText(a.followedAgent));
}
