#include "render/glyphs.h"

#include "world/world.h"
#include "render/colour_scales.h"

#include <cmath>

namespace {

/// Direction and factor of a triangle; the nose lies at position + (dx, dy) * k.
struct Heading {
    long double dx, dy, k;
};

/// The triangle's corners, each truncated toward zero; `shift` moves the columns
/// before truncation (the second eye of the stereo pair).
void computeTriangle(Point out[3], const Agent& a, Heading h, long double shift = 0)
{
    const long double dx = h.dx, dy = h.dy, k = h.k;
    out[0] = {truncToInt(a.x + dx * k + shift), truncToInt(a.y + dy * k)};
    out[1] = {truncToInt(a.x - (dx - dy / 2) * k + shift), truncToInt(a.y - (dy + dx / 2) * k)};
    out[2] = {truncToInt(a.x - (dx + dy / 2) * k + shift), truncToInt(a.y - (dy - dx / 2) * k)};
}

/// The fixed-size triangle: glyphSize over the speed, kept in single precision in
/// the agent. Without a usable speed there is no direction, so the glyph points
/// right (heading 0, as the direction colours read it) with the unit vector.
Heading fixedSize(World& w, Agent& a)
{
    const long double speed = speedOf(a);
    const float s = float(w.glyphSize / speed);
    if (speed > 0 && std::isfinite(speed) && std::isfinite(s)) {
        a.glyphScale = s;
        return {a.dx, a.dy, a.glyphScale};
    }
    a.glyphScale = float(w.glyphSize);
    return {1, 0, a.glyphScale};
}

void drawStereoPair(World& w, Agent& a)
{
    Canvas& c = w.frameBitmap.canvas();
    const Heading h = fixedSize(w, a);
    computeTriangle(a.triangle, a, h);
    c.penColour = 0x0000FF;
    c.brushStyle = BrushStyle::Clear;
    c.polygon(a.triangle, 3);
    const long double offset = ((long double)(w.fieldHeight / 2) - a.z) / w.stereoDepth;
    computeTriangle(a.stereoTriangle, a, h, offset);
    c.penColour = w.stereoRightColour;
    c.polygon(a.stereoTriangle, 3);
}

} // namespace

void drawAgentGlyph(World& w, Agent& a)
{
    if (a.hidden)
        return;
    // A frame without pixels is never drawn on, so the vertices and colours that
    // only drawing reads are not worth working out; the tracked agent's hiding is
    // the agent's own state and stays.
    if (w.frameBitmap.width() == 0 || w.frameBitmap.height() == 0) {
        if (!w.stereoMode && w.trackingEnabled && a.tag != w.trackedAgent)
            a.hidden = true;
        return;
    }
    if (w.stereoMode) {
        drawStereoPair(w, a);
        return;
    }
    Canvas& c = w.frameBitmap.canvas();
    selectBrushColour(w, a);
    switch (w.outlineMode) {
    case 1: c.penColour = w.brushColour; break;
    case 2: c.penColour = w.previousBrushColour; break;
    default: c.penColour = 0x000000; break;
    }
    w.previousBrushColour = w.brushColour;
    c.brushColour = w.brushColour;
    c.brushStyle = BrushStyle::Solid;
    if (w.musicEnabled && (a.tag == w.playerAgent1 || a.tag == w.playerAgent2))
        c.brushColour = 0xFFFFFF;
    // Drawn this once more, then skipped until tracking lets it go.
    if (w.trackingEnabled && a.tag != w.trackedAgent)
        a.hidden = true;

    const long double g = w.glyphSize;
    switch (w.glyphShape) {
    case 0:
        computeTriangle(a.triangle, a, fixedSize(w, a));
        c.polygon(a.triangle, 3);
        break;
    case 1:
        computeTriangle(a.triangle, a, {a.dx, a.dy, g});
        c.polygon(a.triangle, 3);
        break;
    case 2:
        a.square[0] = {truncToInt(a.x + g), truncToInt(a.y + g)};
        a.square[1] = {truncToInt(a.x - g), truncToInt(a.y + g)};
        a.square[2] = {truncToInt(a.x - g), truncToInt(a.y - g)};
        a.square[3] = {truncToInt(a.x + g), truncToInt(a.y - g)};
        c.polygon(a.square, 4);
        break;
    case 3:
        c.moveTo(truncToInt(a.prevX), truncToInt(a.prevY));
        c.lineTo(truncToInt(a.x), truncToInt(a.y));
        break;
    default: break;
    }
}
