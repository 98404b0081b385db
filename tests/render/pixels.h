#pragma once

#include "world/world.h"

/// Pixels of the frame that differ from c.
inline int countOther(World& w, Colour c)
{
    int n = 0;
    for (int y = 0; y < w.frameBitmap.height(); ++y)
        for (int x = 0; x < w.frameBitmap.width(); ++x)
            n += w.frameBitmap.pixel(x, y) != c;
    return n;
}

/// Pixels of the frame equal to c.
inline int countOf(World& w, Colour c)
{
    return w.frameBitmap.width() * w.frameBitmap.height() - countOther(w, c);
}

inline void fillFrame(World& w, Colour c)
{
    Canvas& k = w.frameBitmap.canvas();
    k.penColour = k.brushColour = c;
    k.brushStyle = BrushStyle::Solid;
    k.rectangle(0, 0, w.frameBitmap.width(), w.frameBitmap.height());
}
