#include "render/frame.h"

#include "app/world.h"
#include "engine/screen.h"
#include "render/glyphs.h"

void eraseAgentGlyph(World& w, Agent& a)
{
    Canvas& c = w.frameBitmap.canvas();
    c.penColour = w.backgroundColour;
    c.brushColour = w.backgroundColour;
    c.brushStyle = BrushStyle::Solid;
    c.polygon(a.triangle, 3);
}

void clearFrame(World& w)
{
    Canvas& c = w.frameBitmap.canvas();
    c.penColour = w.backgroundColour;
    c.brushColour = w.backgroundColour;
    c.brushStyle = BrushStyle::Solid;
    c.rectangle(0, 0, w.fieldWidth, w.fieldHeight);
}

void redrawAll(World& w, Screen& screen)
{
    screen.blankDisplay();
    clearFrame(w);
    for (int i = 0; i < w.population; ++i) {
        eraseAgentGlyph(w, w.agents[i]);
        drawAgentGlyph(w, w.agents[i]);
    }
    screen.copyFrame();
}
