#include "ui/unit1.h"

#include "render/glyphs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

namespace {

/// The virtual key code of an arrow key; 0 for every other key. Qt numbers keys
/// by their characters, so "%", "&", "'" and "(" carry 37 to 40 and must not pass.
int virtualKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: return 0;
    }
}

} // namespace

void TForm1::wireGestures()
{
    PaintBox1->onMouseDown = [this](int shift, int x, int y) { PaintBox1MouseDown(shift, x, y); };
    PaintBox1->onMouseMove = [this](int x, int y) { PaintBox1MouseMove(x, y); };
}

bool TForm1::gestureEvent(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A key ignored by the focused control travels on to its parents; act on its
        // first delivery only, and never consume it: the control still gets the key.
        QWidget* first = QApplication::focusWidget();
        if (!first)
            first = this;
        if (watched == first && first->window() == this)
            FormKeyDown(virtualKeyCode(static_cast<QKeyEvent*>(event)->key()));
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The second press of a double-click comes as a double-click; it is a press all the same.
        if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        // Only the panel's own surface drags it; a press on a control inside it
        // reaches the panel too when the control passes it on, so look underneath.
        if (watched == GroupBoxControls && !GroupBoxControls->childAt(p)) {
            GroupBoxControlsMouseDown(p.x(), p.y());
            return true;
        }
        // A press elsewhere ends a drag whose release went to a popup.
        world.panelDragging = false;
        return false;
    }
    case QEvent::MouseMove:
        if (watched == GroupBoxControls && world.panelDragging) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() == Qt::NoButton) {
                world.panelDragging = false;
                return false;
            }
            const QPoint p = mouse->position().toPoint();
            GroupBoxControlsMouseMove(p.x(), p.y());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (watched == GroupBoxControls && world.panelDragging) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            GroupBoxControlsMouseUp(p.x(), p.y());
            return true;
        }
        return false;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // Whoever shows or hides a rectangle, the bounce must see it.
        if (watched == Shape1 || watched == Shape2 || watched == Shape3)
            syncObstacles();
        return false;
    default:
        return false;
    }
}

void TForm1::PaintBox1MouseDown(int shift, int x, int y)
{
    switch (shift) {
    case 8:
        world.cursorPinned = !world.cursorPinned;
        if (world.cursorPinned) {
            world.cursorX = x;
            world.cursorY = y;
        }
        break;
    case 9:
        pickMusician(clickPick(x, y, world.playerAgent1));
        break;
    case 10:
        world.pickedAgent = clickPick(x, y, world.pickedAgent);
        world.agents[world.pickedAgent].colour = world.selectedColour;
        drawAgentGlyph(world, world.agents[world.pickedAgent]);
        break;
    case 12:
        placeObstacle(x, y);
        break;
    case 32:
        GroupBoxControls->setVisible(GroupBoxControls->isHidden());
        break;
    case 33:
        probeAgent(x, y);
        break;
    default:
        break;
    }
    copyFrame();
}

void TForm1::PaintBox1MouseMove(int x, int y)
{
    if (!world.cursorPinned) {
        world.cursorX = x;
        world.cursorY = y;
    }
}

int TForm1::clickPick(int x, int y, int previous) const
{
    int best = 1000;
    int picked = previous;
    for (int i = 0; i < world.population; ++i) {
        const Agent& a = world.agents[i];
        const int d = truncToInt(std::fabs(x - a.x) + std::fabs(y - a.y));
        if (d < best) {
            best = d;
            picked = i;
        }
    }
    return picked;
}

void TForm1::placeObstacle(int x, int y)
{
    world.obstacleClicks %= 4;
    Shape* shapes[3] = {Shape1, Shape2, Shape3};
    const int k = world.obstacleClicks;
    if (k < 3) {
        shapes[k]->move(x - 15, y - 15);
        shapes[k]->show();
    } else {
        for (Shape* s : shapes)
            s->hide();
    }
    ++world.obstacleClicks;
    syncObstacles();
}

void TForm1::syncObstacles()
{
    const Shape* shapes[3] = {Shape1, Shape2, Shape3};
    for (int k = 0; k < 3; ++k) {
        if (!shapes[k])
            continue;
        Obstacle& o = world.obstacles[k];
        o.left = shapes[k]->x();
        o.top = shapes[k]->y();
        o.width = shapes[k]->width();
        o.height = shapes[k]->height();
        o.visible = !shapes[k]->isHidden();
    }
}

void TForm1::GroupBoxControlsMouseDown(int x, int y)
{
    world.panelDragging = true;
    world.dragOriginX = x;
    world.dragOriginY = y;
}

void TForm1::GroupBoxControlsMouseMove(int x, int y)
{
    if (!world.panelDragging)
        return;
    QWidget* frame = panelFrame();
    frame->move(frame->x() + x - world.dragOriginX, frame->y() + y - world.dragOriginY);
}

void TForm1::GroupBoxControlsMouseUp(int, int) { world.panelDragging = false; }

void TForm1::FormKeyDown(int key)
{
    Agent& a = world.agents[0];
    switch (key) {
    case 38:
        a.dy -= 1;
        a.colour = 0xFFFF00;
        break;
    case 40:
        a.dy += 1;
        a.colour = 0xFF00FF;
        break;
    case 37:
        a.dx -= 1;
        a.colour = 0x0000FF;
        break;
    case 39:
        a.dx += 1;
        a.colour = 0x00FF00;
        break;
    default:
        break;
    }
}

void TForm1::pickMusician(int agent)
{
    const int dropped = world.playerAgent2;
    world.playerAgent2 = world.playerAgent1;
    world.playerAgent1 = agent;
    drawAgentGlyph(world, world.agents[dropped]);
    drawAgentGlyph(world, world.agents[world.playerAgent1]);
}
