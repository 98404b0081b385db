#include "ui/metrics_window.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QDialog>
#include <functional>
#include <gtest/gtest.h>

namespace {

QImage frameOf(TForm1& form) { return form.world.frameBitmap.image().convertToFormat(QImage::Format_RGB32); }

QImage onScreen(TForm1& form) { return form.PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32); }

/// Steps with trails on, so that the frame holds pictures of old positions that a redraw wipes.
void drawTrails(TForm1& form)
{
    form.RadioGroupTrail->setItemIndex(1);
    for (int i = 0; i < 5; ++i)
        form.ButtonStep->click();
}

} // namespace

TEST(Activation, TheFirstShowRedraws)
{
    TForm1 form(QSize(640, 480), 5u);
    drawTrails(form);
    const QImage trails = frameOf(form);
    form.show();
    QApplication::processEvents();
    EXPECT_NE(frameOf(form), trails);
    EXPECT_EQ(onScreen(form), frameOf(form));
}

TEST(Activation, OnlyAReturnFromOneOfTheProgramsOwnWindowsRedraws)
{
    struct Case {
        const char* what;
        std::function<void(TForm1&)> act;
        bool redraws;
    };
    const Case cases[] = {
        // What Qt does when the window system reports the focus going to another program and back.
        {"another program",
         [](TForm1& f) {
             QApplication::setActiveWindow(nullptr);
             QApplication::setActiveWindow(&f);
         },
         false},
        // Minimising and switching workspaces hide the window and show it again.
        {"hidden and shown again",
         [](TForm1& f) {
             f.hide();
             QApplication::processEvents();
             f.show();
             QApplication::setActiveWindow(&f);
         },
         false},
        {"the popup menu",
         [](TForm1& f) {
             f.PopupMenu1->popup(f.mapToGlobal(QPoint(300, 300)));
             QApplication::processEvents();
             f.PopupMenu1->hide();
             f.activateWindow();
         },
         false},
        // A tool window the user works in beside the field, like the panel.
        {"the flock metrics window",
         [](TForm1& f) {
             f.FlockMetrics1->trigger();
             QApplication::processEvents();
             ASSERT_TRUE(f.metricsWindow->isActiveWindow());
             f.activateWindow();
         },
         false},
        {"a dialog",
         [](TForm1& f) {
             QDialog dialog(&f);
             dialog.show();
             QApplication::processEvents();
             ASSERT_TRUE(dialog.isActiveWindow());
             dialog.hide();
             // The window manager gives the activation back.
             f.activateWindow();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm1 form(QSize(640, 480), 5u);
        form.show();
        QApplication::processEvents();
        ASSERT_TRUE(form.isActiveWindow());
        drawTrails(form);
        const QImage trails = frameOf(form);

        c.act(form);
        QApplication::processEvents();
        ASSERT_TRUE(form.isActiveWindow());
        EXPECT_EQ(frameOf(form) != trails, c.redraws);
        // Either way the display shows the frame.
        EXPECT_EQ(onScreen(form), frameOf(form));
    }
}
