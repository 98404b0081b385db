#include "engine/neighbourhood.h"

#include "world/world.h"
#include "engine/neighbour_index.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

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

bool inSightCube(const World& w, const Agent& self, const Agent& o)
{
    const long double r = w.sightRadius;
    return std::fabs(o.x - self.x) < r && std::fabs(o.y - self.y) < r && std::fabs(o.z - self.z) < r;
}

void addNeighbour(int& count, double& sx, double& sy, const Agent& o)
{
    ++count;
    sx += double(o.dx);
    sy += double(o.dy);
}

// Slab width of the small flock's bitsets for the nearest-neighbour boxes, and the
// half-width of the first box tried there: in a full crowd on a full-HD field it
// holds the nearest agent nine times in ten.
constexpr double nearestSlabWidth = 16;
constexpr double nearestFirstSlabBox = 3.9 * nearestSlabWidth;
// Slabs a fraction of the sight radius wide: the box read is then barely larger
// than the cube.
constexpr int sumSlabsPerRadius = 6;
// The big flock's cells for the nearest-neighbour search hold about one agent, and
// are no narrower than this. The first box tried reads the agent's own cell and
// those round it, and asks for all but a hair of the cell width that these hold for
// certain: the nearest agent lies within it about 97 times in 100.
constexpr double nearestLeastCell = 16;
constexpr double nearestFirstCellBox = 0.999;
// Cells as wide as the sight radius: the box is three cells a side, three short runs
// of memory, which costs less than the fewer places a finer grid would test.
constexpr double sumCellsPerRadius = 1;
// Neighbours taken up to this many are put in index order by counting.
constexpr int rankedTaken = 64;
// How many agents ahead a big flock's queries fetch what they will read (a sum, the
// cells' entries, and twice as many ahead their bounds): enough to cover a miss to
// memory, few enough that what they fetched is still in the caches.
constexpr int fetchAhead = 6;
// Below this many bytes of entries the grid stays in the core's own cache, and
// fetching ahead only costs.
constexpr std::size_t cachedEntries = std::size_t(1) << 20;

// Coordinates within 2^40 are within 2^-13 of their doubles, so a double difference
// errs by at most 2^-11 and a double distance below 2^20 by little more: a margin
// of 2^-6 leaves the exact tests only the pairs on a boundary.
constexpr double margin = 0x1p-6;
constexpr double doubleLimit = 0x1p40;
constexpr double unknown = -1;
constexpr double infinity = HUGE_VAL;

double squared(double v) { return v * v; }

/// The sight cube holds the other when this is within reach. A NaN in x, the mark of
/// a place the doubles cannot hold, is the one NaN an indexed agent can have (its y
/// and z are then finite), and std::max hands it on from its first argument, so that
/// it fails every test against a radius and goes to the exact one.
double farthestAxis(const double* at, const double* me)
{
    return std::max(std::fabs(at[0] - me[0]), std::max(std::fabs(at[1] - me[1]), std::fabs(at[2] - me[2])));
}

/// The same from a grid entry's floats, with their mark of a place far out in x.
double farthestAxis(const float* at, const double* me)
{
    return std::max(std::fabs(double(at[0]) - me[0]),
                    std::max(std::fabs(double(at[1]) - me[1]), std::fabs(double(at[2]) - me[2])));
}

} // namespace

namespace reference {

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
    int count = 0;
    double sx = 0, sy = 0;
    for (int j = 0; j < w.population; ++j) {
        if (j != i && inSightCube(w, self, w.agents[j]))
            addNeighbour(count, sx, sy, w.agents[j]);
    }
    w.neighbourCount = count;
    w.steerX = sx;
    w.steerY = sy;
}

} // namespace reference

namespace {

/// Cells about one agent wide; in the stereo mode the nearest agent stands farther
/// off in the plane, as the depth spreads the flock over a third axis.
double nearestCellWidth(const World& w)
{
    const double area = double(std::max(1, w.fieldWidth)) * std::max(1, w.fieldHeight);
    const double live = std::max(1, w.population);
    double width = std::max(nearestLeastCell, std::sqrt(area / live));
    if (w.stereoMode)
        width = std::max(width, 0.6 * std::cbrt(area * std::max(1, w.fieldHeight) / live));
    return width;
}

bool modestPlace(const double* at, double limit = doubleLimit)
{
    return std::fabs(at[0]) <= limit && std::fabs(at[1]) <= limit && std::fabs(at[2]) <= limit;
}

/// The nearest agent to agent i, as the scan finds it, from boxes of candidates that
/// grow from `halfWidth`: `collect(halfWidth, visit)` calls visit(j, doubles) for every
/// agent j other than i that may lie within halfWidth of it on each axis, and says
/// whether that took in every agent. -1 when nobody lies within 10000. Distances from
/// the places visited err by at most `slack` for agents within `limit` on every axis;
/// a place with a NaN in x is not known that well.
template <class Collect>
int searchNearest(World& w, int i, double halfWidth, double slack, double limit, Collect collect, double& distance)
{
    const Agent& self = w.agents[i];
    const bool stereo = w.stereoMode;
    QueryScratch& scratch = w.neighbourIndex.scratch;
    // The scan keeps its running best truncated, so it ends on the lowest index
    // whose distance lies below floor(nearest distance) + 1, provided the nearest
    // distance is below 10000. The box grows until it is known to hold every
    // such agent, however far out the nearest one is; each box holds the last.
    // Distances with a slack settle most comparisons; the exact distance
    // is taken where they cannot.
    const double me[3] = {double(self.x), double(self.y), double(self.z)};
    const bool meModest = modestPlace(me, limit);
    // The box's agents, the squares of their double distances (a square root only
    // for the nearest), and their exact distances once known. They are written
    // through pointers of the query's own, which the compiler may keep in registers
    // where a vector's end would be stored back after every agent.
    std::vector<int>& boxAgents = scratch.boxAgents;
    std::vector<double>& squares = scratch.square;
    std::vector<double>& exacts = scratch.exact;
    int* box = nullptr;
    double *square = nullptr, *exact = nullptr;
    int room = 0;
    const auto makeRoom = [&] {
        room = std::max({64, 2 * room, int(boxAgents.size())});
        boxAgents.resize(room);
        squares.resize(room);
        exacts.resize(room);
        box = boxAgents.data();
        square = squares.data();
        exact = exacts.data();
    };
    makeRoom();
    const auto exactOf = [&](int k) {
        if (exact[k] == unknown)
            exact[k] = distanceBetween(w, self, w.agents[box[k]]);
        return exact[k];
    };
    for (;; halfWidth = std::min(2 * halfWidth, 10000.0)) {
        int n = 0;
        double nearestSquare = infinity;
        const bool everything = collect(halfWidth, [&](int j, const double* at) {
            double sq, ex = unknown;
            if (meModest && !std::isnan(at[0])) {
                const double ax = at[0] - me[0], ay = at[1] - me[1], az = stereo ? at[2] - me[2] : 0;
                sq = ax * ax + ay * ay + az * az;
            } else {
                ex = distanceBetween(w, self, w.agents[j]);
                sq = ex * ex;
            }
            if (n == room)
                makeRoom();
            box[n] = j;
            square[n] = sq;
            exact[n++] = ex;
            if (sq < nearestSquare)
                nearestSquare = sq;
        });
        const double nearestApprox = std::sqrt(nearestSquare);
        // Only the whole part of the nearest distance matters. Unless the nearest
        // distance found lies within a slack of a whole number it has the same
        // whole part; otherwise the exact distances of those within two slacks
        // of it decide.
        double nearest = 10000;
        if (nearestApprox < 10000 + slack) {
            const double whole = std::floor(nearestApprox);
            if (nearestApprox - whole > slack && whole + 1 - nearestApprox > slack) {
                nearest = nearestApprox;
            } else {
                const double within = squared(nearestApprox + 2 * slack);
                for (int k = 0; k < n; ++k) {
                    if (square[k] <= within && exactOf(k) < nearest)
                        nearest = exact[k];
                }
            }
        }
        if (nearest < 10000) {
            const double bound = std::floor(nearest) + 1;
            if (bound <= halfWidth || everything) {
                const double surelyBelow = squared(bound - slack), surelyNot = squared(bound + slack);
                int first = -1;
                for (int k = 0; k < n; ++k) {
                    if ((first < 0 || box[k] < box[first]) &&
                        (square[k] < surelyBelow || (square[k] <= surelyNot && exactOf(k) < bound)))
                        first = k;
                }
                if (first < 0)
                    return -1;
                distance = exactOf(first);
                return box[first];
            }
            halfWidth = std::max(halfWidth, bound);
        } else if (halfWidth >= 10000 || everything) {
            return -1;
        }
    }
}

int nearestFromBitsets(World& w, int i, double& distance)
{
    NeighbourIndex& ix = w.neighbourIndex;
    const int axes = w.stereoMode ? 3 : 2;
    std::vector<std::uint64_t>& bits = ix.scratch.bits;
    bits.resize(ix.bitsets.words);
    return searchNearest(
        w, i, nearestFirstSlabBox, margin, doubleLimit,
        [&](double halfWidth, auto visit) {
            const bool everything = boxCandidates(w, i, halfWidth, axes, bits.data());
            forEachBit(bits.data(), ix.bitsets.words, [&](int j) { visit(j, ix.bitsets.agents[j].at); });
            return everything;
        },
        distance);
}

int nearestFromGrid(World& w, int i, double& distance)
{
    const CellGrid& g = w.neighbourIndex.grid;
    const Agent& self = w.agents[i];
    // The answer's place is read in full, from anywhere in a table bigger than the
    // caches: the agent found for the one a few ahead when it was last asked about
    // is most likely its answer again.
    std::vector<int>& lastFound = w.neighbourIndex.nearestMemo.lastFound;
    if (int(lastFound.size()) != w.population)
        lastFound.assign(w.population, -1);
    if (g.entries.size() * sizeof(CellGrid::Entry) > cachedEntries) {
        for (const int ahead : {fetchAhead, 2 * fetchAhead}) {
            if (i + ahead < w.population)
                prefetchCells(g, i + ahead, ahead == fetchAhead);
        }
    }
    if (i + fetchAhead < w.population) {
        const int guess = lastFound[i + fetchAhead];
        if (guess >= 0 && guess < w.population) {
            const Agent& a = w.agents[guess];
            __builtin_prefetch(&a.x);
            __builtin_prefetch(&a.z);
            __builtin_prefetch(&a.dy);
        }
    }
    const int found = searchNearest(
        w, i, nearestFirstCellBox * g.cellWidth, g.floatMargin, g.floatLimit,
        [&](double halfWidth, auto visit) {
            const CellBox cells = cellBox(g, self, halfWidth);
            forEachEntry(g, cells, [&](int e) {
                const CellGrid::Entry& o = g.entries[e];
                const double at[3] = {double(o.at[0]), double(o.at[1]), double(o.at[2])};
                if (o.agent != i)
                    visit(o.agent, at);
            });
            return cells.everything;
        },
        distance);
    lastFound[i] = found;
    return found;
}

// Eight indices to a comparison where the processor has them, four otherwise; the
// ranks are whole numbers either way. The choice is made by a resolver that runs before
// ThreadSanitizer's runtime is up, which crashes the program at its start: that build
// takes the plain loop.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define WIDEST_INTEGER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WIDEST_INTEGER_VECTORS
#endif

WIDEST_INTEGER_VECTORS void rankTaken(const int* agents, int n, int padded, const double* dx, const double* dy,
                                      double* toX, double* toY)
{
    for (int k = 0; k < n; ++k) {
        const int agent = agents[k];
        int rank = 0;
        for (int m = 0; m < padded; ++m)
            rank += agents[m] < agent;
        toX[rank] = dx[k];
        toY[rank] = dy[k];
    }
}

/// Puts the velocities of the n neighbours taken into index order, the order the
/// scan adds them in: the sum of doubles depends on it. Each of a few finds its place
/// by counting the indices below its own, a pass with no branch to mispredict; many
/// whose indices lie close together are marked in a bitset and read back in order,
/// and the rest are sorted.
void orderTaken(QueryScratch& scratch, int n)
{
    const int* agents = scratch.takenAgents.data();
    const double *dx = scratch.takenDx.data(), *dy = scratch.takenDy.data();
    double *toX = scratch.orderedDx.data(), *toY = scratch.orderedDy.data();
    if (n <= rankedTaken) {
        // The slots past n hold an index above every agent's, so they count for nobody.
        const int padded = (n + 7) & ~7;
        std::fill(scratch.takenAgents.begin() + n, scratch.takenAgents.begin() + padded, INT_MAX);
        rankTaken(agents, n, padded, dx, dy, toX, toY);
        return;
    }
    int low = agents[0], high = low;
    for (int k = 0; k < n; ++k) {
        low = std::min(low, agents[k]);
        high = std::max(high, agents[k]);
    }
    const int firstWord = low >> 6, lastWord = high >> 6;
    if (lastWord - firstWord > 4 * n) {
        std::vector<std::uint64_t>& keys = scratch.sortKeys;
        keys.resize(n);
        for (int k = 0; k < n; ++k)
            keys[k] = std::uint64_t(agents[k]) << 32 | std::uint32_t(k);
        std::sort(keys.begin(), keys.end());
        for (int r = 0; r < n; ++r) {
            const int k = int(keys[r] & 0xFFFFFFFF);
            toX[r] = dx[k];
            toY[r] = dy[k];
        }
        return;
    }
    std::vector<std::uint64_t>& marks = scratch.marks;
    if (int(marks.size()) <= lastWord)
        marks.resize(lastWord + 1, 0);
    if (int(scratch.takenAt.size()) <= high)
        scratch.takenAt.resize(high + 1);
    for (int k = 0; k < n; ++k) {
        marks[agents[k] >> 6] |= std::uint64_t(1) << (agents[k] & 63);
        scratch.takenAt[agents[k]] = k;
    }
    int r = 0;
    for (int word = firstWord; word <= lastWord; ++word) {
        for (std::uint64_t b = marks[word]; b; b &= b - 1) {
            const int k = scratch.takenAt[word * 64 + std::countr_zero(b)];
            toX[r] = dx[k];
            toY[r++] = dy[k];
        }
        marks[word] = 0;
    }
}

void sumFromBitsets(World& w, int i)
{
    NeighbourIndex& ix = w.neighbourIndex;
    const SlabBitsets& b = ix.bitsets;
    const double r = w.sightRadius;
    const Agent& self = w.agents[i];
    std::vector<std::uint64_t>& bits = ix.scratch.bits;
    bits.resize(b.words);
    boxCandidates(w, i, r, 3, bits.data());
    int count = 0;
    double sx = 0, sy = 0;
    const auto exactly = [&](int j) {
        if (inSightCube(w, self, w.agents[j]))
            addNeighbour(count, sx, sy, w.agents[j]);
    };
    const double me[3] = {double(self.x), double(self.y), double(self.z)};
    if (!modestPlace(me)) {
        forEachBit(bits.data(), b.words, exactly);
    } else {
        const double inside = r - margin, outside = r + margin;
        forEachBit(bits.data(), b.words, [&](int j) {
            const IndexedAgent& other = b.agents[j];
            const double farthest = farthestAxis(other.at, me);
            const std::uint64_t in = farthest < inside;
            unsigned settled = unsigned(in) | unsigned(farthest > outside);
            // One branch, for the rare pair the doubles cannot settle: the compiler
            // would otherwise branch on each test.
            asm("" : "+r"(settled));
            if (__builtin_expect(settled == 0, 0))
                return exactly(j);
            // One not in sight adds +0.0, which leaves the sum as it was: a sum that
            // starts at +0.0 never becomes -0.0. So the coin toss needs no branch.
            const std::uint64_t keep = 0 - in;
            count += int(in);
            sx += std::bit_cast<double>(std::bit_cast<std::uint64_t>(other.dx) & keep);
            sy += std::bit_cast<double>(std::bit_cast<std::uint64_t>(other.dy) & keep);
        });
    }
    w.neighbourCount = count;
    w.steerX = sx;
    w.steerY = sy;
}

void sumFromGrid(World& w, int i)
{
    NeighbourIndex& ix = w.neighbourIndex;
    const CellGrid& g = ix.grid;
    const double r = w.sightRadius;
    const Agent& self = w.agents[i];
    // The agents are read in index order, their cells in no order: fetching the
    // cells of the agents just ahead hides most of the wait for memory in a flock
    // bigger than the core's cache.
    if (g.entries.size() * sizeof(CellGrid::Entry) > cachedEntries) {
        for (const int ahead : {fetchAhead, 2 * fetchAhead}) {
            if (i + ahead < w.population)
                prefetchCells(g, i + ahead, ahead == fetchAhead);
        }
    }
    const double me[3] = {double(self.x), double(self.y), double(self.z)};
    const CellBox box = cellBox(g, me[0], me[1], r);
    int candidates = 0;
    for (int row = box.firstRow; row <= box.lastRow; ++row) {
        const CellGrid::Cell* cells = &g.cells[std::size_t(row) * g.columns];
        candidates += cells[box.lastColumn].start + cells[box.lastColumn].count - cells[box.firstColumn].start;
    }
    QueryScratch& scratch = ix.scratch;
    // Every candidate is written and only the ones taken are kept, and the ordering
    // pads the list to whole groups of eight.
    const std::size_t room = std::size_t(candidates) + 8;
    if (scratch.takenAgents.size() < room) {
        scratch.takenAgents.resize(room);
        for (std::vector<double>* v : {&scratch.takenDx, &scratch.takenDy, &scratch.orderedDx, &scratch.orderedDy})
            v->resize(room);
    }
    int* agents = scratch.takenAgents.data();
    double *dx = scratch.takenDx.data(), *dy = scratch.takenDy.data();
    int n = 0;
    const auto exactly = [&](const CellGrid::Entry& o) {
        if (o.agent != i && inSightCube(w, self, w.agents[o.agent])) {
            agents[n] = o.agent;
            dx[n] = o.dx;
            dy[n++] = o.dy;
        }
    };
    const double inside = r - g.floatMargin, outside = r + g.floatMargin;
    if (!modestPlace(me, g.floatLimit)) {
        forEachEntry(g, box, [&](int e) { exactly(g.entries[e]); });
    } else {
        forEachEntry(g, box, [&](int e) {
            const CellGrid::Entry& o = g.entries[e];
            const double farthest = farthestAxis(o.at, me);
            // Whether a neighbour is in sight is a coin toss to the branch predictor:
            // every candidate is written, and the count moves on past the ones taken.
            // Only the few the doubles cannot settle branch off.
            const unsigned in = unsigned(farthest < inside) & unsigned(o.agent != i);
            unsigned settled = in | unsigned(farthest > outside) | unsigned(o.agent == i);
            // Left to itself the compiler tests the parts of this one by one, and
            // the first of those branches is the coin toss again.
            asm("" : "+r"(settled));
            if (__builtin_expect(settled == 0, 0))
                return exactly(o);
            agents[n] = o.agent;
            dx[n] = o.dx;
            dy[n] = o.dy;
            n += int(in);
        });
    }
    orderTaken(scratch, n);
    double sx = 0, sy = 0;
    for (int k = 0; k < n; ++k) {
        sx += scratch.orderedDx[k];
        sy += scratch.orderedDy[k];
    }
    w.neighbourCount = n;
    w.steerX = sx;
    w.steerY = sy;
}

} // namespace

int findNearest(World& w, int i)
{
    NeighbourIndex& ix = w.neighbourIndex;
    NearestMemo& memo = ix.nearestMemo;
    const Agent& self = w.agents[i];
    // Rule 1 asks again for the same agent with nothing moved in between, and
    // the index that answered is still the one to ask. From a place that is not
    // finite every distance is infinite or NaN: nobody is nearer than 10000, and the
    // previous answer stands.
    const bool askedAgain = ix.inStep && ix.current && !w.referenceScans && memo.agent == i && memo.atMoves == memo.moves;
    if (askedAgain) {
        if (memo.nearest >= 0) {
            w.nearestAgent = memo.nearest;
            w.nearestDistance = memo.distance;
            return memo.nearest;
        }
        w.nearestDistance = distanceBetween(w, self, w.agents[w.nearestAgent]);
        return w.nearestAgent;
    }
    const IndexShape shape{nearestSlabWidth, nearestFirstSlabBox, w.stereoMode ? 3 : 2, nearestCellWidth(w)};
    const IndexKind kind = prepareIndex(w, shape);
    if (kind == IndexKind::scans)
        return reference::findNearest(w, i);
    if (std::isfinite(self.x) && std::isfinite(self.y) && (!w.stereoMode || std::isfinite(self.z))) {
        double distance = 0;
        const int found = kind == IndexKind::bitsets ? nearestFromBitsets(w, i, distance) : nearestFromGrid(w, i, distance);
        memo.agent = i;
        memo.atMoves = memo.moves;
        memo.nearest = found;
        memo.distance = distance;
        if (found >= 0) {
            w.nearestAgent = found;
            w.nearestDistance = distance;
            return found;
        }
    }
    w.nearestDistance = distanceBetween(w, self, w.agents[w.nearestAgent]);
    return w.nearestAgent;
}

void sumNeighbours(World& w, int i)
{
    const double r = w.sightRadius;
    const IndexShape shape{r / sumSlabsPerRadius * (1 + 1e-5), r, 3, r / sumCellsPerRadius * (1 + 1e-5)};
    switch (prepareIndex(w, shape)) {
    case IndexKind::scans: return reference::sumNeighbours(w, i);
    case IndexKind::bitsets: return sumFromBitsets(w, i);
    case IndexKind::grid: return sumFromGrid(w, i);
    }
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

int wrapNext(const World& w, int n)
{
    if (n < 0)
        n = w.population;
    return n < w.population ? 0 : n;
}
