#include "ui/unit1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

namespace {

/// Shows and hides a widget together with another, whoever shows or hides that one.
class FollowVisibility : public QObject {
public:
    FollowVisibility(QWidget* leader, QWidget* follower) : QObject(leader), follower_(follower) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent)
            follower_->show();
        else if (event->type() == QEvent::HideToParent)
            follower_->hide();
        return false;
    }

private:
    QWidget* follower_;
};

/// Hands the wheel over a slider that lacks the keyboard focus to the scroller instead.
class WheelNeedsFocus : public QObject {
public:
    explicit WheelNeedsFocus(QScrollArea* scroller) : QObject(scroller), scroller_(scroller) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* slider = static_cast<QWidget*>(watched);
        if (event->type() != QEvent::Wheel || slider->hasFocus())
            return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = scroller_->viewport();
        QWheelEvent passed(slider->mapTo(viewport, wheel->position()), wheel->globalPosition(),
                           wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                           wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &passed);
        // Taken, so that it does not also travel up to the scroller by itself.
        event->accept();
        return true;
    }

private:
    QScrollArea* scroller_;
};

} // namespace

QWidget* TForm1::panelFrame() const
{
    return PanelScroller ? static_cast<QWidget*>(PanelScroller) : GroupBoxControls;
}

void TForm1::fitPanelToScreen(QSize screen)
{
    const QRect panel = GroupBoxControls->geometry();
    const int roomWidth = screen.width() - panel.x(), roomHeight = screen.height() - panel.y();
    if (panel.width() <= roomWidth && panel.height() <= roomHeight)
        return;

    // On a small screen the lower groups would lie below its edge, and dragging them
    // up would push the run controls off the top: the panel keeps its layout and
    // scrolls inside a frame that ends at the screen's edges.
    PanelScroller = new QScrollArea(this);
    PanelScroller->setFrameShape(QFrame::NoFrame);
    // Opaque, so that repainting a read-out on the panel does not repaint the
    // display underneath it as well.
    PanelScroller->setAutoFillBackground(true);
    PanelScroller->setWidgetResizable(false);
    const int bar = PanelScroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, PanelScroller);
    bool vertical = panel.height() > roomHeight, horizontal = panel.width() > roomWidth;
    if (vertical && !horizontal)
        horizontal = panel.width() + bar > roomWidth;
    if (horizontal && !vertical)
        vertical = panel.height() + bar > roomHeight;
    PanelScroller->setGeometry(panel.x(), panel.y(),
                               std::min(panel.width() + (vertical ? bar : 0), roomWidth),
                               std::min(panel.height() + (horizontal ? bar : 0), roomHeight));
    PanelScroller->setWidget(GroupBoxControls);
    PanelScroller->setVisible(!GroupBoxControls->isHidden());
    // The wheel-click, the popup menu and auto-run show and hide the panel itself.
    GroupBoxControls->installEventFilter(new FollowVisibility(GroupBoxControls, PanelScroller));

    // The wheel that scrolls the panel must not move each slider it passes over (and a
    // population slider resets the world): a slider takes the wheel once it is clicked
    // or tabbed to. Where the panel fits the wheel has nothing to scroll, so over a
    // slider it can only be meant for that slider, and the sliders keep taking it there.
    auto* wheelNeedsFocus = new WheelNeedsFocus(PanelScroller);
    for (TrackBar* slider : GroupBoxControls->findChildren<TrackBar*>())
        slider->installEventFilter(wheelNeedsFocus);
}
