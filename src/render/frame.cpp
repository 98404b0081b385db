#include "render/frame.h"

#include "world/world.h"
#include "render/screen.h"
#include "render/glyphs.h"

void eraseAgentGlyph(World& w, Agent& a)
{
    Canvas& c = w.frameBitmap.canvas();
    c.penColour = w.backgroundColour;
    c.brushColour = w.backgroundColour;
    c.brushStyle = BrushStyle::Solid;
    // The stereo pair is all that stereo mode draws; painting the stored square of
    // an earlier shape as well would cut holes into the glyphs drawn since.
    if (w.stereoMode) {
        c.polygon(a.triangle, 3);
        c.polygon(a.stereoTriangle, 3);
    } else if (w.glyphShape == 0 || w.glyphShape == 1) {
        c.polygon(a.triangle, 3);
    } else if (w.glyphShape == 2) {
        c.polygon(a.square, 4);
    }
}

void clearFrame(World& w)
{
    Canvas& c = w.frameBitmap.canvas();
    c.penColour = w.backgroundColour;
    c.brushColour = w.backgroundColour;
    c.brushStyle = BrushStyle::Solid;
    c.rectangle(0, 0, w.fieldWidth, w.fieldHeight);
}

void redrawGlyphs(World& w)
{
    for (int i = 0; i < w.population; ++i) {
        eraseAgentGlyph(w, w.agents[i]);
        drawAgentGlyph(w, w.agents[i]);
    }
}

void redrawAll(World& w, Screen& screen)
{
    screen.blankDisplay();
    clearFrame(w);
    redrawGlyphs(w);
    screen.copyFrame();
}

bool saveFrame(World& w, const QString& path, QString& reason) { return w.frameBitmap.saveToFile(path, reason); }
