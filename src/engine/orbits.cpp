#include "engine/orbits.h"

#include "world/world.h"
#include "render/colour_scales.h"

#include <cmath>

namespace {

constexpr Colour yellow = 0x00FFFF;

struct Body {
    const Agent& at;
    double mass;
};

struct Disc {
    const Agent& at;
    Colour colour;
    int halfSize;
};

/// Semi-implicit Euler: only the velocity changes here; the move adds it.
void pull(World& w, Agent& a, const Body* bodies, int count)
{
    const long double g = w.gravitation;
    long double sumX = 0, sumY = 0;
    for (int k = 0; k < count; ++k) {
        const Agent& b = bodies[k].at;
        const double ex = double(b.x - a.x), ey = double(b.y - a.y);
        const long double d = std::sqrt(ex * ex + ey * ey);
        const double dd = double(d);
        const long double factor = bodies[k].mass * g / (dd * dd * dd);
        // At (or, for doubles, indistinguishably near) a body's centre the pull has no
        // direction and no finite size; it is left out for this agent this step rather
        // than letting an infinite or NaN velocity be carried into every later step.
        if (!std::isfinite(factor))
            continue;
        sumX += factor * (a.x - b.x);
        sumY += factor * (a.y - b.y);
    }
    a.dx -= sumX;
    a.dy -= sumY;
}

void drawDiscs(World& w, const Disc* discs, int count)
{
    Canvas& c = w.frameBitmap.canvas();
    c.brushStyle = BrushStyle::Solid;
    for (int k = 0; k < count; ++k) {
        const Agent& b = discs[k].at;
        const int r = discs[k].halfSize;
        c.penColour = discs[k].colour;
        c.brushColour = discs[k].colour;
        c.ellipse(truncToInt(b.x - r), truncToInt(b.y - r), truncToInt(b.x + r), truncToInt(b.y + r));
    }
}

} // namespace

void placePlanets(World& w)
{
    const double n = w.iteration;
    const double mars = n * 0.004387889425186485;
    const double jupiter = n * 0.0012843565373747753;
    const Agent& sun = w.solarBodies[0];
    w.solarBodies[1].x = sun.x + std::cos(mars) * (w.fieldHeight * 0.11395);
    w.solarBodies[1].y = sun.y + std::sin(mars) * (w.fieldHeight * 0.11395);
    w.solarBodies[2].x = sun.x + std::cos(jupiter) * (w.fieldHeight * 0.3893);
    w.solarBodies[2].y = sun.y + std::sin(jupiter) * (w.fieldHeight * 0.3893);
}

void drawBodies(World& w, int rule)
{
    if (rule == 18) {
        const Disc discs[] = {{w.sun, yellow, 10}};
        drawDiscs(w, discs, 1);
    } else if (rule == 19) {
        const Disc discs[] = {{w.twinSunLeft, yellow, 10}, {w.twinSunRight, yellow, 10}};
        drawDiscs(w, discs, 2);
    } else if (rule == 20 || rule == 21) {
        const float n = float(w.iteration);
        const Disc discs[] = {{w.solarBodies[0], yellow, 10},
                              {w.solarBodies[1], spectrumColour(n, float(w.colourRange), 5), 2},
                              {w.solarBodies[2], spectrumColour(n, float(w.colourRange * 2.7), 2), 2}};
        drawDiscs(w, discs, 3);
    }
}

void applyOrbitRule(World& w, int rule)
{
    Agent& a = w.agents[w.currentAgent];
    if (rule == 18) {
        const Body bodies[] = {{w.sun, 1}};
        pull(w, a, bodies, 1);
    } else if (rule == 19) {
        const Body bodies[] = {{w.twinSunLeft, 1}, {w.twinSunRight, 1}};
        pull(w, a, bodies, 2);
    } else {
        const bool light = rule == 20;
        const Body bodies[] = {{w.solarBodies[0], 1},
                               {w.solarBodies[1], light ? 0.1 : 3.226836276e-7},
                               {w.solarBodies[2], light ? 0.3 : 0.0007195616107787}};
        pull(w, a, bodies, 3);
    }
    // Within a step the bodies stand still and the pen stays, so every turn's discs are
    // the same pixels, and each turn's draw covers whatever the turns before it drew
    // there. What the finished frame shows is thus the last turn's discs under the last
    // agent's glyph alone: drawing them then, once, gives the frame that drawing them at
    // every turn would, without waiting on the drawing thread at every turn.
    if (w.currentAgent == w.population - 1)
        drawBodies(w, rule);
}
