#include "engine/neighbour_index.h"

#include "world/world.h"

#include <algorithm>
#include <bit>
#include <cmath>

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
    if (!(slabs >= 0))
        return 0;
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
    NeighbourIndex::Rounded& r = ix.rounded[j];
    r.modest = true;
    for (int axis = 0; axis < 3; ++axis) {
        r.at[axis] = double(a.*coordinate[axis]);
        r.modest = r.modest && std::fabs(r.at[axis]) <= 0x1p40;
    }
}

void build(World& w, double slabWidth, int windowReach, int axes)
{
    NeighbourIndex& ix = w.neighbourIndex;
    ix.axes = axes;
    ix.population = w.population;
    ix.fieldWidth = w.fieldWidth;
    ix.fieldHeight = w.fieldHeight;
    ix.words = (w.population + 63) / 64;
    ix.slabWidth = slabWidth;
    ix.inverseWidth = 1 / slabWidth;
    ix.windowReach = windowReach;
    ix.rounded.assign(w.agents.size(), {});
    for (int axis = 0; axis < axes; ++axis) {
        const int inner = int(std::ceil(extentOf(w, axis) * ix.inverseWidth));
        ix.slabCount[axis] = inner + 2;
        ix.slabs[axis].assign(std::size_t(ix.slabCount[axis]) * ix.words, 0);
        ix.windows[axis].assign(std::size_t(ix.slabCount[axis]) * ix.words, 0);
        ix.slabOf[axis].assign(w.agents.size(), -1);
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

void update(NeighbourIndex& ix, int j, const Agent& a)
{
    ++ix.moves;
    recordPlace(ix, j, a);
    for (int axis = 0; axis < ix.axes; ++axis) {
        const int s = slabFor(ix, axis, a.*coordinate[axis]);
        int& old = ix.slabOf[axis][j];
        if (s == old)
            continue;
        if (old >= 0)
            mark(ix, axis, old, j, false);
        if (s >= 0)
            mark(ix, axis, s, j, true);
        old = s;
    }
}

// Everything the index holds follows from the coordinates rounded to doubles:
// an agent whose doubles are unchanged needs nothing.
bool unchanged(const NeighbourIndex& ix, int j, const Agent& a)
{
    for (int axis = 0; axis < 3; ++axis) {
        const double now = double(a.*coordinate[axis]);
        if (std::bit_cast<std::uint64_t>(now) != std::bit_cast<std::uint64_t>(ix.rounded[j].at[axis]))
            return false;
    }
    return true;
}

} // namespace

void beginIndexedQueries(World& w)
{
    NeighbourIndex& ix = w.neighbourIndex;
    ix.tracking = true;
    ix.current = false;
    ix.lastAgent = -1;
}

void endIndexedQueries(World& w) { w.neighbourIndex.tracking = false; }

void indexAgentMoved(World& w, const Agent& a)
{
    NeighbourIndex& ix = w.neighbourIndex;
    const long j = &a - w.agents.data();
    if (ix.built && j >= 0 && j < ix.population)
        update(ix, int(j), a);
}

bool prepareIndex(World& w, double slabWidth, double windowHalfWidth, int axes)
{
    NeighbourIndex& ix = w.neighbourIndex;
    if (!ix.tracking || w.referenceScans || w.population > indexWords * 64)
        return false;
    const double widest = std::max(extentOf(w, 0), extentOf(w, 1));
    slabWidth = std::max(slabWidth, widest / maxInnerSlabs);
    const int windowReach = std::min(reach(1 / slabWidth, windowHalfWidth), maxInnerSlabs + 2);
    if (!ix.built || ix.slabWidth != slabWidth || ix.windowReach != windowReach || ix.axes < axes ||
        ix.population != w.population || ix.fieldWidth != w.fieldWidth || ix.fieldHeight != w.fieldHeight) {
        build(w, slabWidth, windowReach, axes);
    } else if (!ix.current) {
        // Kept from an earlier step: between steps anything may have moved an agent.
        for (int j = 0; j < ix.population; ++j) {
            if (!unchanged(ix, j, w.agents[j]))
                update(ix, j, w.agents[j]);
        }
    }
    ix.current = true;
    return true;
}

bool boxCandidates(const World& w, int i, double halfWidth, int axes, std::uint64_t* out)
{
    const NeighbourIndex& ix = w.neighbourIndex;
    const int words = ix.words;
    const int k = reach(ix.inverseWidth, halfWidth);
    const bool windowed = k <= ix.windowReach;
    const int reachHere = windowed ? ix.windowReach : k;
    bool everything = true;
    for (int axis = 0; axis < axes; ++axis) {
        const int s = ix.slabOf[axis][i];
        if (s < 0) {
            std::fill(out, out + words, 0);
            return false;
        }
        everything = everything && s - reachHere <= 0 && s + reachHere >= ix.slabCount[axis] - 1;
    }
    const auto slabBits = [&](const std::vector<std::uint64_t>* of, int axis, int slab) {
        return &of[axis][std::size_t(slab) * words];
    };
    if (windowed) {
        // The commonest box: one window per axis, read in one pass.
        const std::uint64_t* x = slabBits(ix.windows, 0, ix.slabOf[0][i]);
        const std::uint64_t* y = slabBits(ix.windows, 1, ix.slabOf[1][i]);
        if (axes == 2) {
            for (int m = 0; m < words; ++m)
                out[m] = x[m] & y[m];
        } else {
            const std::uint64_t* z = slabBits(ix.windows, 2, ix.slabOf[2][i]);
            for (int m = 0; m < words; ++m)
                out[m] = x[m] & y[m] & z[m];
        }
    } else {
        for (int axis = 0; axis < axes; ++axis) {
            const int s = ix.slabOf[axis][i];
            const int lo = std::max(0, s - k), hi = std::min(ix.slabCount[axis] - 1, s + k);
            std::uint64_t range[indexWords] = {};
            for (int slab = lo; slab <= hi; ++slab) {
                const std::uint64_t* bits = slabBits(ix.slabs, axis, slab);
                for (int m = 0; m < words; ++m)
                    range[m] |= bits[m];
            }
            for (int m = 0; m < words; ++m)
                out[m] = axis == 0 ? range[m] : out[m] & range[m];
        }
    }
    out[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
    return everything;
}
