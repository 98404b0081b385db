#include "ui/unit1.h"

#include "engine/step.h"

#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

int litPixels(const QImage& image)
{
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            lit += (row[x] & 0xFFFFFF) != 0;
    }
    return lit;
}

QImage onScreen(TForm1& form) { return form.PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32); }

/// What the window system was last given to show: the window's backing store.
QImage windowPicture(TForm1& form)
{
    processMessages();
    return form.screen()->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

/// The area the paints that reach a widget cover.
struct PaintWatch : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

} // namespace

TEST(Display, ARepaintTheProgramAsksForBlanksTheDisplayUntilTheNextCopy)
{
    struct Case {
        const char* what;
        std::function<void(TForm1&)> act;
    };
    const Case cases[] = {
        {"Reset button", [](TForm1& f) { f.ButtonReset->click(); }},
        {"Reset from the popup", [](TForm1& f) { f.Reset1->trigger(); }},
        {"population raised", [](TForm1& f) { f.TrackBarPopulation->setPosition(f.world.population + 20); }},
        {"Run, stopped before a copy",
         [](TForm1& f) {
             f.RadioGroupRenderInterval->setItemIndex(1);
             QTimer::singleShot(0, [&f] { f.ButtonStop->click(); });
             f.ButtonRun->click();
             f.RadioGroupRenderInterval->setItemIndex(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm1 form(QSize(640, 480), 5u);
        form.ButtonStep->click();
        // A paint the window system asks for keeps showing the last copy.
        ASSERT_GT(litPixels(onScreen(form)), 100);

        c.act(form);
        EXPECT_EQ(litPixels(onScreen(form)), 0);
        // Only the display went black: the frame still holds the agents.
        EXPECT_GT(litPixels(form.world.frameBitmap.image()), 100);

        form.ButtonStep->click();
        EXPECT_EQ(onScreen(form), form.world.frameBitmap.image().convertToFormat(QImage::Format_RGB32));
    }
}

TEST(Display, StepsThatRepaintOnlyWhatChangedShowWhatAFullRepaintShows)
{
    TForm1 form(QSize(1280, 800), 9u);
    form.show();
    for (int i = 0; i < 100 && !form.windowHandle()->isExposed(); ++i)
        processMessages();
    ASSERT_TRUE(form.windowHandle()->isExposed());
    form.RadioGroupAgentViz->setItemIndex(2); // squares: trails would show as leftovers
    form.placeObstacle(1100, 300);
    PaintWatch display;
    form.PaintBox1->installEventFilter(&display);

    for (int i = 0; i < 40; ++i) {
        // The measure lines move, vanish for a while and come back; the pen widens.
        form.TrackBarMeasureRadius->setPosition(i < 15 ? 50 + 5 * i : i < 25 ? 0 : 300 - 3 * i);
        if (i == 20)
            form.RadioGroupPenWidth->setItemIndex(3);
        processMessages();
        step(form.world, form);
    }
    // The panel is opaque: the display never paints under it.
    const QRect panel = form.panelFrame()->geometry();
    EXPECT_FALSE(display.painted.intersects(panel));

    const QImage stepped = windowPicture(form);
    form.PaintBox1->update();
    form.GroupBoxControls->hide();
    const QImage repainted = windowPicture(form);
    const QRect free(panel.right() + 1, 0, 1280 - panel.right() - 1, 800);
    EXPECT_EQ(stepped.copy(free), repainted.copy(free));
    // Where the panel was, the display catches up: the frame with the measure lines.
    QImage expected = form.world.frameBitmap.image().convertToFormat(QImage::Format_RGB32);
    const int h = form.world.fieldHeight / 2, r = form.world.measureRadius;
    ASSERT_NE(r, 0);
    for (int x = 0; x < expected.width(); ++x) {
        expected.setPixel(x, h - r, qRgb(255, 255, 255));
        expected.setPixel(x, h + r, qRgb(255, 255, 255));
    }
    const QRect under = panel & form.rect();
    EXPECT_EQ(repainted.copy(under), expected.copy(under));
}
