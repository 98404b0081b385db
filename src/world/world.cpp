#include "world/world.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

void fitAgentTable(World& w)
{
    const std::size_t needed = std::size_t(std::max(w.population, 0)) + 1;
    if (w.agents.size() < needed)
        w.agents.resize(needed);
}

int random(World& w, int n)
{
    if (n == 0)
        return 0;
    // minstd yields 1..2^31-2: a non-negative 31-bit value.
    long long m = n < 0 ? -(long long)n : n;
    return int(w.rng() % std::uint64_t(m));
}

std::string numberText(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%i", n);
    return buf;
}

int truncToInt(long double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0L)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0L)
        return std::numeric_limits<int>::min();
    // int(v) on a long double switches the x87 rounding mode twice, which stalls
    // the pipeline; glyph drawing converts six coordinates per agent per step. The
    // double conversion truncates in SSE; rounding to double may carry v across an
    // integer, which the comparison takes back.
    int i = int(double(v));
    if (v >= 0 ? (long double)i > v : (long double)i < v)
        i += v >= 0 ? -1 : 1;
    return i;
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
