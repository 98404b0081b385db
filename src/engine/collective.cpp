/*
 * Bulk edits of agent state: seek targets assigned by index, then headings, speeds and places.
 * Nothing is stepped here, and the two operations that take a screen redraw before they change any
 * agent.
 */
#include "engine/collective.h"

#include "world/world.h"
#include "engine/neighbourhood.h"
#include "render/frame.h"

#include <cmath>

void followNext(World& w)
{
    // An empty population would otherwise write the last target at index -1.
    if (w.population < 1)
        return;
    for (int i = 0; i < w.population - 1; ++i)
        w.agents[i].target = i + 1;
    w.agents[w.population - 1].target = 0;
}

void followRandom(World& w)
{
    for (int i = 0; i < w.population; ++i)
        w.agents[i].target = random(w, w.population);
}

void followThree(World& w)
{
    for (int i = 0; i < w.population; ++i)
        w.agents[i].target = random(w, 3);
}

void followHierarchy(World& w)
{
    // C++ division truncates toward zero, so agent 0 gets (0 - 1) / 3 = 0 before its random pick.
    if (w.population < 1)
        return;
    // Agents 1 to 3 get target 0 and agents 4 to 6 get target 1, as (6 - 1) / 3 = 1.
    for (int i = w.population - 1; i >= 0; --i)
        w.agents[i].target = (i - 1) / 3;
    w.agents[0].target = random(w, w.population);
}

Colour cmygColour(int i)
{
    static const Colour cycle[4] = {0xFFFF00, 0xFF00FF, 0x00FFFF, 0x808080};
    return cycle[i % 4];
}

void headAll(World& w, long double angle)
{
    for (Agent& a : w.agents)
        setHeading(a, angle);
}

void speedAll(World& w, long double speed)
{
    for (Agent& a : w.agents)
        setSpeed(a, speed);
}

void equalizeVelocity(World& w, Screen& screen)
{
    redrawAll(w, screen);
    for (Agent& a : w.agents) {
        const double dx = double(a.dx), dy = double(a.dy);
        double m = std::sqrt(dx * dx + dy * dy);
        // A resting agent gets a factor, but its zero velocity stays zero.
        if (m == 0)
            m = 0.001;
        // Scaling both components keeps the direction: velocity (3, 4) with `launchSpeed` 2 gives
        // m = 5 and f = 0.4, so (1.2, 1.6).
        const long double f = w.launchSpeed / m;
        a.dx *= f;
        a.dy *= f;
    }
}

void formRightLane(World& w, Screen& screen)
{
    redrawAll(w, screen);
    const int row = w.fieldHeight / 2;
    for (int i = 0; i < w.population; ++i) {
        Agent& a = w.agents[i];
        a.dx = std::fabs(a.dx);
        a.dy = 0;
        a.y = row;
        // The previous row moves along too, so the jump leaves no vertical step behind; x keeps
        // its place.
        a.prevY = row;
    }
}

void equalizeDepth(World& w)
{
    for (int i = 0; i < w.population; ++i) {
        w.agents[i].dz = 0;
        w.agents[i].z = w.flat ? 0 : w.fieldHeight / 2;
    }
}
