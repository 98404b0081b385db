#include "ui/unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

QScrollArea* scrollerOf(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            return area;
    return nullptr;
}

QRect inWindow(QWidget* w, TForm1& form) { return QRect(w->mapTo(&form, QPoint()), w->size()); }

} // namespace

TEST(SmallScreen, EveryControlOfThePanelCanBeScrolledIntoViewOnTheScreen)
{
    for (QSize screen : {QSize(1366, 768), QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(screen.width());
        TForm1 form(screen, 1u);
        form.show();
        QApplication::processEvents();
        QScrollArea* area = scrollerOf(form.GroupBoxControls);
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(form.rect().contains(area->geometry()));
        // Unscrolled, the panel starts where it does on a large screen.
        EXPECT_EQ(inWindow(form.GroupBoxControls, form), QRect(24, 32, 960, 910));

        // Every control can be scrolled wholly into view, the lowest groups' included.
        QList<QWidget*> controls;
        for (QWidget* w : form.GroupBoxControls->findChildren<QWidget*>())
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || dynamic_cast<TrackBar*>(w) ||
                dynamic_cast<Panel*>(w))
                controls << w;
        ASSERT_GT(controls.size(), 100);
        for (QWidget* w : controls) {
            const QRect r(w->mapTo(form.GroupBoxControls, QPoint()), w->size());
            area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
            const QRect seen = inWindow(area->viewport(), form);
            EXPECT_TRUE(seen.contains(inWindow(w, form))) << qPrintable(w->metaObject()->className()) << " "
                                                          << qPrintable(w->property("text").toString());
        }
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the lowest groups need scrolling";

        // Hiding the panel hides what holds it, and showing brings both back.
        form.GroupBoxControls->hide();
        EXPECT_TRUE(area->isHidden());
        form.GroupBoxControls->show();
        EXPECT_FALSE(area->isHidden());
    }

    // Where the panel fits it sits on the window itself, as it always did.
    TForm1 large(QSize(1920, 1080), 1u);
    EXPECT_EQ(scrollerOf(large.GroupBoxControls), nullptr);
    EXPECT_EQ(large.GroupBoxControls->parentWidget(), &large);
    EXPECT_EQ(large.GroupBoxControls->geometry(), QRect(24, 32, 960, 910));
}
