#include "metrics/flock_metrics.h"

#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

// The neighbour measures build their own structures from a snapshot of the placed
// agents rather than reading the engine's neighbour index: that index is brought up
// to date only by steps whose rule asks a neighbour query (after rule 0, 17 or an
// orbit rule it describes an older flock), only through a writable world, and it
// answers boxes of candidates, where the nearest neighbour wants a search that
// adapts to how close the agents stand. A sort along one axis gives that, and a
// hashed grid of cells a little smaller than the sight radius finds the groups with
// few distance tests: every agent of a cell is linked to every other one of it.
// Both are linear in the agents for a spread-out flock; neither sorts by comparison
// unless agents crowd.

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

struct Place {
    double at[3];
};

double squaredDistance(const Place& a, const Place& b, int dims)
{
    double sum = 0;
    for (int d = 0; d < dims; ++d) {
        const double e = b.at[d] - a.at[d];
        sum += e * e;
    }
    return sum;
}

bool within(double v, double low, double high) { return v >= low && v <= high; }

// ---- Nearest neighbours ----

/// Mean distance to the nearest other place, over places sorted by `key`: from
/// each, the search walks outward on either side and stops where the key alone
/// lies farther than the nearest found so far.
template <int Dims>
double nearestSweep(const double* key, const double* across, const double* depth, int count)
{
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        double best = infinity;
        const auto test = [&](int j) {
            const double ek = key[j] - key[k], ea = across[j] - across[k];
            double d = ek * ek + ea * ea;
            if constexpr (Dims == 3) {
                const double ed = depth[j] - depth[k];
                d += ed * ed;
            }
            best = std::min(best, d);
        };
        for (int j = k + 1; j < count; ++j) {
            const double gap = key[j] - key[k];
            if (gap * gap >= best)
                break;
            test(j);
        }
        for (int j = k - 1; j >= 0; --j) {
            const double gap = key[k] - key[j];
            if (gap * gap >= best)
                break;
            test(j);
        }
        sum += std::sqrt(best);
    }
    return sum / count;
}

/// Mean distance to the nearest other place. Sorted along the axis where the places
/// spread widest, near agents stand near in the order, crowded or not. The sort is
/// by buckets, one per agent on average, each then put in order by itself.
double meanNearestDistance(const Place* places, int count, int dims)
{
    double low[2] = {places[0].at[0], places[0].at[1]}, high[2] = {low[0], low[1]};
    for (int i = 1; i < count; ++i) {
        for (int d = 0; d < 2; ++d) {
            low[d] = std::min(low[d], places[i].at[d]);
            high[d] = std::max(high[d], places[i].at[d]);
        }
    }
    const int axis = high[1] - low[1] > high[0] - low[0] ? 1 : 0;
    const double scale = high[axis] > low[axis] ? (count - 1) / (high[axis] - low[axis]) : 0;
    int bucketOf[agentSlots], start[agentSlots + 1] = {};
    for (int i = 0; i < count; ++i) {
        bucketOf[i] = std::clamp(int((places[i].at[axis] - low[axis]) * scale), 0, count - 1);
        ++start[bucketOf[i] + 1];
    }
    for (int b = 0; b < count; ++b)
        start[b + 1] += start[b];
    std::pair<double, int> order[agentSlots];
    int fill[agentSlots];
    std::copy(start, start + count, fill);
    for (int i = 0; i < count; ++i)
        order[fill[bucketOf[i]]++] = {places[i].at[axis], i};
    for (int b = 0; b < count; ++b) {
        std::pair<double, int>*first = order + start[b], *last = order + start[b + 1];
        if (last - first > 16) {
            std::sort(first, last);
            continue;
        }
        for (auto* i = first + 1; i < last; ++i)
            for (auto* j = i; j > first && j->first < (j - 1)->first; --j)
                std::swap(*j, *(j - 1));
    }

    double key[agentSlots], across[agentSlots], depth[agentSlots];
    for (int i = 0; i < count; ++i) {
        const Place& p = places[order[i].second];
        key[i] = p.at[axis];
        across[i] = p.at[1 - axis];
        depth[i] = p.at[2];
    }
    return dims == 3 ? nearestSweep<3>(key, across, depth, count) : nearestSweep<2>(key, across, depth, count);
}

// ---- Groups ----

/// Agents a 3-D cell may hold and still all lie nearer each other than the cell
/// size times this: below the square root of three, with room for rounding.
constexpr double cellShrink = 1.8;
constexpr int keyBits = 21;
constexpr std::int64_t keyLimit = std::int64_t(1) << keyBits;
/// Cells a link can cross: the sight radius is at most cellShrink cells.
constexpr int reach = 2;

std::int64_t keyOf(std::int64_t x, std::int64_t y, std::int64_t z) { return (x << (2 * keyBits)) | (y << keyBits) | z; }

struct UnionFind {
    int parent[agentSlots];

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
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    }
};

/// The occupied cells, found by key through open addressing.
struct CellTable {
    static constexpr int size = 2048; // a power of two, over twice agentSlots
    std::int64_t key[size];
    int cell[size];
    int cells = 0;

    CellTable() { std::fill(cell, cell + size, -1); }
    static unsigned slotOf(std::int64_t k)
    {
        return unsigned((std::uint64_t(k) * 0x9E3779B97F4A7C15u) >> 53) & (size - 1);
    }
    int find(std::int64_t k) const
    {
        for (unsigned s = slotOf(k);; s = (s + 1) & (size - 1)) {
            if (cell[s] < 0)
                return -1;
            if (key[s] == k)
                return cell[s];
        }
    }
    int add(std::int64_t k)
    {
        unsigned s = slotOf(k);
        for (; cell[s] >= 0; s = (s + 1) & (size - 1))
            if (key[s] == k)
                return cell[s];
        key[s] = k;
        return cell[s] = cells++;
    }
};

/// Connected groups of places, linked below `radius`. The places go into cubes
/// (squares in the plane) of side radius / cellShrink, so the agents of one cell
/// form one group at once, and a link reaches at most `reach` cells away: each
/// occupied cell looks up the half of its neighbourhood ahead of it.
int countGroups(const Place* places, int count, int dims, double radius)
{
    if (!(radius > 0))
        return count;
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (int d = 0; d < dims; ++d) {
        low[d] = high[d] = places[0].at[d];
        for (int i = 1; i < count; ++i) {
            low[d] = std::min(low[d], places[i].at[d]);
            high[d] = std::max(high[d], places[i].at[d]);
        }
    }
    // Tiny radii over a field far wider than a key can count take wider cells,
    // whose agents are then tested pair by pair.
    double side = radius / cellShrink;
    for (int d = 0; d < dims; ++d)
        side = std::max(side, (high[d] - low[d]) / double(keyLimit - 2));
    const bool cellIsGroup = side * cellShrink <= radius;
    const double squaredRadius = radius * radius, perSide = 1 / side;

    CellTable table;
    std::int64_t cellKey[agentSlots];
    int cellOf[agentSlots], start[agentSlots + 1] = {};
    for (int i = 0; i < count; ++i) {
        std::int64_t at[3] = {0, 0, 0};
        for (int d = 0; d < dims; ++d)
            at[d] = std::min(std::int64_t((places[i].at[d] - low[d]) * perSide), keyLimit - 1);
        const std::int64_t k = keyOf(at[0], at[1], at[2]);
        cellOf[i] = table.add(k);
        cellKey[cellOf[i]] = k;
        ++start[cellOf[i] + 1];
    }
    const int cells = table.cells;
    for (int c = 0; c < cells; ++c)
        start[c + 1] += start[c];
    int member[agentSlots], fill[agentSlots];
    std::copy(start, start + cells, fill);
    for (int i = 0; i < count; ++i)
        member[fill[cellOf[i]]++] = i;

    UnionFind groups;
    for (int i = 0; i < count; ++i)
        groups.parent[i] = i;
    // Links the agents of two cells, or of one cell each pair once.
    const auto link = [&](int from, int to) {
        for (int a = start[from]; a < start[from + 1]; ++a) {
            for (int b = from == to ? a + 1 : start[to]; b < start[to + 1]; ++b) {
                const int i = member[a], j = member[b];
                if (!cellIsGroup && groups.find(i) == groups.find(j))
                    continue;
                if (squaredDistance(places[i], places[j], dims) < squaredRadius) {
                    groups.join(i, j);
                    // Each cell is one group already: one link joins them all.
                    if (cellIsGroup)
                        return;
                }
            }
        }
    };

    // The neighbourhood ahead: offsets after (0, 0, 0) in key order.
    std::int64_t ahead[62][3];
    int aheadCount = 0;
    const int depthReach = dims == 3 ? reach : 0;
    for (int x = 0; x <= reach; ++x)
        for (int y = -reach; y <= reach; ++y)
            for (int z = -depthReach; z <= depthReach; ++z)
                if (x > 0 || y > 0 || (y == 0 && z > 0)) {
                    ahead[aheadCount][0] = x, ahead[aheadCount][1] = y, ahead[aheadCount][2] = z;
                    ++aheadCount;
                }

    for (int c = 0; c < cells; ++c) {
        if (cellIsGroup) {
            for (int k = start[c] + 1; k < start[c + 1]; ++k)
                groups.join(member[start[c]], member[k]);
        } else {
            link(c, c);
        }
        const std::int64_t at[3] = {cellKey[c] >> (2 * keyBits), (cellKey[c] >> keyBits) & (keyLimit - 1),
                                    cellKey[c] & (keyLimit - 1)};
        for (int o = 0; o < aheadCount; ++o) {
            const std::int64_t x = at[0] + ahead[o][0], y = at[1] + ahead[o][1], z = at[2] + ahead[o][2];
            if (y < 0 || z < 0 || x >= keyLimit || y >= keyLimit || z >= keyLimit)
                continue;
            const int n = table.find(keyOf(x, y, z));
            if (n < 0 || (cellIsGroup && groups.find(member[start[c]]) == groups.find(member[start[n]])))
                continue;
            link(c, n);
        }
    }
    int groupCount = 0;
    for (int i = 0; i < count; ++i)
        groupCount += groups.find(i) == i;
    return groupCount;
}

} // namespace

FlockMetrics measureFlock(const World& w)
{
    FlockMetrics m;
    const int live = std::clamp(w.population, 0, agentSlots);
    const bool stereo = w.stereoMode;
    const int dims = stereo ? 3 : 2;
    const double width = std::max(1, w.fieldWidth), height = std::max(1, w.fieldHeight);

    Place places[agentSlots];
    // Unit headings of the placed agents; (0, 0) at rest.
    double headingX[agentSlots], headingY[agentSlots];
    int placed = 0, withVelocity = 0, moving = 0;
    // Wide enough that no sum of double speeds overflows.
    long double speedSum = 0;
    double sumX = 0, sumY = 0;
    for (int i = 0; i < live; ++i) {
        const Agent& a = w.agents[i];
        // Doubles hold any speed worth averaging; one beyond them is as good as infinite.
        const double dx = double(a.dx), dy = double(a.dy), x = double(a.x), y = double(a.y), z = double(a.z);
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
            places[placed] = {{x, y, stereo ? z : 0}};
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

    double centre[3] = {0, 0, 0};
    for (int i = 0; i < placed; ++i)
        for (int d = 0; d < dims; ++d)
            centre[d] += places[i].at[d];
    for (int d = 0; d < dims; ++d)
        centre[d] /= placed;
    const Place middle{{centre[0], centre[1], centre[2]}};

    double gyration = 0, turning = 0;
    int turners = 0;
    for (int i = 0; i < placed; ++i) {
        gyration += squaredDistance(middle, places[i], dims);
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
    m.groups = countGroups(places, placed, dims, w.sightRadius);
    if (placed >= 2)
        m.nearestDistance = meanNearestDistance(places, placed, dims);
    return m;
}

MetricsSample sampleFlock(const World& w) { return {w.iteration, w.ruleIndex, w.population, measureFlock(w)}; }
