/*
 * Sizing sets the field, its centre and the orbit bodies; resetting blanks the frame and scatters
 * the live agents at random; flattening pins their depth to zero. All three change one World in
 * place. Sizing comes before a reset, which draws places from the field's width and height.
 */
#include "engine/reset.h"

#include "world/world.h"
#include "engine/orbits.h"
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
    fitAgentTable(w);
    for (int i = 0; i < w.population; ++i) {
        Agent& a = w.agents[i];
        a.tag = i;
        eraseAgentGlyph(w, a);
        a.colour = 0xFFFFFF;
        a.hidden = false;
        a.x = random(w, w.fieldWidth) - 1;
        a.y = random(w, w.fieldHeight) - 1;
        a.z = random(w, w.fieldHeight) - 1;
        a.prevX = a.x;
        a.prevY = a.y;
        // Draw order matters: swapping these lines would hand dy's value to dx. A draw of 750
        // gives (750 - 500) * 0.002 = 0.5.
        a.dy = (random(w, 1000) - 500) * 0.002L;
        a.dx = (random(w, 1000) - 500) * 0.002L;
        a.dz = (random(w, 1000) - 500) * 0.002L;
        // Drawn all the same, so that a flat run starts from a plain run's places.
        if (w.flat)
            a.z = a.dz = 0;
        a.age = 0;
        a.sex = random(w, 2);
        a.hunger = 0;
        a.wealth = 0;
        a.alive = 1;
        drawAgentGlyph(w, a);
    }
}

void flatten(World& w)
{
    // The flag makes later resets zero the depth too.
    w.flat = true;
    fitAgentTable(w);
    for (int i = 0; i < w.population; ++i)
        w.agents[i].z = w.agents[i].dz = 0;
}

void sizeWorld(World& w, int width, int height, bool framePixels)
{
    w.fieldWidth = width;
    w.fieldCentreX = width / 2;
    w.cursorX = width / 2;
    w.fieldHeight = height;
    w.fieldCentreY = height / 2;
    w.cursorY = height / 2;
    if (framePixels)
        w.frameBitmap.setSize(width, height);
    else
        w.frameBitmap.release();
    w.sun.x = width / 2;
    w.sun.y = height / 2;
    // Division drops the fraction: width 1920 puts the twins at 768 and 1152.
    w.twinSunLeft.x = (2 * width) / 5;
    w.twinSunLeft.y = height / 2;
    w.twinSunRight.x = (3 * width) / 5;
    w.twinSunRight.y = height / 2;
    w.solarBodies[0].x = width / 2;
    w.solarBodies[0].y = height / 2;
    // Comes last because the planets' circles are centred on solarBodies[0] and scaled by
    // fieldHeight.
    placePlanets(w);
}
