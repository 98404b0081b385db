#include "engine/neighbour_index.h"

#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Enough slabs per axis to separate agents a few pixels apart on a full-HD field,
// few enough that a rebuild clears only some kilobytes.
constexpr int maxInnerSlabs = 512;

long double Agent::*const coordinate[3] = {&Agent::x, &Agent::y, &Agent::z};

int extentOf(const World& w, int axis) { return std::max(1, axis == 0 ? w.fieldWidth : w.fieldHeight); }

// Monotone in the coordinate, and clamped to the outer slabs just past the field:
// so two agents a true distance d apart on this axis lie at most reach(d) slabs
// apart, wherever they are.
int slabFor(const NeighbourIndex& ix, int axis, long double v)
{
    if (std::isnan(v))
        return -1;
    double s = std::floor(double(v) * ix.inverseWidth);
    const double last = ix.slabCount[axis] - 2;
    s = std::clamp(s, -1.0, last);
    return int(s) + 1;
}

// Slabs either side that hold everything within halfWidth. The products in
// slabFor err by far less than a millionth of a slab for any coordinate that is
// not clamped, and the widening here covers that many times over.
int reach(double inverseWidth, double halfWidth)
{
    const double slabs = halfWidth * inverseWidth * (1 + 1e-9) + 1e-6;
    if (!(slabs < 1e6))
        return 1 << 20;
    return int(slabs) + 1;
}

std::uint64_t* bitsOf(std::vector<std::uint64_t>& v, int slab, int words) { return &v[std::size_t(slab) * words]; }
void setBit(std::uint64_t* bits, int j) { bits[j >> 6] |= std::uint64_t(1) << (j & 63); }
void clearBit(std::uint64_t* bits, int j) { bits[j >> 6] &= ~(std::uint64_t(1) << (j & 63)); }

// Puts agent j into slab s (or takes it out) and into every window that covers s.
void mark(NeighbourIndex& ix, int axis, int s, int j, bool in)
{
    const int from = std::max(0, s - ix.windowReach), to = std::min(ix.slabCount[axis] - 1, s + ix.windowReach);
    auto apply = [&](std::uint64_t* bits) { in ? setBit(bits, j) : clearBit(bits, j); };
    apply(bitsOf(ix.slabs[axis], s, ix.words));
    for (int t = from; t <= to; ++t)
        apply(bitsOf(ix.windows[axis], t, ix.words));
}

void recordPlace(NeighbourIndex& ix, int j, const Agent& a)
{
    bool modest = true;
    for (int axis = 0; axis < 3; ++axis) {
        const long double v = a.*coordinate[axis];
        ix.at[axis][j] = double(v);
        modest = modest && std::fabs(v) <= 0x1p40L;
    }
    ix.modest[j] = modest;
}

void build(World& w, double slabWidth, int windowReach, int axes)
{
    NeighbourIndex& ix = w.neighbourIndex;
    ix.axes = axes;
    ix.population = w.population;
    ix.words = (w.population + 63) / 64;
    ix.slabWidth = slabWidth;
    ix.inverseWidth = 1 / slabWidth;
    ix.windowReach = windowReach;
    ix.modest.assign(agentSlots, 0);
    for (auto& at : ix.at)
        at.assign(agentSlots, 0);
    for (int axis = 0; axis < axes; ++axis) {
        const int inner = int(std::ceil(extentOf(w, axis) * ix.inverseWidth));
        ix.slabCount[axis] = inner + 2;
        ix.slabs[axis].assign(std::size_t(ix.slabCount[axis]) * ix.words, 0);
        ix.windows[axis].assign(std::size_t(ix.slabCount[axis]) * ix.words, 0);
        ix.slabOf[axis].assign(agentSlots, -1);
        for (int j = 0; j < w.population; ++j) {
            const int s = slabFor(ix, axis, w.agents[j].*coordinate[axis]);
            ix.slabOf[axis][j] = s;
            if (s >= 0)
                mark(ix, axis, s, j, true);
        }
    }
    for (int j = 0; j < w.population; ++j)
        recordPlace(ix, j, w.agents[j]);
    ix.lastAgent = -1;
    ix.built = true;
}

} // namespace

void beginIndexedQueries(World& w)
{
    w.neighbourIndex.tracking = true;
    w.neighbourIndex.built = false;
}

void endIndexedQueries(World& w)
{
    w.neighbourIndex.tracking = false;
    w.neighbourIndex.built = false;
}

void indexAgentMoved(World& w, const Agent& a)
{
    NeighbourIndex& ix = w.neighbourIndex;
    const long j = &a - w.agents;
    if (!ix.built || j < 0 || j >= ix.population)
        return;
    ++ix.moves;
    recordPlace(ix, int(j), a);
    for (int axis = 0; axis < ix.axes; ++axis) {
        const int s = slabFor(ix, axis, a.*coordinate[axis]);
        int& old = ix.slabOf[axis][j];
        if (s == old)
            continue;
        if (old >= 0)
            mark(ix, axis, old, int(j), false);
        if (s >= 0)
            mark(ix, axis, s, int(j), true);
        old = s;
    }
}

bool prepareIndex(World& w, double slabWidth, double windowHalfWidth, int axes)
{
    NeighbourIndex& ix = w.neighbourIndex;
    if (!ix.tracking || w.referenceScans)
        return false;
    const double widest = std::max(extentOf(w, 0), extentOf(w, 1));
    slabWidth = std::max(slabWidth, widest / maxInnerSlabs);
    const int windowReach = std::min(reach(1 / slabWidth, windowHalfWidth), maxInnerSlabs + 2);
    if (!ix.built || ix.slabWidth != slabWidth || ix.windowReach != windowReach || ix.axes < axes ||
        ix.population != w.population)
        build(w, slabWidth, windowReach, axes);
    return true;
}

bool boxCandidates(const World& w, int i, double halfWidth, int axes, std::uint64_t* out)
{
    const NeighbourIndex& ix = w.neighbourIndex;
    const int words = ix.words;
    const int k = reach(ix.inverseWidth, halfWidth);
    const bool windowed = k <= ix.windowReach;
    bool everything = true;
    for (int axis = 0; axis < axes; ++axis) {
        const int s = ix.slabOf[axis][i];
        if (s < 0) {
            std::memset(out, 0, sizeof(std::uint64_t) * words);
            return false;
        }
        const int reachHere = windowed ? ix.windowReach : k;
        const int lo = std::max(0, s - reachHere), hi = std::min(ix.slabCount[axis] - 1, s + reachHere);
        everything = everything && lo == 0 && hi == ix.slabCount[axis] - 1;
        std::uint64_t range[indexWords];
        if (windowed) {
            std::memcpy(range, &ix.windows[axis][std::size_t(s) * words], sizeof(std::uint64_t) * words);
        } else {
            std::memset(range, 0, sizeof range);
            for (int slab = lo; slab <= hi; ++slab) {
                const std::uint64_t* bits = &ix.slabs[axis][std::size_t(slab) * words];
                for (int m = 0; m < words; ++m)
                    range[m] |= bits[m];
            }
        }
        for (int m = 0; m < words; ++m)
            out[m] = axis == 0 ? range[m] : out[m] & range[m];
    }
    out[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
    return everything;
}
