#include "engine/neighbour_index.h"

#include "world/cell_list.h"
#include "world/world.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

int extentOf(const World& w, int axis) { return std::max(1, axis == 0 ? w.fieldWidth : w.fieldHeight); }

// Monotone in the coordinate, and clamped to the outer cells (slabs) just past the
// field: so two agents a true distance d apart on this axis lie at most reach(d)
// cells apart, wherever they are.
int cellAlong(double v, double inverseWidth, int cells)
{
    double s = std::floor(v * inverseWidth);
    s = std::clamp(s, -1.0, double(cells - 2));
    return int(s) + 1;
}

// Cells either side that hold everything within halfWidth. The products in
// cellAlong err by far less than a millionth of a cell for any coordinate that is
// not clamped, and the widening here covers that many times over.
int reach(double inverseWidth, double halfWidth)
{
    const double cells = halfWidth * inverseWidth * (1 + 1e-9) + 1e-6;
    if (!(cells >= 0))
        return 0;
    if (!(cells < 1e6))
        return 1 << 20;
    return int(cells) + 1;
}

// Coordinates within 2^40 are within 2^-13 of their doubles; beyond that, or not
// finite, only the exact test will do.
IndexedAgent indexed(const Agent& a, int j)
{
    IndexedAgent p{{double(a.x), double(a.y), double(a.z)}, double(a.dx), double(a.dy), j};
    for (double v : p.at)
        if (!(std::fabs(v) <= 0x1p40))
            p.at[0] = std::numeric_limits<double>::quiet_NaN();
    return p;
}

// Equal to the bit: a NaN equals itself, and -0 is not +0.
bool sameBits(double p, double q) { return std::bit_cast<std::uint64_t>(p) == std::bit_cast<std::uint64_t>(q); }

bool sameDoubles(const IndexedAgent& p, const IndexedAgent& q)
{
    return sameBits(p.at[0], q.at[0]) && sameBits(p.at[1], q.at[1]) && sameBits(p.at[2], q.at[2]) &&
           sameBits(p.dx, q.dx) && sameBits(p.dy, q.dy);
}

CellGrid::Entry compactEntry(const CellGrid& g, const IndexedAgent& p)
{
    CellGrid::Entry e{{float(p.at[0]), float(p.at[1]), float(p.at[2])}, p.agent, p.dx, p.dy};
    for (double v : p.at)
        if (!(std::fabs(v) <= g.floatLimit))
            e.at[0] = std::numeric_limits<float>::quiet_NaN();
    return e;
}

void moveEntry(CellGrid& g, int to, int from)
{
    g.entries[to] = g.entries[from];
    g.entryOf[g.entries[to].agent] = to;
}

// ---- Slab bitsets ----

// Enough slabs per axis to separate agents a few pixels apart on a full-HD field,
// few enough that a rebuild clears only some kilobytes.
constexpr int maxInnerSlabs = 512;

long double Agent::*const coordinate[3] = {&Agent::x, &Agent::y, &Agent::z};

int slabFor(const SlabBitsets& b, int axis, long double v)
{
    if (std::isnan(v))
        return -1;
    return cellAlong(double(v), b.inverseWidth, b.slabCount[axis]);
}

std::uint64_t* bitsOf(std::vector<std::uint64_t>& v, int slab, int words) { return &v[std::size_t(slab) * words]; }

// Puts agent j into slab s (or takes it out) and into every window that covers s.
void mark(SlabBitsets& b, int axis, int s, int j, bool in)
{
    const int from = std::max(0, s - b.windowReach), to = std::min(b.slabCount[axis] - 1, s + b.windowReach);
    const std::uint64_t bit = std::uint64_t(1) << (j & 63);
    const auto apply = [&](std::uint64_t* bits) { in ? bits[j >> 6] |= bit : bits[j >> 6] &= ~bit; };
    apply(bitsOf(b.slabs[axis], s, b.words));
    for (int t = from; t <= to; ++t)
        apply(bitsOf(b.windows[axis], t, b.words));
}

void buildBitsets(World& w, double slabWidth, int windowReach, int axes)
{
    SlabBitsets& b = w.neighbourIndex.bitsets;
    b.axes = axes;
    b.population = w.population;
    b.fieldWidth = w.fieldWidth;
    b.fieldHeight = w.fieldHeight;
    b.words = (w.population + 63) / 64;
    b.slabWidth = slabWidth;
    b.inverseWidth = 1 / slabWidth;
    b.windowReach = windowReach;
    b.agents.resize(w.population);
    for (int axis = 0; axis < 3; ++axis) {
        b.slabOf[axis].assign(w.population, -1);
        b.slabs[axis].clear();
        b.windows[axis].clear();
    }
    for (int axis = 0; axis < axes; ++axis) {
        const int inner = int(std::ceil(extentOf(w, axis) * b.inverseWidth));
        b.slabCount[axis] = inner + 2;
        b.slabs[axis].assign(std::size_t(b.slabCount[axis]) * b.words, 0);
        b.windows[axis].assign(std::size_t(b.slabCount[axis]) * b.words, 0);
        for (int j = 0; j < w.population; ++j) {
            const int s = slabFor(b, axis, w.agents[j].*coordinate[axis]);
            b.slabOf[axis][j] = s;
            if (s >= 0)
                mark(b, axis, s, j, true);
        }
    }
    for (int j = 0; j < w.population; ++j)
        b.agents[j] = indexed(w.agents[j], j);
    b.built = true;
}

void moveInBitsets(SlabBitsets& b, int j, const Agent& a)
{
    b.agents[j] = indexed(a, j);
    for (int axis = 0; axis < b.axes; ++axis) {
        const int s = slabFor(b, axis, a.*coordinate[axis]);
        int& old = b.slabOf[axis][j];
        if (s == old)
            continue;
        if (old >= 0)
            mark(b, axis, old, j, false);
        if (s >= 0)
            mark(b, axis, s, j, true);
        old = s;
    }
}

// Everything the bitsets hold of an agent is its doubles and its slabs: an agent
// whose doubles and slabs are unchanged needs nothing.
bool unchanged(const SlabBitsets& b, int j, const Agent& a)
{
    const IndexedAgent now = indexed(a, j), &was = b.agents[j];
    if (!sameDoubles(now, was))
        return false;
    for (int axis = 0; axis < b.axes; ++axis)
        if (slabFor(b, axis, a.*coordinate[axis]) != b.slabOf[axis][j])
            return false;
    return true;
}

void prepareBitsets(World& w, const IndexShape& shape)
{
    SlabBitsets& b = w.neighbourIndex.bitsets;
    const double widest = std::max(extentOf(w, 0), extentOf(w, 1));
    const double slabWidth = std::max(shape.slabWidth, widest / maxInnerSlabs);
    const int windowReach = std::min(reach(1 / slabWidth, shape.windowHalfWidth), maxInnerSlabs + 2);
    if (!b.built || b.slabWidth != slabWidth || b.windowReach != windowReach || b.axes < shape.axes ||
        b.population != w.population || b.fieldWidth != w.fieldWidth || b.fieldHeight != w.fieldHeight) {
        buildBitsets(w, slabWidth, windowReach, shape.axes);
    } else if (!w.neighbourIndex.current) {
        // Kept from an earlier step: between steps anything may have moved an agent.
        for (int j = 0; j < b.population; ++j) {
            if (!unchanged(b, j, w.agents[j]))
                moveInBitsets(b, j, w.agents[j]);
        }
    }
}

// ---- Cell grid ----

// -1 for a NaN in x or y: such an agent is nobody's neighbour and has none.
int cellOf(const CellGrid& g, const Agent& a)
{
    const double x = double(a.x), y = double(a.y);
    if (std::isnan(x) || std::isnan(y))
        return -1;
    return cellAlong(y, g.inverseWidth, g.rows) * g.columns + cellAlong(x, g.inverseWidth, g.columns);
}

// The same from the agent's doubles, which hold its place unless it is far out.
int cellOf(const CellGrid& g, const IndexedAgent& p, const Agent& a)
{
    if (std::isnan(p.at[0]))
        return cellOf(g, a);
    return cellAlong(p.at[1], g.inverseWidth, g.rows) * g.columns + cellAlong(p.at[0], g.inverseWidth, g.columns);
}

void buildGrid(World& w, double askedWidth)
{
    CellGrid& g = w.neighbourIndex.grid;
    const int n = w.population;
    g.built = true;
    g.population = n;
    g.fieldWidth = w.fieldWidth;
    g.fieldHeight = w.fieldHeight;
    g.askedWidth = askedWidth;
    const double width = gridCellWidth(w.fieldWidth, w.fieldHeight, n, askedWidth);
    g.cellWidth = width;
    g.inverseWidth = 1 / width;
    // A float within this limit is within limit * 2^-25 of its place, and so is a
    // difference of it and a double within the limit, give or take limit * 2^-52;
    // the distance of three such differences errs by less than limit * 2^-24. Agents
    // past the limit go to the exact tests: it takes in the field and a margin round
    // it, and no more, since the margin grows with it.
    g.floatLimit = 0x1p16;
    while (g.floatLimit < 1.25 * std::max(extentOf(w, 0), extentOf(w, 1)) && g.floatLimit < 0x1p24)
        g.floatLimit *= 2;
    g.floatMargin = g.floatLimit * 0x1p-23;
    g.columns = int(std::ceil(extentOf(w, 0) * g.inverseWidth)) + 2;
    g.rows = int(std::ceil(extentOf(w, 1) * g.inverseWidth)) + 2;
    const int cells = g.columns * g.rows;
    g.cells.assign(cells + 1, {0, 0});
    g.entryOf.resize(n);
    g.cellOf.resize(n);
    for (int j = 0; j < n; ++j) {
        const int c = cellOf(g, w.agents[j]);
        g.cellOf[j] = c;
        if (c >= 0)
            ++g.cells[c].count;
    }
    // Room for a quarter more in each cell and two besides: in a million agents
    // crossing cells at random, some cell would soon gain one or two more than it
    // lost, and each time the whole grid would be built again.
    int start = 0;
    for (int c = 0; c < cells; ++c) {
        g.cells[c].start = start;
        start += g.cells[c].count + g.cells[c].count / 8 + 1;
        g.cells[c].count = 0;
    }
    g.cells[cells].start = start;
    g.entries.resize(start);
    g.doubles.resize(n);
    for (int j = 0; j < n; ++j) {
        const int c = g.cellOf[j];
        g.doubles[j] = indexed(w.agents[j], j);
        if (c < 0) {
            g.entryOf[j] = -1;
            continue;
        }
        const int e = g.cells[c].start + g.cells[c].count++;
        g.entries[e] = compactEntry(g, g.doubles[j]);
        g.entryOf[j] = e;
    }
}

// Gives full cell c a free slot from the nearest cell after it that has one, each
// cell between passing its first entry to its end: agents gather and disperse, and
// a rebuild for every cell that fills would cost the whole flock each time. Gives up
// when no cell near enough has room.
constexpr int borrowReach = 64;

bool borrowRoom(CellGrid& g, int c)
{
    const int cells = int(g.cells.size()) - 1;
    int d = c + 1;
    for (; d < cells && d <= c + borrowReach; ++d)
        if (g.cells[d].start + g.cells[d].count < g.cells[d + 1].start)
            break;
    if (d >= cells || d > c + borrowReach)
        return false;
    for (; d > c; --d) {
        CellGrid::Cell& cell = g.cells[d];
        if (cell.count > 0)
            moveEntry(g, cell.start + cell.count, cell.start);
        ++cell.start;
    }
    return true;
}

void moveInGrid(World& w, int j)
{
    CellGrid& g = w.neighbourIndex.grid;
    const Agent& a = w.agents[j];
    const IndexedAgent p = indexed(a, j);
    const int c = cellOf(g, p, a);
    const int e = g.entryOf[j], old = g.cellOf[j];
    g.doubles[j] = p;
    if (c == old) {
        if (e >= 0)
            g.entries[e] = compactEntry(g, p);
        return;
    }
    if (old >= 0) {
        // The cell's last entry fills the gap.
        const int last = g.cells[old].start + --g.cells[old].count;
        if (last != e)
            moveEntry(g, e, last);
    }
    g.cellOf[j] = c;
    g.entryOf[j] = -1;
    if (c < 0)
        return;
    if (g.cells[c].start + g.cells[c].count == g.cells[c + 1].start && !borrowRoom(g, c)) {
        buildGrid(w, g.askedWidth);
        return;
    }
    const int to = g.cells[c].start + g.cells[c].count++;
    g.entries[to] = compactEntry(g, p);
    g.entryOf[j] = to;
}

// Everything the grid holds of an agent follows from its doubles and its cell, and
// the cell from the doubles unless they were too big to keep.
bool unchangedInGrid(const CellGrid& g, int j, const Agent& a)
{
    const IndexedAgent now = indexed(a, j);
    if (!sameDoubles(now, g.doubles[j]))
        return false;
    return !std::isnan(now.at[0]) || cellOf(g, a) == g.cellOf[j];
}

void prepareGrid(World& w, double askedWidth)
{
    NeighbourIndex& ix = w.neighbourIndex;
    CellGrid& g = ix.grid;
    if (!g.built || ix.usesBitsets || g.askedWidth != askedWidth || g.population != w.population ||
        g.fieldWidth != w.fieldWidth || g.fieldHeight != w.fieldHeight) {
        buildGrid(w, askedWidth);
        return;
    }
    // Kept from an earlier step: between steps anything may have moved an agent, and
    // mostly nothing has, so reading each agent's doubles costs less than writing the
    // grid anew.
    const int n = g.population;
    for (int j = 0; j < n; ++j) {
        if (!unchangedInGrid(g, j, w.agents[j]))
            moveInGrid(w, j);
    }
}

} // namespace

double gridCellWidth(int fieldWidth, int fieldHeight, int population, double askedWidth)
{
    // The one sizing rule of every cell list, so that the engine's grid and the
    // measures' cells agree on how fine a flock's grid may get; the rows of cells past
    // each edge count toward it.
    const double limit = cellLimit(population);
    const double across = std::max(1, fieldWidth), down = std::max(1, fieldHeight);
    double width = askedWidth;
    for (;;) {
        const double columns = std::ceil(across / width) + 2, rows = std::ceil(down / width) + 2;
        if (columns * rows <= limit)
            return width;
        width *= std::max(1.05, std::sqrt(columns * rows / limit));
    }
}

void beginIndexedQueries(World& w)
{
    NeighbourIndex& ix = w.neighbourIndex;
    ix.inStep = true;
    ix.current = false;
    ix.nearestMemo.agent = -1;
}

void endIndexedQueries(World& w) { w.neighbourIndex.inStep = false; }

void indexAgentMoved(World& w, const Agent& a)
{
    NeighbourIndex& ix = w.neighbourIndex;
    // Not brought up to date in this step yet: the first query does it from where
    // everyone is.
    if (!ix.inStep || !ix.current)
        return;
    const long j = &a - w.agents.data();
    if (j < 0 || j >= w.population)
        return;
    ++ix.nearestMemo.moves;
    if (ix.usesBitsets)
        moveInBitsets(ix.bitsets, int(j), a);
    else
        moveInGrid(w, int(j));
}

IndexKind prepareIndex(World& w, const IndexShape& shape)
{
    NeighbourIndex& ix = w.neighbourIndex;
    if (!ix.inStep || w.referenceScans)
        return IndexKind::scans;
    const bool bitsets = w.population <= ix.bitsetLimit;
    if (bitsets) {
        if (!ix.current || !ix.usesBitsets)
            ix.current = false;
        prepareBitsets(w, shape);
    } else {
        CellGrid& g = ix.grid;
        if (!ix.current || ix.usesBitsets || g.askedWidth != shape.cellWidth || g.population != w.population)
            prepareGrid(w, shape.cellWidth);
    }
    if (!ix.current || ix.usesBitsets != bitsets)
        ix.nearestMemo.agent = -1;
    ix.usesBitsets = bitsets;
    ix.current = true;
    return bitsets ? IndexKind::bitsets : IndexKind::grid;
}

bool boxCandidates(World& w, int i, double halfWidth, int axes, std::uint64_t* out)
{
    const SlabBitsets& b = w.neighbourIndex.bitsets;
    const int words = b.words;
    const int k = reach(b.inverseWidth, halfWidth);
    const bool windowed = k <= b.windowReach;
    const int reachHere = windowed ? b.windowReach : k;
    bool everything = true;
    for (int axis = 0; axis < axes; ++axis) {
        const int s = b.slabOf[axis][i];
        if (s < 0) {
            std::fill(out, out + words, 0);
            return false;
        }
        everything = everything && s - reachHere <= 0 && s + reachHere >= b.slabCount[axis] - 1;
    }
    const auto slabBits = [&](const std::vector<std::uint64_t>* of, int axis, int slab) {
        return &of[axis][std::size_t(slab) * words];
    };
    if (windowed) {
        // The commonest box: one window per axis, read in one pass.
        const std::uint64_t* x = slabBits(b.windows, 0, b.slabOf[0][i]);
        const std::uint64_t* y = slabBits(b.windows, 1, b.slabOf[1][i]);
        if (axes == 2) {
            for (int m = 0; m < words; ++m)
                out[m] = x[m] & y[m];
        } else {
            const std::uint64_t* z = slabBits(b.windows, 2, b.slabOf[2][i]);
            for (int m = 0; m < words; ++m)
                out[m] = x[m] & y[m] & z[m];
        }
    } else {
        std::vector<std::uint64_t>& range = w.neighbourIndex.scratch.range;
        range.resize(words);
        for (int axis = 0; axis < axes; ++axis) {
            const int s = b.slabOf[axis][i];
            const int lo = std::max(0, s - k), hi = std::min(b.slabCount[axis] - 1, s + k);
            std::fill(range.begin(), range.end(), 0);
            for (int slab = lo; slab <= hi; ++slab) {
                const std::uint64_t* bits = slabBits(b.slabs, axis, slab);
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

CellBox cellBox(const CellGrid& g, const Agent& a, double halfWidth)
{
    return cellBox(g, double(a.x), double(a.y), halfWidth);
}

CellBox cellBox(const CellGrid& g, double x, double y, double halfWidth)
{
    CellBox box;
    if (std::isnan(x) || std::isnan(y))
        return box;
    const int k = reach(g.inverseWidth, halfWidth);
    const int column = cellAlong(x, g.inverseWidth, g.columns), row = cellAlong(y, g.inverseWidth, g.rows);
    box.firstColumn = std::max(0, column - k);
    box.lastColumn = std::min(g.columns - 1, column + k);
    box.firstRow = std::max(0, row - k);
    box.lastRow = std::min(g.rows - 1, row + k);
    box.everything = column - k <= 0 && column + k >= g.columns - 1 && row - k <= 0 && row + k >= g.rows - 1;
    return box;
}

void prefetchCells(const CellGrid& g, int j, bool entries)
{
    const int c = g.cellOf[j];
    if (c < 0)
        return;
    // The cells round c are c - 1 .. c + 1 in its row and the rows either side; at
    // the grid's edges these may reach into the next row, or past the grid, which
    // the clamp keeps to the cells there are.
    const int last = int(g.cells.size()) - 2;
    for (const int mid : {c - g.columns, c, c + g.columns}) {
        const int first = std::clamp(mid - 1, 0, last), end = std::clamp(mid + 1, 0, last);
        const CellGrid::Cell* cells = g.cells.data();
        if (!entries) {
            __builtin_prefetch(cells + first);
            __builtin_prefetch(cells + end + 1);
            continue;
        }
        // From the start of the first entry's line: a run that starts part way into
        // a line would otherwise leave its last line to a miss.
        const CellGrid::Entry* table = g.entries.data();
        const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(table + cells[first].start) & ~std::uintptr_t(63);
        const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(table + cells[end].start + cells[end].count);
        for (std::uintptr_t p = from; p < to; p += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(p));
    }
}
