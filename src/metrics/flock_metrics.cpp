#include "metrics/flock_metrics.h"

#include "metrics/torus_measures.h"
#include "world/cell_list.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// The neighbour measures build their own structures from a snapshot of the placed
// agents rather than reading the engine's neighbour index: that index is brought up
// to date only by steps whose rule asks a neighbour query (after rule 0, 17 or an
// orbit rule it describes an older flock), only through a writable world, and it
// answers boxes of candidates, where the nearest neighbour wants a search that
// adapts to how close the agents stand. Buckets along one axis give that, and a
// grid of cells a little smaller than the sight radius finds the groups with few
// distance tests where agents crowd: every agent of a cell is linked to every
// other one of it. Both are linear in the agents for a spread-out flock, and
// neither sorts by comparison. The measures follow a step, which leaves little
// of them in the caches: the agents are read once, in one pass that also takes
// the centre and the bounds, and each structure keeps to a few arrays.

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

struct Place {
    double at[3];
};

/// Outside the stereo mode every depth is 0, so that one formula serves both.
double squaredDistance(const Place& a, const Place& b)
{
    const double ex = b.at[0] - a.at[0], ey = b.at[1] - a.at[1], ez = b.at[2] - a.at[2];
    return ex * ex + ey * ey + ez * ez;
}

bool within(double v, double low, double high) { return v >= low && v <= high; }

// ---- Nearest neighbours ----

/// Mean distance to the nearest other place, over places in bucket order along
/// `key`. Each place is first tested against a fixed run of the next ones, each
/// pair once for both, in passes over all places at one offset: loops without
/// branches, which the compiler turns into vector code. Then from each place the
/// search goes on outward on either side until every place left that way lies, by
/// the key alone, farther than the nearest found. Within a bucket the keys are in
/// no order, so that bound is the least key of all places ahead (the greatest of
/// all behind), which is as good wherever the buckets hold one or two places.
template <int Dims>
double nearestSweep(const double* key, const double* across, const double* depth, int count)
{
    // About as many as a spread-out flock needs, so that few searches go on.
    constexpr int run = Dims == 3 ? 48 : 24;
    const auto squared = [&](int i, int j) {
        const double ek = key[j] - key[i], ea = across[j] - across[i];
        double d = ek * ek + ea * ea;
        if constexpr (Dims == 3) {
            const double ed = depth[j] - depth[i];
            d += ed * ed;
        }
        return d;
    };
    // Nearest among the run of places after each one, and among those before it.
    std::vector<double> ahead(count, infinity), behind(count, infinity);
    for (int offset = 1; offset <= std::min(run, count - 1); ++offset) {
        for (int k = 0; k + offset < count; ++k) {
            const double d = squared(k, k + offset);
            ahead[k] = std::min(ahead[k], d);
            behind[k + offset] = std::min(behind[k + offset], d);
        }
    }
    // Every array touched costs cache misses right after a step: the nearest found
    // so far goes into `ahead`, and `behind` takes the least key from each place on.
    std::vector<double>& nearest = ahead;
    std::vector<double>& leastFrom = behind;
    for (int k = 0; k < count; ++k)
        nearest[k] = std::min(ahead[k], behind[k]);
    // And the greatest key up to each place: both in one loop, whose two chains
    // of dependent steps then run side by side.
    std::vector<double> greatestTo(count);
    leastFrom[count - 1] = key[count - 1];
    greatestTo[0] = key[0];
    for (int i = 1; i < count; ++i) {
        const int k = count - 1 - i;
        leastFrom[k] = std::min(key[k], leastFrom[k + 1]);
        greatestTo[i] = std::max(key[i], greatestTo[i - 1]);
    }

    double sum = 0;
    for (int k = 0; k < count; ++k) {
        double best = nearest[k];
        for (int j = k + run + 1; j < count; ++j) {
            const double gap = leastFrom[j] - key[k];
            if (gap >= 0 && gap * gap >= best)
                break;
            best = std::min(best, squared(k, j));
        }
        for (int j = k - run - 1; j >= 0; --j) {
            const double gap = key[k] - greatestTo[j];
            if (gap >= 0 && gap * gap >= best)
                break;
            best = std::min(best, squared(k, j));
        }
        sum += std::sqrt(best);
    }
    return sum / count;
}

/// The same mean as nearestSweep, summed in the same order, for a flock so big that
/// the sweep's search along one axis would meet the square root of its size on the
/// way: each place looks through a grid of cells about one place wide, ring by ring,
/// until no place outside the rings seen can be nearer. Each place's least square is
/// the sweep's, whatever the order the pairs are met in.
template <int Dims>
double nearestInGrid(const double* key, const double* across, const double* depth, int count)
{
    double low[2] = {infinity, infinity}, high[2] = {-infinity, -infinity};
    for (int k = 0; k < count; ++k) {
        low[0] = std::min(low[0], key[k]), high[0] = std::max(high[0], key[k]);
        low[1] = std::min(low[1], across[k]), high[1] = std::max(high[1], across[k]);
    }
    const double area = std::max(high[0] - low[0], 1e-9) * std::max(high[1] - low[1], 1e-9);
    const double extent[2] = {high[0] - low[0], high[1] - low[1]};
    CellList list;
    shapeCells(list, 2, low, extent, count, std::sqrt(area / count));
    const double* axes[2] = {key, across};
    fillCells(list, axes, 1, count);
    const int columns = list.count[0], rows = list.count[1];
    const std::vector<int>& start = list.start;
    const std::vector<int>& order = list.members;
    const std::vector<int>& cellOf = list.cellOf;
    // A place in a cell lies at least ring cells' widths inside the rings round it,
    // along an axis of one cell, whatever the width, nothing lies outside them.
    double cellWidth = infinity;
    for (int d = 0; d < 2; ++d)
        if (list.count[d] > 1)
            cellWidth = std::min(cellWidth, list.width(d));
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        const int column = cellOf[k] % columns, row = cellOf[k] / columns;
        double best = infinity;
        const auto look = [&](int r, int c) {
            if (r < 0 || r >= rows || c < 0 || c >= columns)
                return;
            const int cell = r * columns + c;
            for (int m = start[cell]; m < start[cell + 1]; ++m) {
                const int j = order[m];
                const double ek = key[j] - key[k], ea = across[j] - across[k];
                double d = ek * ek + ea * ea;
                if constexpr (Dims == 3) {
                    const double ed = depth[j] - depth[k];
                    d += ed * ed;
                }
                if (j != k)
                    best = std::min(best, d);
            }
        };
        for (int ring = 0;; ++ring) {
            // The ring's top and bottom rows whole, its other rows at both ends.
            for (int c = column - ring; c <= column + ring; ++c) {
                look(row - ring, c);
                if (ring > 0)
                    look(row + ring, c);
            }
            for (int r = row - ring + 1; r <= row + ring - 1; ++r) {
                look(r, column - ring);
                look(r, column + ring);
            }
            // Stacked places: nothing is nearer than 0.
            const double clear = ring * cellWidth * (1 - 1e-9);
            if (best == 0 || best < clear * clear
                || (row - ring <= 0 && column - ring <= 0 && row + ring >= rows - 1 && column + ring >= columns - 1))
                break;
        }
        sum += std::sqrt(best);
    }
    return sum / count;
}

/// Flocks up to this size take the sweep, which is quicker while a place's search
/// along the axis meets few others.
constexpr int sweepLimit = 20000;

/// Mean distance to the nearest other place. In buckets along the axis where the
/// places spread widest, one per place on average, near agents stand near in the
/// order, crowded or not; `low` and `high` bound the places in the plane.
double meanNearestDistance(const Place* places, int count, int dims, const double* low, const double* high)
{
    const int axis = high[1] - low[1] > high[0] - low[0] ? 1 : 0;
    const double scale = high[axis] > low[axis] ? (count - 1) / (high[axis] - low[axis]) : 0;
    std::vector<int> bucketOf(count), fill(count + 1, 0);
    for (int i = 0; i < count; ++i) {
        bucketOf[i] = std::clamp(int((places[i].at[axis] - low[axis]) * scale), 0, count - 1);
        ++fill[bucketOf[i] + 1];
    }
    for (int b = 0; b < count; ++b)
        fill[b + 1] += fill[b];
    std::vector<double> key(count), across(count), depth(dims == 3 ? count : 0);
    for (int i = 0; i < count; ++i) {
        const int at = fill[bucketOf[i]]++;
        key[at] = places[i].at[axis];
        across[at] = places[i].at[1 - axis];
        if (dims == 3)
            depth[at] = places[i].at[2];
    }
    if (count > sweepLimit)
        return dims == 3 ? nearestInGrid<3>(key.data(), across.data(), depth.data(), count)
                         : nearestInGrid<2>(key.data(), across.data(), depth.data(), count);
    return dims == 3 ? nearestSweep<3>(key.data(), across.data(), depth.data(), count)
                     : nearestSweep<2>(key.data(), across.data(), depth.data(), count);
}

// ---- Groups ----

/// Agents a 3-D cell may hold and still all lie nearer each other than the cell
/// size times this: below the square root of three, with room for rounding.
constexpr double cellShrink = 1.8;
/// Cells a link can cross: the sight radius is at most cellShrink cells.
constexpr int maxReach = 2;
/// Agents within a sight radius's square (or cube) of each other, on average, below
/// which the cells are as wide as the radius.
constexpr double sparseCrowd = 8;
/// Most cells the grid may have, a few per agent in a big flock; a flock spread
/// wider takes wider cells. A fixed limit would pack a big flock's cells with
/// agents tested pair by pair: a cost that grows with the square of the flock.
double cellLimitFor(int count) { return std::max(1 << 14, 2 * count); }

/// Groups of nodes (cells, or agents), joined smaller under larger so that the
/// paths stay short.
struct UnionFind {
    std::vector<int> parent;
    std::vector<int> size;
    int groups;

    explicit UnionFind(int nodes) : parent(nodes), size(nodes), groups(nodes)
    {
        for (int i = 0; i < nodes; ++i)
            parent[i] = i, size[i] = 1;
    }
    int find(int i)
    {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    void join(int a, int b)
    {
        a = find(a), b = find(b);
        if (a == b)
            return;
        if (size[a] < size[b])
            std::swap(a, b);
        parent[b] = a;
        size[a] += size[b];
        --groups;
    }
};

/// Connected groups of places, linked below `radius`; `low` and `high` bound the
/// places. The places go into a grid of cubes (squares in the plane) over the
/// flock, of side radius / cellShrink where agents crowd, so that the agents of one
/// cell form one group at once; a link reaches at most `reach` cells away, and each
/// occupied cell looks at the half of its neighbourhood ahead of it. The grid has a
/// border of `reach` empty cells all round, so that no neighbour needs a bounds test.
int countGroups(const Place* places, int count, int dims, double radius, const double* low, const double* high)
{
    if (!(radius > 0))
        return count;
    double extent[3] = {0, 0, 0};
    for (int d = 0; d < dims; ++d)
        extent[d] = high[d] - low[d];
    // Where few agents share a sight radius (in depth, mostly), cells of the radius
    // itself leave less of the neighbourhood to look at than linked cells save.
    double crowding = count;
    for (int d = 0; d < dims; ++d)
        crowding *= radius / std::max(radius, extent[d]);
    double side = crowding < sparseCrowd ? radius : radius / cellShrink;
    // Small radii over a wide flock would need too many cells: wider ones are then
    // tested pair by pair.
    const double cellLimit = cellLimitFor(count);
    for (;;) {
        double cells = 1;
        for (int d = 0; d < dims; ++d)
            cells *= std::floor(extent[d] / side) + 1;
        if (cells <= cellLimit)
            break;
        side *= std::max(1.25, std::pow(cells / cellLimit, 1.0 / dims));
    }
    const bool cellIsGroup = side * cellShrink <= radius;
    const int reach = std::min(maxReach, int(std::ceil(radius / side)));
    const double squaredRadius = radius * radius, perSide = 1 / side;
    // Cells per axis with the border, and the step in the grid along each.
    int size[3] = {1, 1, 1}, border[3] = {0, 0, 0};
    for (int d = 0; d < dims; ++d) {
        border[d] = reach;
        size[d] = int(extent[d] / side) + 1 + 2 * reach;
    }
    const int stride[3] = {size[1] * size[2], size[2], 1};

    // Occupied cells are numbered as they are first met; the grid holds the numbers.
    std::vector<int> grid(std::size_t(size[0]) * size[1] * size[2], -1);
    std::vector<int> gridIndex(count), cellOf(count), start(count + 1, 0);
    int cells = 0;
    for (int i = 0; i < count; ++i) {
        int index = 0;
        for (int d = 0; d < dims; ++d)
            index += stride[d] * (border[d] + std::min(size[d] - 2 * reach - 1, int((places[i].at[d] - low[d]) * perSide)));
        int& cell = grid[std::size_t(index)];
        if (cell < 0) {
            cell = cells++;
            gridIndex[cell] = index;
        }
        cellOf[i] = cell;
        ++start[cell + 1];
    }
    for (int c = 0; c < cells; ++c)
        start[c + 1] += start[c];
    // The places in cell order, so that a cell's agents lie side by side.
    std::vector<int> fill(start.begin(), start.begin() + cells);
    std::vector<Place> ordered(count);
    for (int i = 0; i < count; ++i)
        ordered[fill[cellOf[i]]++] = places[i];

    // The nodes joined: the cells where each is one group, else the agents by
    // their places in cell order.
    UnionFind groups(cellIsGroup ? cells : count);
    // A cell is whole once all its agents are in one group, as it is from the
    // start where cells are the nodes; two whole cells of one group need no test,
    // and in a flock that holds together most cells soon are.
    std::vector<char> whole(cells, cellIsGroup);
    const auto isWhole = [&](int c) {
        if (!whole[c]) {
            const int root = groups.find(start[c]);
            bool all = true;
            for (int a = start[c] + 1; all && a < start[c + 1]; ++a)
                all = groups.find(a) == root;
            whole[c] = all;
        }
        return whole[c];
    };
    const auto nodeOfCell = [&](int c) { return cellIsGroup ? c : start[c]; };
    // Links the agents of two cells, or of one cell each pair once.
    const auto link = [&](int from, int to) {
        for (int a = start[from]; a < start[from + 1]; ++a) {
            for (int b = from == to ? a + 1 : start[to]; b < start[to + 1]; ++b) {
                // Most pairs lie too far apart: the distance first, the groups only then.
                if (squaredDistance(ordered[a], ordered[b]) < squaredRadius) {
                    // Each cell is one group already: one link joins them all.
                    if (cellIsGroup) {
                        groups.join(from, to);
                        return;
                    }
                    groups.join(a, b);
                    // Both cells may have become one group through this link.
                    if (isWhole(from) && isWhole(to) && groups.find(start[from]) == groups.find(start[to]))
                        return;
                }
            }
        }
    };

    // The neighbourhood ahead, as steps in the grid after (0, 0, 0) in its order:
    // the adjacent cells first, where links are likely, so that by the time the
    // cells two away are looked at, most of them have joined through others.
    int ahead[62];
    int aheadCount = 0, ringEnd[maxReach + 1] = {};
    const int depthReach = dims == 3 ? reach : 0;
    for (int ring = 1; ring <= reach; ++ring) {
        for (int x = 0; x <= ring; ++x)
            for (int y = -ring; y <= ring; ++y)
                for (int z = -std::min(ring, depthReach); z <= std::min(ring, depthReach); ++z)
                    if ((x > 0 || y > 0 || (y == 0 && z > 0)) && std::max({x, std::abs(y), std::abs(z)}) == ring)
                        ahead[aheadCount++] = x * stride[0] + y * stride[1] + z * stride[2];
        ringEnd[ring] = aheadCount;
    }

    if (!cellIsGroup)
        for (int c = 0; c < cells; ++c)
            link(c, c);
    // Once all are one group, as a flock often is, no link can change that.
    for (int ring = 1; ring <= reach && groups.groups > 1; ++ring) {
        for (int c = 0; c < cells && groups.groups > 1; ++c) {
            for (int o = ringEnd[ring - 1]; o < ringEnd[ring]; ++o) {
                const int n = grid[std::size_t(gridIndex[c] + ahead[o])];
                if (n < 0 || (isWhole(c) && isWhole(n) && groups.find(nodeOfCell(c)) == groups.find(nodeOfCell(n))))
                    continue;
                link(c, n);
            }
        }
    }
    return groups.groups;
}

/// The textbook model's torus has no edge, so no centre that a spread or a milling could
/// be taken about: those stay empty. Distances go by the nearest image.
FlockMetrics measureTextbookFlock(FlockMetrics m, const Place* places, int count, const World& w)
{
    const double width = w.fieldWidth, height = w.fieldHeight;
    std::vector<double> x(count), y(count);
    for (int i = 0; i < count; ++i) {
        x[i] = places[i].at[0] - width * std::floor(places[i].at[0] / width);
        y[i] = places[i].at[1] - height * std::floor(places[i].at[1] / height);
        x[i] = x[i] < width ? x[i] : 0;
        y[i] = y[i] < height ? y[i] : 0;
    }
    const TorusMeasures torus = measureOnTorus(x.data(), y.data(), count, width, height, w.sightRadius);
    m.nearestDistance = torus.nearestDistance;
    m.groups = torus.groups;
    return m;
}

} // namespace

FlockMetrics measureFlock(const World& w)
{
    FlockMetrics m;
    const int live = std::clamp(w.population, 0, int(w.agents.size()));
    const bool stereo = w.stereoMode;
    const int dims = stereo ? 3 : 2;
    const double width = std::max(1, w.fieldWidth), height = std::max(1, w.fieldHeight);

    std::vector<Place> places(live);
    // Unit headings of the placed agents; (0, 0) at rest.
    std::vector<double> headingX(live), headingY(live);
    int placed = 0, withVelocity = 0, moving = 0;
    // Of the places: their sum, for the centre, and their bounds, for the groups'
    // grid and the nearest neighbours' buckets, taken while they are at hand.
    double total[3] = {0, 0, 0}, low[3] = {infinity, infinity, infinity}, high[3] = {-infinity, -infinity, -infinity};
    // Wide enough that no sum of double speeds overflows.
    long double speedSum = 0;
    double sumX = 0, sumY = 0;
    for (int i = 0; i < live; ++i) {
        const Agent& a = w.agents[i];
        // Doubles hold any speed worth averaging; one beyond them is as good as infinite.
        const double dx = double(a.dx), dy = double(a.dy), x = double(a.x), y = double(a.y);
        const double z = stereo ? double(a.z) : 0;
        double speed = std::sqrt(dx * dx + dy * dy);
        if (std::isinf(speed))
            speed = std::hypot(dx, dy);
        double ux = 0, uy = 0;
        if (std::isfinite(speed)) {
            ++withVelocity;
            speedSum += speed;
            if (speed > 0) {
                ux = dx / speed;
                uy = dy / speed;
                sumX += ux;
                sumY += uy;
                ++moving;
            }
        }
        if (within(x, -width, 2 * width) && within(y, -height, 2 * height) &&
            (!stereo || within(z, -height, 2 * height))) {
            places[placed] = {{x, y, z}};
            for (int d = 0; d < 3; ++d) {
                total[d] += places[placed].at[d];
                low[d] = std::min(low[d], places[placed].at[d]);
                high[d] = std::max(high[d], places[placed].at[d]);
            }
            headingX[placed] = ux;
            headingY[placed] = uy;
            ++placed;
        }
    }
    if (withVelocity > 0)
        m.meanSpeed = double(speedSum / withVelocity);
    if (moving > 0)
        m.polarisation = std::sqrt(sumX * sumX + sumY * sumY) / moving;
    if (placed == 0)
        return m;
    if (w.model == FlockModel::vicsek)
        return measureTextbookFlock(m, places.data(), placed, w);

    const double centre[3] = {total[0] / placed, total[1] / placed, total[2] / placed};
    const Place middle{{centre[0], centre[1], centre[2]}};

    double gyration = 0, turning = 0;
    int turners = 0;
    for (int i = 0; i < placed; ++i) {
        gyration += squaredDistance(middle, places[i]);
        const double rx = places[i].at[0] - centre[0], ry = places[i].at[1] - centre[1];
        const double r = std::sqrt(rx * rx + ry * ry);
        if (r > 0 && (headingX[i] != 0 || headingY[i] != 0)) {
            turning += (rx * headingY[i] - ry * headingX[i]) / r;
            ++turners;
        }
    }
    m.spread = std::sqrt(gyration / placed);
    if (turners > 0)
        m.milling = std::fabs(turning) / turners;
    m.groups = countGroups(places.data(), placed, dims, w.sightRadius, low, high);
    if (placed >= 2)
        m.nearestDistance = meanNearestDistance(places.data(), placed, dims, low, high);
    return m;
}

MetricsSample sampleFlock(const World& w) { return {w.iteration, w.ruleIndex, w.population, measureFlock(w)}; }
