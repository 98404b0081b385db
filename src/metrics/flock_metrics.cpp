#include "metrics/flock_metrics.h"

#include "engine/worker_threads.h"
#include "metrics/torus_measures.h"
#include "world/cell_list.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// The neighbour measures build their own cell lists from a snapshot of the placed
// agents rather than reading the engine's neighbour index: that index is brought up
// to date only by steps whose rule asks a neighbour query (after rule 0, 17 or an
// orbit rule it describes an older flock), only through a writable world, and it
// answers boxes of candidates, where the nearest neighbour wants a search that
// adapts to how close the agents stand. Buckets along one axis give that (cells
// about an agent wide, for a big flock), and cells narrower than the sight radius
// find the groups with few tests where agents crowd: every agent of a cell sees
// every other one of it. Both are linear in the agents for a spread-out flock, and
// neither sorts by comparison. The measures follow a step, which leaves little
// of them in the caches: the agents are read once, in one pass that also takes
// the centre and the bounds, and each structure keeps to a few arrays.

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

/// An agent's place with its depth, which the default model's sight always tests and
/// the distances count only in the stereo mode, where the picture shows it.
struct Place {
    double at[3];
};

double squaredDistance(const Place& a, const Place& b, bool withDepth)
{
    const double ex = b.at[0] - a.at[0], ey = b.at[1] - a.at[1], ez = withDepth ? b.at[2] - a.at[2] : 0;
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

/// Agents within a sight cube of each other, on average, below which cells as wide as
/// the radius leave less of the neighbourhood to look at than cells narrow enough to be
/// groups of their own save.
constexpr double sparseCrowd = 8;

/// Groups of nodes (here the places in cell order), joined smaller under larger so
/// that the paths stay short.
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

/// The default model's sight: nearer than the radius along x, along y and along the
/// depth (which a flat field holds at 0 for all).
bool inSightCube(const Place& a, const Place& b, double radius)
{
    return std::fabs(b.at[0] - a.at[0]) < radius && std::fabs(b.at[1] - a.at[1]) < radius
        && std::fabs(b.at[2] - a.at[2]) < radius;
}

/// Connected groups of places, each linked to those in its sight cube; `low` and `high`
/// bound the places, in depth the finite depths. The places go into cells over the
/// flock: where agents crowd, cells narrower than the radius, so that the agents of one
/// cell form one group at once; a link then reaches at most two cells away, and each
/// occupied cell looks at the half of its neighbourhood ahead of it.
int countGroups(const Place* places, int count, double radius, const double* low, const double* high)
{
    if (!(radius > 0))
        return count;
    double extent[3];
    for (int d = 0; d < 3; ++d)
        extent[d] = std::max(0.0, high[d] - low[d]);
    // Where few agents share a sight cube, cells of the radius itself; where fewer still,
    // cells of about an agent each over the axes the flock spreads along, so that the
    // grid costs no more than the flock.
    double crowding = count, spreadVolume = 1;
    int spreadAxes = 0;
    for (int d = 0; d < 3; ++d) {
        crowding *= radius / std::max(radius, extent[d]);
        if (extent[d] > radius)
            spreadVolume *= extent[d], ++spreadAxes;
    }
    double width = radius / 2;
    if (crowding < sparseCrowd)
        width = std::max(radius, spreadAxes > 0 ? std::pow(spreadVolume / count, 1.0 / spreadAxes) : radius);
    CellList list;
    shapeCells(list, 3, low, extent, count, width);
    const double* axes[3] = {&places[0].at[0], &places[0].at[1], &places[0].at[2]};
    fillCells(list, axes, 3, count);

    // Two agents of one cell lie nearer each other than its width along each axis (an
    // axis of one cell: than the extent); with room for rounding.
    bool cellIsGroup = true;
    int reach[3] = {0, 0, 0};
    for (int d = 0; d < 3; ++d) {
        const double span = list.count[d] > 1 ? list.width(d) : extent[d];
        cellIsGroup = cellIsGroup && span * (1 + 1e-9) < radius;
        if (list.count[d] > 1)
            reach[d] = std::min(list.count[d] - 1, int(std::ceil(radius * list.perUnit[d])));
    }

    // The places in cell order, so that a cell's agents lie side by side, and the
    // occupied cells in their order.
    std::vector<Place> ordered(count);
    std::vector<int> occupied;
    for (int k = 0; k < count; ++k) {
        const int i = list.members[k];
        ordered[k] = places[i];
        if (occupied.empty() || occupied.back() != list.cellOf[i])
            occupied.push_back(list.cellOf[i]);
    }
    const std::vector<int>& start = list.start;

    // A cell is one node, its first agent's, where each cell is one group; else every
    // agent is.
    UnionFind groups(count);
    if (cellIsGroup)
        groups.groups = int(occupied.size());
    // A cell is whole once all its agents are in one group, as it is from the start
    // where cells are groups; two whole cells of one group need no test, and in a flock
    // that holds together most cells soon are. Kept at each cell's first agent.
    std::vector<char> whole(count, cellIsGroup);
    // A cell found split stays split until the next join, which lowers the count of
    // groups: the count it was found split at spares looking again before then.
    std::vector<int> splitAt(count, -1);
    const auto isWhole = [&](int c) {
        if (!whole[start[c]] && splitAt[start[c]] != groups.groups) {
            const int root = groups.find(start[c]);
            bool all = true;
            for (int a = start[c] + 1; all && a < start[c + 1]; ++a)
                all = groups.find(a) == root;
            whole[start[c]] = all;
            splitAt[start[c]] = groups.groups;
        }
        return whole[start[c]];
    };
    // Links the agents of two cells, or of one cell each pair once.
    const auto link = [&](int from, int to) {
        for (int a = start[from]; a < start[from + 1]; ++a) {
            for (int b = from == to ? a + 1 : start[to]; b < start[to + 1]; ++b) {
                // Most pairs lie too far apart: the sight first, the groups only then.
                if (inSightCube(ordered[a], ordered[b], radius)) {
                    // Each cell is one group already: one link joins them all.
                    if (cellIsGroup) {
                        groups.join(start[from], start[to]);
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

    // The neighbourhood ahead in the cells' order, the adjacent cells first, where links
    // are likely, so that by the time the cells two away are looked at, most of them
    // have joined through others.
    struct Offset {
        int x, y, z;
    };
    std::vector<Offset> ahead;
    std::vector<int> ringEnd{0};
    const int widest = std::max({reach[0], reach[1], reach[2]});
    for (int ring = 1; ring <= widest; ++ring) {
        for (int z = 0; z <= std::min(ring, reach[2]); ++z)
            for (int y = -std::min(ring, reach[1]); y <= std::min(ring, reach[1]); ++y)
                for (int x = -std::min(ring, reach[0]); x <= std::min(ring, reach[0]); ++x)
                    if ((z > 0 || y > 0 || (y == 0 && x > 0)) && std::max({std::abs(x), std::abs(y), z}) == ring)
                        ahead.push_back({x, y, z});
        ringEnd.push_back(int(ahead.size()));
    }

    const int columns = list.count[0], rows = list.count[1], layers = list.count[2];
    if (!cellIsGroup)
        for (const int c : occupied)
            link(c, c);
    // Once all are one group, as a flock often is, no link can change that.
    for (int ring = 1; ring <= widest && groups.groups > 1; ++ring) {
        for (std::size_t o = 0; o < occupied.size() && groups.groups > 1; ++o) {
            const int c = occupied[o];
            const int column = c % columns, row = c / columns % rows, layer = c / columns / rows;
            for (int a = ringEnd[ring - 1]; a < ringEnd[ring]; ++a) {
                const int x = column + ahead[a].x, y = row + ahead[a].y, z = layer + ahead[a].z;
                if (x < 0 || x >= columns || y < 0 || y >= rows || z >= layers)
                    continue;
                const int n = list.cellAt(x, y, z);
                if (start[n] == start[n + 1]
                    || (isWhole(c) && isWhole(n) && groups.find(start[c]) == groups.find(start[n])))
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
    const TorusMeasures torus = measureOnTorus(x.data(), y.data(), count, width, height, w.sightRadius, w.threads);
    m.nearestDistance = torus.nearestDistance;
    m.groups = torus.groups;
    return m;
}

/// Fewer agents than this a thread are not worth waking one for.
constexpr int agentsPerPart = 4096;

int partsFor(const World& w, int agents) { return std::clamp(std::min(w.threads, agents / agentsPerPart), 1, 256); }

int partBegin(int part, int parts, int count) { return int((long long)count * part / parts); }

} // namespace

FlockMetrics measureFlock(const World& w)
{
    FlockMetrics m;
    const int live = std::clamp(w.population, 0, int(w.agents.size()));
    const bool stereo = w.stereoMode;
    const int dims = stereo ? 3 : 2;
    const double width = std::max(1, w.fieldWidth), height = std::max(1, w.fieldHeight);

    // Each agent's place, unit heading ((0, 0) at rest) and planar speed (not finite
    // where its velocity is not), and whether it is placed. Read by agent, on the run's
    // threads where the flock is big, since its agents lie far apart in memory; then
    // taken in the agents' order, the placed ones packed to the front.
    std::vector<Place> places(live);
    std::vector<double> headingX(live), headingY(live), speed(live);
    std::vector<char> isPlaced(live);
    const int parts = partsFor(w, live);
    runParts(parts, [&](int part) {
        for (int i = partBegin(part, parts, live), end = partBegin(part + 1, parts, live); i < end; ++i) {
            const Agent& a = w.agents[i];
            // Doubles hold any speed worth averaging; one beyond them is as good as infinite.
            const double dx = double(a.dx), dy = double(a.dy), x = double(a.x), y = double(a.y);
            const double z = double(a.z);
            speed[i] = std::sqrt(dx * dx + dy * dy);
            if (std::isinf(speed[i]))
                speed[i] = std::hypot(dx, dy);
            const bool moves = std::isfinite(speed[i]) && speed[i] > 0;
            headingX[i] = moves ? dx / speed[i] : 0;
            headingY[i] = moves ? dy / speed[i] : 0;
            places[i] = {{x, y, z}};
            isPlaced[i] = within(x, -width, 2 * width) && within(y, -height, 2 * height)
                && (!stereo || within(z, -height, 2 * height));
        }
    });
    int placed = 0, withVelocity = 0, moving = 0;
    // Of the places: their sum, for the centre, and their bounds, for the groups'
    // grid and the nearest neighbours' buckets, taken while they are at hand.
    double total[3] = {0, 0, 0}, low[3] = {infinity, infinity, infinity}, high[3] = {-infinity, -infinity, -infinity};
    // Wide enough that no sum of double speeds overflows.
    long double speedSum = 0;
    double sumX = 0, sumY = 0;
    for (int i = 0; i < live; ++i) {
        if (std::isfinite(speed[i])) {
            ++withVelocity;
            speedSum += speed[i];
            if (speed[i] > 0) {
                sumX += headingX[i];
                sumY += headingY[i];
                ++moving;
            }
        }
        if (isPlaced[i]) {
            places[placed] = places[i];
            for (int d = 0; d < 3; ++d) {
                total[d] += places[placed].at[d];
                // A depth that is not finite sees nothing, and bounds no cells.
                if (std::isfinite(places[placed].at[d])) {
                    low[d] = std::min(low[d], places[placed].at[d]);
                    high[d] = std::max(high[d], places[placed].at[d]);
                }
            }
            headingX[placed] = headingX[i];
            headingY[placed] = headingY[i];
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
        gyration += squaredDistance(middle, places[i], stereo);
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
    m.groups = countGroups(places.data(), placed, w.sightRadius, low, high);
    if (placed >= 2)
        m.nearestDistance = meanNearestDistance(places.data(), placed, dims, low, high);
    return m;
}

MetricsSample sampleFlock(const World& w) { return {w.iteration, w.ruleIndex, w.population, measureFlock(w)}; }
