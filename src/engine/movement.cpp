#include "engine/movement.h"

#include "app/world.h"
#include "render/glyphs.h"

void moveAgent(World& w, Agent& a)
{
    a.x += a.dx;
    a.y += a.dy;
    if (a.x > w.fieldWidth) a.x = 0;
    if (a.x < 0) a.x = w.fieldWidth;
    if (a.y > w.fieldHeight) a.y = 0;
    if (a.y < 0) a.y = w.fieldHeight;
    drawAgentGlyph(w, a);
    a.prevX = a.x;
    a.prevY = a.y;
}
