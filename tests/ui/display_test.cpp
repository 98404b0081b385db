#include "ui/unit1.h"

#include <QTimer>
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
