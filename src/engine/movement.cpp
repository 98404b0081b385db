/*
 * Moves one agent by one step: velocity is added, the space mode corrects the result, and only the
 * settled position reaches the index and the drawing. Agents that leave the field in an evolve
 * mode are counted and placed anew.
 */
#include "engine/movement.h"

#include "world/world.h"
#include "engine/neighbour_index.h"
#include "render/glyphs.h"

#include <cmath>

namespace {

enum Space { bounded, toroidal, infinite, evolveRandom, evolveCW, evolveLV };

void bounce(long double& position, long double& velocity, int limit)
{
    // Only the velocity turns; the position stays outside until the next step. With limit 600, an
    // agent at 603 moving by 5 is next at 598.
    if (position > limit || position < 0)
        velocity = -velocity;
}

// The overshoot is dropped: an agent leaving one edge re-enters exactly on the other.
void wrap(long double& position, int limit)
{
    if (position > limit)
        position = 0;
    if (position < 0)
        position = limit;
}

void replace(World& w, Agent& a)
{
    countUp(w.evolvedAgents);
    if (w.spaceMode == evolveRandom) {
        a.x = random(w, w.fieldWidth) - 1;
        a.y = random(w, w.fieldHeight) - 1;
        a.prevX = a.x;
        a.prevY = a.y;
        // Each component lies between -2.5 and 2.495.
        a.dy = (random(w, 1000) - 500) * 0.005L;
        a.dx = (random(w, 1000) - 500) * 0.005L;
        return;
    }
    a.x = w.fieldCentreX;
    a.y = w.fieldCentreY + 50 + (long double)random(w, w.population) / w.population * w.fieldCentreY;
    a.prevX = a.x;
    a.prevY = a.y;
    a.dy = 0;
    if (w.spaceMode == evolveCW)
        a.dx = -std::fabs(std::trunc((random(w, 1000) - 500) * 0.005L));
    else
        a.dx = -w.launchSpeed;
}

} // namespace

void moveAgent(World& w, Agent& a)
{
    const int W = w.fieldWidth, H = w.fieldHeight;
    a.x += a.dx;
    a.y += a.dy;
    if (w.stereoMode)
        a.z += a.dz;
    switch (w.spaceMode) {
    case bounded:
        bounce(a.x, a.dx, W);
        bounce(a.y, a.dy, H);
        if (w.stereoMode)
            bounce(a.z, a.dz, H);
        break;
    case toroidal:
        wrap(a.x, W);
        wrap(a.y, H);
        if (w.stereoMode)
            wrap(a.z, H);
        break;
    case evolveRandom:
    case evolveCW:
    case evolveLV:
        if (a.x < 0 || a.x > W || a.y < 0 || a.y > H)
            replace(w, a);
        break;
    default:
        break;
    }
    // Must follow the space correction, or later queries would find the agent at a place it has
    // left.
    indexAgentMoved(w, a);
    drawAgentGlyph(w, a);
    // Updated last, so the old position is still available while the glyph is drawn.
    a.prevX = a.x;
    a.prevY = a.y;
}
