#include "render/glyphs.h"

#include "app/world.h"

#include <cmath>

void drawAgentGlyph(World& w, Agent& a)
{
    if (a.hidden)
        return;
    const long double speed = std::sqrt(a.dx * a.dx + a.dy * a.dy);
    if (speed == 0)
        return;
    const long double s = w.glyphSize / speed;
    a.triangle[0] = {truncToInt(a.x + a.dx * s), truncToInt(a.y + a.dy * s)};
    a.triangle[1] = {truncToInt(a.x - (a.dx - a.dy / 2) * s), truncToInt(a.y - (a.dy + a.dx / 2) * s)};
    a.triangle[2] = {truncToInt(a.x - (a.dx + a.dy / 2) * s), truncToInt(a.y - (a.dy - a.dx / 2) * s)};
    Canvas& c = w.frameBitmap.canvas();
    c.penColour = 0;
    c.brushColour = 0x00FFFF;
    c.brushStyle = BrushStyle::Solid;
    c.polygon(a.triangle, 3);
}
