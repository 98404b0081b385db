/*
 * Drives the control panel of a complete form and checks what sliders, radio groups and buttons do
 * to the simulation's World and to the boxes that echo it. Each test builds its own 1280 by 800
 * form with seed 1, moves controls from code and reads the outcome through w, a reference into
 * that form. Several tests first set a value that the expected result must overwrite or keep, so
 * that an untouched default cannot pass for success. The final test measures the visible layout
 * instead of behaviour.
 */
#include "ui/unit1.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// w refers into form, so form has to be declared first; swapped, w would be bound to a world not
// yet built.
class PanelTest : public ::testing::Test {
protected:
    TForm1 form{QSize(1280, 800), 1u};
    World& w = form.world;
};

} // namespace

TEST_F(PanelTest, StartsWithDefaultsWhoseShownValueDiffersFromTheSetting)
{
    EXPECT_EQ(form.Label5->text(), "Independence");
    // The slider's own rule, position minus 100, would put depth 40 at position 140. The start
    // values do not follow it: setting, slider and box all say 40 until the slider is moved.
    EXPECT_EQ(w.stereoDepth, 40);
    EXPECT_EQ(form.TrackBarDepth->position(), 40);
    EXPECT_EQ(form.EditDepth->text(), "40");
    EXPECT_EQ(form.TrackBarCyan->position(), 44);
    EXPECT_EQ(form.EditCyan->text(), "211");
    EXPECT_EQ(w.stereoRightColour, 0xD3D300u);
    EXPECT_EQ(form.EditVariance->text(), " 0");
    EXPECT_EQ(form.RadioGroupRules->itemIndex(), 2);
    EXPECT_EQ(form.RadioGroupSpace->itemIndex(), 1);
    EXPECT_EQ(form.RadioGroupColor->itemIndex(), 1);
    // The measure radius cannot reach beyond the field's edges.
    EXPECT_EQ(form.TrackBarMeasureRadius->max(), 400);
    // 400 is half the field's height of 800. The slider clamps 10000 to it, and both the setting
    // and the box receive the clamped value.
    form.TrackBarMeasureRadius->setPosition(10000);
    EXPECT_EQ(w.measureRadius, 400);
    EXPECT_EQ(form.EditMeasureRadius->text(), "400");
}

TEST_F(PanelTest, OrbitalPresetsThenRuleTenThenAnOrdinaryRule)
{
    // A pen width set by hand survives both orbital rules, and only the ordinary rule 4 puts it
    // back to item 0, so the three choices must stay in this order.
    form.RadioGroupPenWidth->setItemIndex(2);
    ASSERT_EQ(w.penWidthItem, 2);

    // Beyond the last item selects the last: rule 21.
    form.RadioGroupRules->setItemIndex(99);
    EXPECT_EQ(w.ruleIndex, 21);
    EXPECT_EQ(form.Label5->text(), "Gravitation");
    EXPECT_EQ(w.glyphShape, 3);
    EXPECT_EQ(w.glyphSize, 1);
    EXPECT_EQ(form.EditSize->text(), "1");
    EXPECT_TRUE(w.trailsEnabled);
    EXPECT_EQ(w.independence, 1000);
    EXPECT_EQ(w.gravitation, 1000.0L);
    EXPECT_EQ(form.EditStubbornness->text(), "1000");
    EXPECT_EQ(w.outlineMode, 1);
    EXPECT_EQ(w.colourRange, 3000);
    EXPECT_EQ(form.EditColorRange->text(), "3000");
    EXPECT_EQ(w.penWidthItem, 2);

    // Rule 10 raises the glyph size from 1 to 20. The other values checked here are still those
    // seen after rule 21, so they depend on that earlier choice.
    form.RadioGroupRules->setItemIndex(10);
    EXPECT_EQ(w.ruleIndex, 10);
    EXPECT_EQ(w.glyphSize, 20);
    EXPECT_EQ(form.EditSize->text(), "20");
    EXPECT_EQ(form.Label5->text(), "Gravitation");
    EXPECT_EQ(w.glyphShape, 3);
    EXPECT_TRUE(w.trailsEnabled);
    EXPECT_EQ(w.outlineMode, 1);
    EXPECT_EQ(w.colourRange, 3000);

    form.RadioGroupRules->setItemIndex(4);
    EXPECT_EQ(w.ruleIndex, 4);
    EXPECT_EQ(form.Label5->text(), "Independence");
    EXPECT_EQ(w.colourRange, 500);
    EXPECT_EQ(form.EditColorRange->text(), "500");
    EXPECT_EQ(w.penWidthItem, 0);
    EXPECT_EQ(form.RadioGroupPenWidth->itemIndex(), 0);
    // No preset is undone.
    EXPECT_EQ(w.glyphShape, 3);
    EXPECT_EQ(w.glyphSize, 20);
    EXPECT_TRUE(w.trailsEnabled);
    EXPECT_EQ(w.outlineMode, 1);
    EXPECT_EQ(w.independence, 1000);
}

TEST_F(PanelTest, ClickingTheSelectedRuleAppliesNoPreset)
{
    // These values differ from the preset's 500 and pen item 0, so a preset applied by clicking
    // the already selected rule 2 would show.
    form.TrackBarColorRange->setPosition(1234);
    form.RadioGroupPenWidth->setItemIndex(3);
    form.RadioGroupRules->button(2)->click();
    EXPECT_EQ(w.colourRange, 1234);
    EXPECT_EQ(w.penWidthItem, 3);

    form.RadioGroupRules->button(3)->click();
    EXPECT_EQ(w.ruleIndex, 3);
    EXPECT_EQ(w.colourRange, 500);
    EXPECT_EQ(w.penWidthItem, 0);
}

TEST_F(PanelTest, PopulationChangeReseedsAndBlanksTheDisplay)
{
    // One step and a redraw put something on the display and move the iteration on; otherwise the
    // blank and zero checks below would prove nothing.
    form.ButtonStepClick();
    form.redrawAll();
    ASSERT_FALSE(form.PaintBox1->isBlank());
    const long double oldX = w.agents[0].x, oldY = w.agents[0].y;

    form.TrackBarPopulation->setPosition(400);
    EXPECT_EQ(w.population, 400);
    EXPECT_EQ(w.previousPopulation, 300);
    EXPECT_EQ(form.EditPop->text(), "400");
    EXPECT_TRUE(form.PaintBox1->isBlank());
    EXPECT_EQ(w.iteration, 0);
    EXPECT_TRUE(w.agents[0].x != oldX || w.agents[0].y != oldY);
    EXPECT_EQ(w.agents[399].tag, 399);
    EXPECT_EQ(w.agents[399].alive, 1);

    form.TrackBarPopulation->setPosition(50);
    EXPECT_EQ(w.population, 50);
    EXPECT_EQ(w.previousPopulation, 400);

    // The slider's floor is 3 agents.
    form.TrackBarPopulation->setPosition(0);
    EXPECT_EQ(w.population, 3);
    EXPECT_EQ(form.EditPop->text(), "3");
}

TEST_F(PanelTest, SpaceChangeKeepsTheEvolvedCountOnlyForEvolveRan)
{
    struct Case {
        int space;
        int shownAfter;
    };
    // The count is set to 7 again before each case, and only space 3 keeps it. The list begins
    // away from the starting item 1 and no item follows itself, so each case is a real change.
    for (Case c : {Case{3, 7}, Case{4, 0}, Case{5, 0}, Case{3, 7}, Case{0, 0}, Case{2, 0}}) {
        w.evolvedAgents = 7;
        form.EditEvolvedNewAgents->setText("7");
        form.RadioGroupSpace->setItemIndex(c.space);
        EXPECT_EQ(w.spaceMode, c.space);
        EXPECT_EQ(w.evolvedAgents, c.shownAfter) << "space " << c.space;
        EXPECT_EQ(form.EditEvolvedNewAgents->text(), QString::number(c.shownAfter)) << "space " << c.space;
    }
}

TEST_F(PanelTest, ObstaclesNoHidesTheRectanglesAndKeepsTheClickCycle)
{
    Shape* shapes[3] = {form.Shape1, form.Shape2, form.Shape3};
    for (int k = 0; k < 3; ++k) {
        shapes[k]->show();
        w.obstacles[k].visible = true;
    }
    w.obstacleClicks = 2;

    form.RadioGroupObstacles->setItemIndex(1);
    EXPECT_TRUE(w.obstaclesEnabled);
    // isHidden tells whether the shape itself was hidden; isVisible would be false here anyway,
    // because the form is not shown.
    EXPECT_FALSE(form.Shape1->isHidden());

    form.RadioGroupObstacles->setItemIndex(0);
    EXPECT_FALSE(w.obstaclesEnabled);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(shapes[k]->isHidden()) << k;
        EXPECT_FALSE(w.obstacles[k].visible) << k;
    }
    EXPECT_EQ(w.obstacleClicks, 2);
}

TEST_F(PanelTest, StereoColourModeWidensThePenAndAnyOtherModeResetsIt)
{
    form.RadioGroupColor->setItemIndex(11);
    EXPECT_EQ(w.colourMode, 11);
    EXPECT_TRUE(w.stereoMode);
    EXPECT_EQ(w.penWidthItem, 1);
    EXPECT_EQ(form.RadioGroupPenWidth->itemIndex(), 1);
    EXPECT_EQ(w.frameBitmap.canvas().penWidth, 2);

    // Pen item n is n + 1 pixels wide, so item 3 gives 4. Such a wide pen makes the reset to item
    // 0 visible when the stereo mode is left.
    form.RadioGroupPenWidth->setItemIndex(3);
    EXPECT_EQ(w.frameBitmap.canvas().penWidth, 4);
    form.RadioGroupColor->setItemIndex(5);
    EXPECT_EQ(w.colourMode, 5);
    EXPECT_FALSE(w.stereoMode);
    EXPECT_EQ(w.penWidthItem, 0);
    EXPECT_EQ(w.frameBitmap.canvas().penWidth, 1);
}

TEST_F(PanelTest, DepthNeverBecomesMinusOneZeroOrOne)
{
    struct Case {
        int position, depth;
    };
    // Depth is the position minus 100, except that -1, 0 and 1 become -2. Position 101 would give
    // 1 and yields -2, while 102 gives 2.
    for (Case c : {Case{0, -100}, Case{98, -2}, Case{99, -2}, Case{100, -2}, Case{101, -2}, Case{102, 2},
                   Case{200, 100}}) {
        form.TrackBarDepth->setPosition(c.position);
        EXPECT_EQ(w.stereoDepth, c.depth) << "position " << c.position;
        EXPECT_EQ(form.EditDepth->text(), QString::number(c.depth)) << "position " << c.position;
    }
}

TEST_F(PanelTest, CyanSliderSetsGreenAndBlueOfTheSecondEye)
{
    struct Case {
        int position;
        Colour colour;
        const char* shown;
    };
    // The number shown is 255 minus the position, and it fills two equal bytes: 45 gives 210,
    // which is 0xD2, hence 0xD2D200. The slider starts at 44, so that case follows 45 to be a real
    // move.
    for (Case c : {Case{0, 0xFFFF00, "255"}, Case{255, 0x000000, "0"}, Case{45, 0xD2D200, "210"},
                   Case{44, 0xD3D300, "211"}}) {
        form.TrackBarCyan->setPosition(c.position);
        EXPECT_EQ(w.stereoRightColour, c.colour) << "position " << c.position;
        EXPECT_EQ(form.EditCyan->text(), c.shown);
    }
}

TEST_F(PanelTest, OneStepBindingsWriteTheirSettingAndEcho)
{
    // The speed slider runs against the delay: position 0 gives 50 ms and position 50 gives none.
    form.TrackBarSimSpeed->setPosition(0);
    EXPECT_EQ(w.stepDelayMs, 50);
    EXPECT_EQ(form.EditDelay->text(), "50");
    form.TrackBarSimSpeed->setPosition(50);
    EXPECT_EQ(w.stepDelayMs, 0);

    form.TrackBarRadius->setPosition(5000);
    EXPECT_EQ(w.sightRadius, 800);
    EXPECT_EQ(form.EditRadius->text(), "800");

    form.TrackBarVariance->setPosition(30);
    EXPECT_EQ(w.variance, 30);
    EXPECT_EQ(form.EditVariance->text(), "30");

    form.TrackBarIndependence->setPosition(1);
    EXPECT_EQ(w.independence, 1);
    EXPECT_EQ(w.gravitation, 1.0L);

    form.RadioGroupSpectrum->setItemIndex(7);
    EXPECT_EQ(w.spectrumBand, 7);

    form.RadioGroupRenderInterval->setItemIndex(3);
    EXPECT_EQ(w.renderInterval, 1000);
    form.RadioGroupRenderInterval->setItemIndex(1);
    EXPECT_EQ(w.renderInterval, 10);
}

TEST_F(PanelTest, ShapeChoiceSwitchesThePen)
{
    form.RadioGroupAgentViz->setItemIndex(3);
    EXPECT_EQ(w.glyphShape, 3);
    EXPECT_EQ(w.outlineMode, 1);
    // A pen mode chosen by hand does not survive the next shape choice: shape 3 brings mode 1,
    // shape 2 brings mode 0.
    form.RadioGroupOutline->setItemIndex(2);
    form.RadioGroupAgentViz->setItemIndex(2);
    EXPECT_EQ(w.glyphShape, 2);
    EXPECT_EQ(w.outlineMode, 0);
}

TEST_F(PanelTest, TrailsOffClearsTheFrame)
{
    form.RadioGroupTrail->setItemIndex(1);
    EXPECT_TRUE(w.trailsEnabled);
    // A mark no agent drew: only a clear of the frame removes it.
    Canvas& c = w.frameBitmap.canvas();
    c.penColour = c.brushColour = 0x0000FF;
    c.brushStyle = BrushStyle::Solid;
    c.rectangle(0, 0, 2, 2);
    ASSERT_EQ(w.frameBitmap.pixel(0, 0), 0x0000FFu);

    form.RadioGroupTrail->setItemIndex(0);
    EXPECT_FALSE(w.trailsEnabled);
    EXPECT_EQ(w.frameBitmap.pixel(0, 0), 0u);
}

TEST_F(PanelTest, ClearIntervalDrivesTheTimer)
{
    form.RadioGroupClearScreenTimer->setItemIndex(2);
    EXPECT_TRUE(form.TimerClearScreen.enabled());
    EXPECT_EQ(form.TimerClearScreen.interval(), 30000);
    form.RadioGroupClearScreenTimer->setItemIndex(3);
    EXPECT_EQ(form.TimerClearScreen.interval(), 60000);
    form.RadioGroupClearScreenTimer->setItemIndex(0);
    EXPECT_FALSE(form.TimerClearScreen.enabled());
}

TEST_F(PanelTest, SaveImage)
{
    QString askedExtension, askedFilter;
    std::optional<QString> answer;
    int errors = 0;
    QString errorText;
    // answer is captured by reference. It is empty at first, which stands for a cancelled dialog,
    // and gets a new path before each later click.
    form.dialogs.savePicture = [&](const QString& ext, const QString& filter) {
        askedExtension = ext;
        askedFilter = filter;
        return answer;
    };
    form.dialogs.showError = [&](const QString& message) {
        ++errors;
        errorText = message;
    };
    // A deep copy, so later drawing into the frame cannot alter what the saved file is compared
    // with.
    const QImage before = w.frameBitmap.image().copy();

    form.ButtonSaveImage->click();
    EXPECT_EQ(askedExtension, ".bmp");
    EXPECT_EQ(askedFilter, "Bitmaps|*.bmp|PNG|*.png");
    EXPECT_EQ(errors, 0);

    QTemporaryDir dir;
    // These folders do not exist. The save must report one error, leave the frame alone and create
    // nothing in dir.
    answer = dir.filePath("missing/sub/picture.bmp");
    form.ButtonSaveImage->click();
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(errorText.contains("picture.bmp")) << errorText.toStdString();
    EXPECT_EQ(w.frameBitmap.image(), before);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    answer = dir.filePath("picture.bmp");
    form.ButtonSaveImage->click();
    EXPECT_EQ(errors, 1);
    QImageReader reader(*answer);
    EXPECT_EQ(reader.format(), "bmp");
    const QImage saved = reader.read();
    EXPECT_EQ(saved.size(), QSize(1280, 800));
    // Both sides are brought to one pixel format, because QImage equality also compares formats
    // and the file may load in another.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));
}

TEST_F(PanelTest, EveryTrackBarDrawsItsTicks)
{
    for (TrackBar* bar : form.findChildren<TrackBar*>())
        EXPECT_NE(bar->tickPosition(), QSlider::NoTicks) << "ticks every " << bar->tickInterval();
    EXPECT_EQ(form.TrackBarMeasureRadius->tickInterval(), 100);
    EXPECT_EQ(form.TrackBarLaunchVelocity->tickInterval(), 1000);
}

TEST_F(PanelTest, EveryCaptionHasRoomAndNothingOverlaps)
{
    EXPECT_EQ(form.GroupBox11->geometry(), QRect(13, 25, 295, 330));
    EXPECT_EQ(form.GroupBox1->geometry(), QRect(320, 25, 624, 330));
    EXPECT_EQ(form.GroupBox8->geometry(), QRect(14, 370, 930, 420));
    EXPECT_EQ(form.GroupBox5->geometry(), QRect(777, 800, 81, 87));
    EXPECT_EQ(form.GroupBox4->geometry(), QRect(864, 800, 80, 87));

    // Laid out as a person would see it.
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(QRect(form.GroupBoxControls->mapTo(&form, QPoint()), form.GroupBoxControls->size()),
              QRect(24, 32, 960, 910));

    // The track group is laid out elsewhere.
    auto ours = [&](QWidget* w) { return w != form.GroupBox7 && !form.GroupBox7->isAncestorOf(w); };
    auto shown = [](QString caption) { return caption.replace("&&", "&"); };
    QList<QGroupBox*> boxes{form.GroupBoxControls};
    for (QGroupBox* g : form.GroupBoxControls->findChildren<QGroupBox*>())
        if (ours(g))
            boxes << g;
    for (QGroupBox* box : boxes) {
        const std::string name = box->title().toStdString();
        EXPECT_LE(box->fontMetrics().horizontalAdvance(shown(box->title())) + 8, box->width()) << name;
        // A radio group's buttons are held against its contents area and their own size hints; the
        // general child checks are then passed over.
        if (auto* g = dynamic_cast<RadioGroup*>(box)) {
            for (int i = 0; i < g->count(); ++i) {
                QRadioButton* b = g->button(i);
                EXPECT_TRUE(g->contentsRect().contains(b->geometry())) << name << " item " << i;
                EXPECT_GE(b->width(), b->sizeHint().width()) << name << " item " << i;
                EXPECT_GE(b->height(), b->fontMetrics().height()) << name << " item " << i;
            }
            continue;
        }
        // Direct children stay inside their box, below its caption, and apart from each other.
        QList<QWidget*> kids;
        // Direct children only, because geometry is relative to the parent, and rectangles from
        // different parents cannot be compared.
        for (QWidget* k : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!k->isWindow() && ours(k))
                kids << k;
        for (int i = 0; i < kids.size(); ++i) {
            const QRect r = kids[i]->geometry();
            EXPECT_TRUE(box->rect().contains(r)) << name << " child " << i;
            EXPECT_GE(r.top(), box->fontMetrics().height()) << name << " child " << i;
            // Each pair is tested once. Neighbours that merely touch pass, since a rectangle
            // ending at pixel 19 and one starting at 20 do not intersect.
            for (int j = i + 1; j < kids.size(); ++j)
                EXPECT_FALSE(r.intersects(kids[j]->geometry())) << name << ": " << i << " and " << j;
        }
    }
    for (QPushButton* b : form.GroupBoxControls->findChildren<QPushButton*>()) {
        if (!ours(b))
            continue;
        // Buttons need 6 pixels beyond their text, while the labels below need none.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width()) << b->text().toStdString();
    }
    for (QLabel* l : form.GroupBoxControls->findChildren<QLabel*>()) {
        if (!ours(l))
            continue;
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    }
}
