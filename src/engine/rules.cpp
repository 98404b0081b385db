#include "engine/rules.h"

#include "world/world.h"
#include "engine/neighbour_index.h"
#include "engine/neighbourhood.h"
#include "engine/orbits.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// Goals are raw displacements: their length matters in the blend, so a far
// goal turns an agent harder than a near one.
void seek(World& w, long double px, long double py)
{
    const Agent& a = w.agents[w.currentAgent];
    w.steerX = double(px - a.x);
    w.steerY = double(py - a.y);
    w.neighbourCount = 1;
    steerAgent(w);
}

void flee(World& w, long double px, long double py)
{
    const Agent& a = w.agents[w.currentAgent];
    w.steerX = double(a.x - px);
    w.steerY = double(a.y - py);
    w.neighbourCount = 1;
    steerAgent(w);
}

bool followsCursor(const World& w, int i) { return w.agentZeroFollowsCursor && i == 0; }

void seekAssigned(World& w, int i)
{
    if (followsCursor(w, i)) {
        seek(w, w.cursorX, w.cursorY);
        return;
    }
    const Agent& t = w.agents[w.agents[i].target];
    seek(w, t.x, t.y);
}

void traffic(World& w, int i)
{
    seekAssigned(w, i);
    Agent& a = w.agents[i];
    const int next = wrapNext(w, i + 1);
    a.followedAgent = next;
    a.followDistance = agentDistance(w, i, next);
    double change = (a.previousFollowDistance - a.followDistance) * 0.001;
    // A gap beyond the range of a double (an agent flung that far) has no measurable
    // change; without this its infinite difference would become a NaN velocity.
    if (!std::isfinite(change))
        change = 0;
    if (a.followDistance >= a.previousFollowDistance) {
        setSpeed(a, speedOf(a) + change);
        if (speedOf(a) > 0.5)
            setSpeed(a, 0.5);
    } else if (a.followDistance < a.previousFollowDistance) {
        setSpeed(a, speedOf(a) + change);
        if (speedOf(a) < 0.01)
            setSpeed(a, 0.01);
    }
    a.previousFollowDistance = a.followDistance;
}

void fourPoints(World& w, const Agent& a)
{
    // Fixed pixels, whatever the field's size.
    const bool left = a.x < 840, right = a.x > 840, top = a.y < 525, bottom = a.y > 525;
    if (left && top) {
        w.steerX = double(420 - a.x);
        w.steerY = double(262.5L - a.y);
    } else if (left && bottom) {
        w.steerX = double(420 - a.x);
        w.steerY = double(787.5L - a.y);
    } else if (right && top) {
        w.steerX = double(1260 - a.x);
        w.steerY = double(262.5L - a.y);
    } else if (right && bottom) {
        w.steerX = double(1260 - a.x);
        w.steerY = double(787.5L - a.y);
    }
    // On a dividing line no goal matches and the previous agent's vector is reused.
    w.neighbourCount = 1;
    steerAgent(w);
}

void keepAtSightRadius(World& w, int i)
{
    const Agent& a = w.agents[i];
    const Agent& n = w.agents[findNearest(w, i)];
    if (w.nearestDistance > w.sightRadius) {
        w.steerX = double(n.x - a.x);
        w.steerY = double(n.y - a.y);
    } else if (w.nearestDistance < w.sightRadius) {
        w.steerX = double(a.x - n.x);
        w.steerY = double(a.y - n.y);
    }
    w.neighbourCount = 1;
    steerAgent(w);
}

void figure(World& w, int i)
{
    const int k = wrapNext(w, i + 1);
    Agent& point = w.agents[k];
    const double angle = 20 * i;
    point.x = 840 + std::tan(angle) * 0.45 * 512;
    point.y = 525 + std::sin(angle) * 0.3 * 512;
    indexAgentMoved(w, point);
    seek(w, point.x, point.y);
}

void seekSlowerFleeFaster(World& w, int i)
{
    const Agent& a = w.agents[i];
    // Looked up once: nothing moves in between, so asking again for each coordinate
    // would find the same agent.
    const Agent& n = w.agents[findNearest(w, i)];
    // Whether to flee is a coin toss to the branch predictor, so both ways are worked
    // out and one is kept by a mask. Each is its own subtraction: the other's negation
    // would turn the sign of a NaN.
    const double fleeX = double(a.x - n.x), fleeY = double(a.y - n.y);
    const double seekX = double(n.x - a.x), seekY = double(n.y - a.y);
    std::uint64_t flee = speedOf(n) > speedOf(a);
    // Left to itself the compiler branches on it, and works out only the way taken.
    asm("" : "+r"(flee));
    const std::uint64_t keep = 0 - flee;
    const auto pick = [keep](double ifFleeing, double ifSeeking) {
        return std::bit_cast<double>((std::bit_cast<std::uint64_t>(ifFleeing) & keep) |
                                     (std::bit_cast<std::uint64_t>(ifSeeking) & ~keep));
    };
    w.steerX = pick(fleeX, seekX);
    w.steerY = pick(fleeY, seekY);
    w.neighbourCount = 1;
    steerAgent(w);
}

void inverseSquareSeek(World& w, const Agent& a)
{
    const double ex = double(w.cursorX - a.x), ey = double(w.cursorY - a.y);
    const double d2 = ex * ex + ey * ey;
    const double d = std::sqrt(d2);
    const double q = (w.sightRadius * 10000.0) / d2;
    w.steerX = (q / d) * ex;
    w.steerY = (q / d) * ey;
    if (!std::isfinite(w.steerX) || !std::isfinite(w.steerY)) {
        if (d > 0 && std::isfinite(d)) {
            // So close that the pull overflows: it outweighs any finite velocity in
            // the blend, so only its direction can matter.
            w.steerX = ex / d * 1e300;
            w.steerY = ey / d * 1e300;
        } else {
            // On the cursor (or at no measurable place) there is no direction to
            // seek: the agent keeps its heading, as one seeking itself does.
            w.steerX = 0;
            w.steerY = 0;
        }
    }
    w.neighbourCount = 1;
    steerAgent(w);
}

void corkscrew(World& w, Agent& a)
{
    a.dx = std::cos(w.iteration * 0.01);
    a.dy = -0.75;
    a.dz = w.flat ? 0 : std::sin(w.iteration * 0.01);
}

} // namespace

void applyRule(World& w)
{
    const int i = w.currentAgent;
    Agent& a = w.agents[i];
    switch (w.ruleIndex) {
    case 1:
        a.dx = w.agents[findNearest(w, i)].dx;
        a.dy = w.agents[findNearest(w, i)].dy;
        break;
    case 2:
        sumNeighbours(w, i);
        steerAgent(w);
        break;
    case 3:
        seek(w, w.cursorX, w.cursorY);
        break;
    case 4:
        flee(w, w.cursorX, w.cursorY);
        break;
    case 5:
        a.colour = w.agents[findNearest(w, i)].colour;
        break;
    case 6:
        seekAssigned(w, i);
        break;
    case 7:
        if (followsCursor(w, i)) {
            flee(w, w.cursorX, w.cursorY);
        } else {
            const Agent& t = w.agents[a.target];
            flee(w, t.x, t.y);
        }
        break;
    case 8: {
        const Agent& n = w.agents[findNearest(w, i)];
        seek(w, n.x, n.y);
        break;
    }
    case 9: {
        const Agent& n = w.agents[findNearest(w, i)];
        flee(w, n.x, n.y);
        break;
    }
    case 10:
        traffic(w, i);
        break;
    case 11:
        fourPoints(w, a);
        break;
    case 12:
        keepAtSightRadius(w, i);
        break;
    case 13:
        figure(w, i);
        break;
    case 14:
        seekSlowerFleeFaster(w, i);
        break;
    case 15:
        if (cursorDistance(w, i) < w.sightRadius)
            flee(w, w.cursorX, w.cursorY);
        else
            seek(w, w.cursorX, w.cursorY);
        break;
    case 16:
        inverseSquareSeek(w, a);
        break;
    case 17:
        corkscrew(w, a);
        break;
    case 18:
    case 19:
        applyOrbitRule(w, w.ruleIndex);
        break;
    default:
        break;
    }
    if (w.ruleIndex == 20 || w.ruleIndex == 21) {
        placePlanets(w);
        applyOrbitRule(w, w.ruleIndex);
    }
}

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
