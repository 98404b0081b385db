#include "engine/neighbourhood.h"

#include "world/world.h"

#include <cmath>

namespace {

double distanceBetween(const World& w, const Agent& a, const Agent& b)
{
    const long double ex = b.x - a.x, ey = b.y - a.y;
    long double d = std::sqrt(ex * ex + ey * ey);
    if (w.stereoMode) {
        const long double ez = b.z - a.z;
        d = std::sqrt(d * d + ez * ez);
    }
    return double(d);
}

} // namespace

int findNearest(World& w, int i)
{
    const Agent& self = w.agents[i];
    int best = 10000;
    for (int j = 0; j < w.population; ++j) {
        if (j == i)
            continue;
        const double d = distanceBetween(w, self, w.agents[j]);
        if (d < best) {
            best = truncToInt(d);
            w.nearestAgent = j;
        }
    }
    w.nearestDistance = distanceBetween(w, self, w.agents[w.nearestAgent]);
    return w.nearestAgent;
}

void sumNeighbours(World& w, int i)
{
    const Agent& self = w.agents[i];
    const long double r = w.sightRadius;
    int count = 0;
    double sx = 0, sy = 0;
    for (int j = 0; j < w.population; ++j) {
        if (j == i)
            continue;
        const Agent& o = w.agents[j];
        if (std::fabs(o.x - self.x) < r && std::fabs(o.y - self.y) < r && std::fabs(o.z - self.z) < r) {
            ++count;
            sx += double(o.dx);
            sy += double(o.dy);
        }
    }
    w.neighbourCount = count;
    w.steerX = sx;
    w.steerY = sy;
}

long double cursorDistance(World& w, int i)
{
    const Agent& a = w.agents[i];
    const long double ex = w.cursorX - a.x, ey = w.cursorY - a.y;
    return std::trunc(std::sqrt(ex * ex + ey * ey));
}

double agentDistance(World& w, int a, int b)
{
    const Agent& p = w.agents[a];
    const Agent& q = w.agents[b];
    const long double ex = q.x - p.x, ey = q.y - p.y;
    return double(std::sqrt(ex * ex + ey * ey));
}

void steerAgent(World& w)
{
    Agent& a = w.agents[w.currentAgent];
    const long double weight = w.independence;
    const long double total = w.neighbourCount + weight;
    double bx = double((weight * a.dx + w.steerX) / total);
    double by = double((weight * a.dy + w.steerY) / total);
    // An exact zero would make the heading depend on the sign of the zero.
    if (bx == 0)
        bx = 0.00001;
    if (by == 0)
        by = 0.00001;
    const int r = random(w, w.variance + 1);
    const double jitter = (r - 0.5 * w.variance) * 0.001;
    const long double heading = std::atan2(by, bx) + jitter;
    const long double s = speedOf(a);
    a.dx = std::cos(heading) * s;
    a.dy = std::sin(heading) * s;
}

long double speedOf(const Agent& a)
{
    return std::sqrt(a.dx * a.dx + a.dy * a.dy);
}

long double headingOf(const Agent& a)
{
    if (a.dx == 0 && a.dy == 0)
        return 0;
    return std::atan2(a.dy, a.dx);
}

void setSpeed(Agent& a, long double s)
{
    const long double h = headingOf(a);
    a.dx = std::cos(h) * s;
    a.dy = std::sin(h) * s;
}

void setHeading(Agent& a, long double angle)
{
    const long double v = speedOf(a);
    a.dx = std::cos(angle) * v;
    a.dy = std::sin(angle) * v;
}

int wrapNext(const World& w, int n)
{
    if (n < 0)
        n = w.population;
    return n < w.population ? 0 : n;
}
