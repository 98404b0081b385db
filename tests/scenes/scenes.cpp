/*
 * Builds small worlds for the tests: makeWorld seeds, sizes and blackens an empty one, and place
 * then fills its agent slots.
 */
#include "scenes/scenes.h"

#include "engine/reset.h"

std::unique_ptr<World> makeWorld(int width, int height, unsigned seed)
{
    auto w = std::make_unique<World>();
    w->seed = seed;
    w->rng.seed(seed);
    sizeWorld(*w, width, height);
    w->frameBitmap.canvas().brushColour = 0;
    w->frameBitmap.canvas().penColour = 0;
    w->frameBitmap.canvas().rectangle(0, 0, width, height);
    w->population = 0;
    return w;
}

Agent& place(World& w, int i, long double x, long double y, long double dx, long double dy)
{
    // Slots skipped below i become live too. The population rises first, so that the table is
    // fitted to it before the indexing.
    if (w.population <= i)
        w.population = i + 1;
    fitAgentTable(w);
    Agent& a = w.agents[i];
    a.x = a.prevX = x;
    a.y = a.prevY = y;
    a.dx = dx;
    a.dy = dy;
    a.tag = i;
    return a;
}
