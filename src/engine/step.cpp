#include "engine/step.h"

#include "world/world.h"
#include "engine/movement.h"
#include "engine/neighbour_index.h"
#include "engine/orbits.h"
#include "engine/rules.h"
#include "engine/vicsek.h"
#include "render/screen.h"
#include "render/frame.h"

void bounceOffObstacles(World& w)
{
    Agent& a = w.agents[w.currentAgent];
    for (const Obstacle& o : w.obstacles) {
        if (!o.visible)
            continue;
        const long double L = o.left, T = o.top, R = o.left + o.width, B = o.top + o.height;
        const long double fromLeft = a.x - L, fromRight = a.x - R;
        const long double fromTop = a.y - T, fromBottom = a.y - B;
        if (((0 < fromLeft && fromLeft < 10) || (-10 < fromRight && fromRight < 0)) && T < a.y && a.y < B)
            a.dx = -a.dx;
        if (((0 < fromTop && fromTop < 10) || (-10 < fromBottom && fromBottom < 0)) && L < a.x && a.x < R)
            a.dy = -a.dy;
    }
}

void step(World& w, Screen& screen)
{
    if (w.closing)
        return;
    if (w.model == FlockModel::vicsek) {
        stepVicsek(w, screen);
        return;
    }
    countUp(w.iteration);
    countUp(w.colourClock);
    w.maxNeighbourCount = 0;
    w.frameBitmap.canvas().penWidth = w.penWidthItem + 1;
    fitAgentTable(w);
    beginIndexedQueries(w);
    w.stepCutShort = false;
    for (w.currentAgent = 0; w.currentAgent < w.population; ++w.currentAgent) {
        // A step of a million agents that each see most of the others takes minutes: a
        // stop must not wait for its end. Every 16 agents is a small fraction of a second.
        if ((w.currentAgent & 15) == 15 && w.cutStepShort && w.cutStepShort()) {
            w.stepCutShort = true;
            endIndexedQueries(w);
            return;
        }
        Agent& a = w.agents[w.currentAgent];
        if (w.neighbourCount > w.maxNeighbourCount)
            w.maxNeighbourCount = w.neighbourCount;
        if (!w.trailsEnabled)
            eraseAgentGlyph(w, a);
        applyRule(w);
        if (w.obstaclesEnabled)
            bounceOffObstacles(w);
        moveAgent(w, a);
    }
    endIndexedQueries(w);
    // Only rules 20 and 21 look at the planets, and they place them for every agent.
    // For the other rules, placing them once leaves the same bodies as placing them
    // after every agent would, at a fraction of the cost: two sines and two cosines.
    if (w.population > 0 && w.ruleIndex != 20 && w.ruleIndex != 21)
        placePlanets(w);
    if (w.ruleIndex == 17)
        drawCorkscrewGrid(w);
    endStep(w, screen);
}

void endStep(World& w, Screen& screen)
{
    screen.raiseObstacles();
    if (w.iteration % w.renderInterval == 0) {
        screen.presentFrame();
        screen.showCounters(w.iteration, w.evolvedAgents);
    }
    if (w.stepDelayMs > 0)
        screen.sleepMs(w.stepDelayMs);
}

void runLoop(World& w, Screen& screen)
{
    w.halted = false;
    do {
        screen.processMessages();
        // A close handled just now must not be followed by a step: the frame is going away.
        if (w.closing)
            return;
        step(w, screen);
    } while (!w.halted && !w.closing);
}
