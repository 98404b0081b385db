#include "engine/neighbour_index.h"

#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Cells beyond half the agents' number would mostly stand empty, and each one costs
// a rebuild and the room entries may grow into.
double cellLimit(int population) { return population / 2.0 + 4096; }

int extentOf(const World& w, int axis) { return std::max(1, axis == 0 ? w.fieldWidth : w.fieldHeight); }

// Monotone in the coordinate, and clamped to the outer cells just past the field:
// so two agents a true distance d apart on this axis lie at most reach(d) cells
// apart, wherever they are.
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

// -1 for a NaN in x or y: such an agent is nobody's neighbour and has none.
int cellOf(const NeighbourIndex& ix, const Agent& a)
{
    const double x = double(a.x), y = double(a.y);
    if (std::isnan(x) || std::isnan(y))
        return -1;
    return cellAlong(y, ix.inverseWidth, ix.rows) * ix.columns + cellAlong(x, ix.inverseWidth, ix.columns);
}

void write(NeighbourIndex& ix, int e, const Agent& a, int j, int cell)
{
    NeighbourIndex::Place& p = ix.places[e];
    p.at[0] = double(a.x);
    p.at[1] = double(a.y);
    p.at[2] = double(a.z);
    // Coordinates within 2^40 are within 2^-13 of their doubles; beyond that, or not
    // finite, only the exact test will do.
    for (double v : p.at)
        if (!(std::fabs(v) <= 0x1p40))
            p.at[0] = std::numeric_limits<double>::quiet_NaN();
    ix.payloads[e] = {double(a.dx), double(a.dy), j, cell};
}

void build(World& w, double askedWidth)
{
    NeighbourIndex& ix = w.neighbourIndex;
    const int n = w.population;
    ix.population = n;
    ix.askedWidth = askedWidth;
    double width = askedWidth;
    for (;;) {
        const double columns = std::ceil(extentOf(w, 0) / width) + 2, rows = std::ceil(extentOf(w, 1) / width) + 2;
        if (columns * rows <= cellLimit(n))
            break;
        width *= std::max(1.05, std::sqrt(columns * rows / cellLimit(n)));
    }
    ix.cellWidth = width;
    ix.inverseWidth = 1 / width;
    ix.columns = int(std::ceil(extentOf(w, 0) * ix.inverseWidth)) + 2;
    ix.rows = int(std::ceil(extentOf(w, 1) * ix.inverseWidth)) + 2;
    const int cells = ix.columns * ix.rows;
    ix.cellCount.assign(cells, 0);
    ix.entryOf.resize(n);
    for (int j = 0; j < n; ++j) {
        const int c = cellOf(ix, w.agents[j]);
        ix.entryOf[j] = c;
        if (c >= 0)
            ++ix.cellCount[c];
    }
    // Room for a quarter more in each cell and three besides: in a million agents
    // crossing cells at random, some cell would soon gain one or two more than it
    // lost, and each time the whole index would be built again.
    ix.cellStart.resize(cells + 1);
    int start = 0;
    for (int c = 0; c < cells; ++c) {
        ix.cellStart[c] = start;
        start += ix.cellCount[c] + ix.cellCount[c] / 4 + 3;
        ix.cellCount[c] = 0;
    }
    ix.cellStart[cells] = start;
    ix.places.resize(start);
    ix.payloads.resize(start);
    for (int j = 0; j < n; ++j) {
        const int c = ix.entryOf[j];
        if (c < 0)
            continue;
        const int e = ix.cellStart[c] + ix.cellCount[c]++;
        write(ix, e, w.agents[j], j, c);
        ix.entryOf[j] = e;
    }
    ix.lastAgent = -1;
    ix.current = true;
}

void update(World& w, int j)
{
    NeighbourIndex& ix = w.neighbourIndex;
    ++ix.moves;
    const Agent& a = w.agents[j];
    const int c = cellOf(ix, a);
    const int e = ix.entryOf[j];
    if (e >= 0 && ix.payloads[e].cell == c) {
        write(ix, e, a, j, c);
        return;
    }
    if (e >= 0) {
        const int old = ix.payloads[e].cell;
        const int last = ix.cellStart[old] + --ix.cellCount[old];
        if (last != e) {
            ix.places[e] = ix.places[last];
            ix.payloads[e] = ix.payloads[last];
            ix.entryOf[ix.payloads[e].agent] = e;
        }
        ix.entryOf[j] = -1;
    }
    if (c < 0)
        return;
    if (ix.cellStart[c] + ix.cellCount[c] == ix.cellStart[c + 1]) {
        build(w, ix.askedWidth);
        return;
    }
    const int to = ix.cellStart[c] + ix.cellCount[c]++;
    write(ix, to, a, j, c);
    ix.entryOf[j] = to;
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
    // Not built in this step yet: the first query builds it from where everyone is.
    if (!ix.tracking || !ix.current)
        return;
    const long j = &a - w.agents.data();
    if (j >= 0 && j < ix.population)
        update(w, int(j));
}

bool prepareIndex(World& w, double cellWidth)
{
    NeighbourIndex& ix = w.neighbourIndex;
    if (!ix.tracking || w.referenceScans)
        return false;
    if (!ix.current || ix.askedWidth != cellWidth || ix.population != w.population)
        build(w, cellWidth);
    return true;
}

CellBox cellBox(const NeighbourIndex& ix, const Agent& a, double halfWidth)
{
    CellBox box;
    const double x = double(a.x), y = double(a.y);
    if (std::isnan(x) || std::isnan(y))
        return box;
    const int k = reach(ix.inverseWidth, halfWidth);
    const int column = cellAlong(x, ix.inverseWidth, ix.columns), row = cellAlong(y, ix.inverseWidth, ix.rows);
    box.firstColumn = std::max(0, column - k);
    box.lastColumn = std::min(ix.columns - 1, column + k);
    box.firstRow = std::max(0, row - k);
    box.lastRow = std::min(ix.rows - 1, row + k);
    box.everything = column - k <= 0 && column + k >= ix.columns - 1 && row - k <= 0 && row + k >= ix.rows - 1;
    return box;
}
