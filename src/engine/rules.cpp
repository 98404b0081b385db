#include "engine/rules.h"

#include "app/world.h"
#include "engine/orbits.h"

void applyRule(World& w) { placePlanets(w); }

void drawCorkscrewGrid(World& w)
{
    Canvas& c = w.frameBitmap.canvas();
    c.penWidth = 1;
    c.penColour = 0xFFFFFF;
    for (int k = 0; k < 10; ++k) {
        c.moveTo(w.fieldWidth * k / 10, 0);
        c.lineTo(w.fieldWidth * k / 10, w.fieldHeight);
    }
}
