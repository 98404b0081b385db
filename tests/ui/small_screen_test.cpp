#include "ui/unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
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

/// One notch of the wheel, towards the user, over the middle of `w`, delivered to the
/// window, which hands it to the widget under the pointer.
void wheelDownOver(QWidget* w, TForm1& form)
{
    const QPointF at = w->mapTo(&form, w->rect().center());
    QWheelEvent wheel(at, form.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.windowHandle(), &wheel);
}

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

TEST(SmallScreen, TheWheelScrollsThePanelAndMovesOnlyASliderThatHasTheFocus)
{
    struct Case {
        QSize screen;
        bool sliderFocused;
        bool sliderMoves;
    };
    const Case cases[] = {
        {QSize(1366, 768), false, false},
        {QSize(1366, 768), true, true},
        // Where the panel fits there is nothing to scroll: the wheel moves the slider under it.
        {QSize(1920, 1080), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << (c.sliderFocused ? ", focused" : ""));
        TForm1 form(c.screen, 1u);
        form.show();
        QApplication::processEvents();
        ASSERT_TRUE(form.isActiveWindow());
        if (c.sliderFocused)
            form.TrackBarPopulation->setFocus();
        const int population = form.world.population;
        QScrollArea* area = scrollerOf(form.GroupBoxControls);

        wheelDownOver(form.TrackBarPopulation, form);
        EXPECT_EQ(form.TrackBarPopulation->position() != population, c.sliderMoves);
        EXPECT_EQ(form.world.population != population, c.sliderMoves);
        if (area) {
            EXPECT_EQ(area->verticalScrollBar()->value() > 0, !c.sliderMoves) << "the panel scrolls instead";
        }
    }
}
