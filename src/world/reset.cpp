/*
 * Blackens the field's rectangle in the frame, clears the run's counters and gives each agent
 * below the population a new random place, velocity and sex; slots past the population stay as
 * they were.
 */
#include "world/reset.h"

#include "world/world.h"
#include "render/frame.h"
#include "render/glyphs.h"

void reset(World& w)
{
    Canvas& c = w.frameBitmap.canvas();
    c.brushColour = 0x000000;
    c.penColour = 0x000000;
    c.brushStyle = BrushStyle::Solid;
    c.rectangle(0, 0, w.fieldWidth, w.fieldHeight);
    w.iteration = 0;
    w.evolvedAgents = 0;
    w.obstacleClicks = 0;
    w.maxNeighbourCount = 0;
    for (int i = 0; i < w.population; ++i) {
        Agent& a = w.agents[i];
        a.tag = i;
        eraseAgentGlyph(w, a);
        a.colour = 0xFFFFFF;
        a.hidden = false;
        // Draw order, dy before dx included, decides the flock a seed gives. Velocities run from
        // -1 to 0.998.
        a.x = random(w, w.fieldWidth) - 1;
        a.y = random(w, w.fieldHeight) - 1;
        a.z = random(w, w.fieldHeight) - 1;
        a.prevX = a.x;
        a.prevY = a.y;
        a.dy = (random(w, 1000) - 500) * 0.002L;
        a.dx = (random(w, 1000) - 500) * 0.002L;
        a.dz = (random(w, 1000) - 500) * 0.002L;
        a.age = 0;
        a.sex = random(w, 2);
        a.hunger = 0;
        a.wealth = 0;
        a.alive = 1;
        drawAgentGlyph(w, a);
    }
}
