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

// Monotone in the coordinate, and within a few slabs of the field clamped to its
// outer slabs: so two agents a true distance d apart on this axis lie at most
// floor(d / slabWidth) + 1 slabs apart, wherever they are (see reach()).
int slabFor(const NeighbourIndex& ix, int axis, long double v)
{
    if (std::isnan(v))
        return -1;
    double s = std::floor(double(v) * ix.inverseWidth);
    const double last = ix.slabCount[axis] - 2;
    s = std::clamp(s, -1.0, last);
    return int(s) + 1;
}

// Slabs either side that hold everything within halfWidth. The products above
// err by far less than a millionth of a slab for any coordinate that is not
// clamped, and the widening here covers that many times over.
int reach(const NeighbourIndex& ix, double halfWidth)
{
    const double slabs = halfWidth * ix.inverseWidth * (1 + 1e-9) + 1e-6;
    if (!(slabs < 1e6))
        return 1 << 20;
    return int(slabs) + 1;
}

void setBit(std::uint64_t* bits, int j) { bits[j >> 6] |= std::uint64_t(1) << (j & 63); }
void clearBit(std::uint64_t* bits, int j) { bits[j >> 6] &= ~(std::uint64_t(1) << (j & 63)); }

void build(World& w, double slabWidth)
{
    NeighbourIndex& ix = w.neighbourIndex;
    ix.population = w.population;
    ix.words = (w.population + 63) / 64;
    ix.slabWidth = slabWidth;
    ix.inverseWidth = 1 / slabWidth;
    for (int axis = 0; axis < 3; ++axis) {
        const int inner = int(std::ceil(extentOf(w, axis) * ix.inverseWidth));
        ix.slabCount[axis] = inner + 2;
        ix.slabs[axis].assign(std::size_t(ix.slabCount[axis]) * ix.words, 0);
        ix.slabOf[axis].assign(agentSlots, -1);
        for (int j = 0; j < w.population; ++j) {
            const int s = slabFor(ix, axis, w.agents[j].*coordinate[axis]);
            ix.slabOf[axis][j] = s;
            if (s >= 0)
                setBit(&ix.slabs[axis][std::size_t(s) * ix.words], j);
        }
    }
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
    for (int axis = 0; axis < 3; ++axis) {
        const int s = slabFor(ix, axis, a.*coordinate[axis]);
        int& old = ix.slabOf[axis][j];
        if (s == old)
            continue;
        if (old >= 0)
            clearBit(&ix.slabs[axis][std::size_t(old) * ix.words], int(j));
        if (s >= 0)
            setBit(&ix.slabs[axis][std::size_t(s) * ix.words], int(j));
        old = s;
    }
}

bool prepareIndex(World& w, double slabWidth)
{
    NeighbourIndex& ix = w.neighbourIndex;
    if (!ix.tracking || w.referenceScans)
        return false;
    const double widest = std::max(extentOf(w, 0), extentOf(w, 1));
    slabWidth = std::max(slabWidth, widest / maxInnerSlabs);
    if (!ix.built || ix.slabWidth != slabWidth || ix.population != w.population)
        build(w, slabWidth);
    return true;
}

bool boxCandidates(const World& w, int i, double halfWidth, int axes, std::uint64_t* out, int& words)
{
    const NeighbourIndex& ix = w.neighbourIndex;
    words = ix.words;
    const int k = reach(ix, halfWidth);
    bool everything = true;
    for (int axis = 0; axis < axes; ++axis) {
        const int s = ix.slabOf[axis][i];
        if (s < 0) {
            std::memset(out, 0, sizeof(std::uint64_t) * words);
            return false;
        }
        const int lo = std::max(0, s - k), hi = std::min(ix.slabCount[axis] - 1, s + k);
        everything = everything && lo == 0 && hi == ix.slabCount[axis] - 1;
        std::uint64_t range[indexWords] = {};
        for (int slab = lo; slab <= hi; ++slab) {
            const std::uint64_t* bits = &ix.slabs[axis][std::size_t(slab) * words];
            for (int k2 = 0; k2 < words; ++k2)
                range[k2] |= bits[k2];
        }
        for (int k2 = 0; k2 < words; ++k2)
            out[k2] = axis == 0 ? range[k2] : out[k2] & range[k2];
    }
    out[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
    return everything;
}
