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
// grid of cells a little smaller than the sight radius finds the groups with few
// distance tests: every agent of a cell is linked to every other one of it.

namespace {

struct Place {
    double at[3];
};

/// Agents a 3-D cell may hold and still all lie nearer each other than the cell
/// size times this: below the square root of three, with room for rounding.
constexpr double cellShrink = 1.8;
constexpr int keyBits = 21;
constexpr std::int64_t keyLimit = std::int64_t(1) << keyBits;

bool within(long double v, long double low, long double high) { return v >= low && v <= high; }

double squaredDistance(const Place& a, const Place& b, int dims)
{
    double sum = 0;
    for (int d = 0; d < dims; ++d) {
        const double e = b.at[d] - a.at[d];
        sum += e * e;
    }
    return sum;
}

/// Mean distance to the nearest other place. Sorted along the axis where the places
/// spread widest, each one's search stops where that axis alone is farther than the
/// nearest found so far: near agents stand near in the order, crowded or not.
double meanNearestDistance(Place* places, int count, int dims)
{
    double low[2] = {places[0].at[0], places[0].at[1]}, high[2] = {low[0], low[1]};
    for (int i = 1; i < count; ++i) {
        for (int d = 0; d < 2; ++d) {
            low[d] = std::min(low[d], places[i].at[d]);
            high[d] = std::max(high[d], places[i].at[d]);
        }
    }
    const int axis = high[1] - low[1] > high[0] - low[0] ? 1 : 0;
    std::sort(places, places + count, [axis](const Place& a, const Place& b) { return a.at[axis] < b.at[axis]; });
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        const Place& self = places[k];
        double best = std::numeric_limits<double>::infinity();
        for (int j = k + 1; j < count; ++j) {
            const double gap = places[j].at[axis] - self.at[axis];
            if (gap * gap >= best)
                break;
            best = std::min(best, squaredDistance(self, places[j], dims));
        }
        for (int j = k - 1; j >= 0; --j) {
            const double gap = self.at[axis] - places[j].at[axis];
            if (gap * gap >= best)
                break;
            best = std::min(best, squaredDistance(self, places[j], dims));
        }
        sum += std::sqrt(best);
    }
    return sum / count;
}

struct Groups {
    int parent[agentSlots];

    int find(int i)
    {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    bool join(int a, int b)
    {
        a = find(a), b = find(b);
        if (a == b)
            return false;
        parent[std::max(a, b)] = std::min(a, b);
        return true;
    }
};

std::int64_t keyOf(const std::int64_t* cell) { return (cell[0] << (2 * keyBits)) | (cell[1] << keyBits) | cell[2]; }

/// Connected groups of places, linked below `radius`. The places go into cubes
/// (squares in the plane) of side radius / cellShrink, so the agents of one cell
/// form one group at once, and links can only reach cells at most `reach` away.
/// The cells are visited in key order, and for each the cells ahead of it are
/// found by one cursor per column of the neighbourhood: the whole search is linear.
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
    // Tiny radii over a wide flock would need more cells than a key can count; wider
    // cells are then tested pair by pair.
    double side = radius / cellShrink;
    for (int d = 0; d < dims; ++d)
        side = std::max(side, (high[d] - low[d]) / double(keyLimit - 2));
    const bool cellIsGroup = side * cellShrink <= radius;
    const int reach = int(std::ceil(radius / side));
    const double squaredRadius = radius * radius;

    std::pair<std::int64_t, int> keyed[agentSlots];
    for (int i = 0; i < count; ++i) {
        std::int64_t cell[3] = {0, 0, 0};
        for (int d = 0; d < dims; ++d)
            cell[d] = std::clamp(std::int64_t((places[i].at[d] - low[d]) / side), std::int64_t(0), keyLimit - 1);
        keyed[i] = {keyOf(cell), i};
    }
    std::sort(keyed, keyed + count);

    int cellStart[agentSlots + 1];
    std::int64_t cellKey[agentSlots];
    int cells = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || keyed[i].first != keyed[i - 1].first) {
            cellStart[cells] = i;
            cellKey[cells++] = keyed[i].first;
        }
    }
    cellStart[cells] = count;

    Groups g;
    for (int i = 0; i < count; ++i)
        g.parent[i] = i;
    const auto agentAt = [&](int k) { return keyed[k].second; };
    // Links the agents of two cells (or of one, each pair once).
    const auto link = [&](int from, int to) {
        for (int a = cellStart[from]; a < cellStart[from + 1]; ++a) {
            for (int b = from == to ? a + 1 : cellStart[to]; b < cellStart[to + 1]; ++b) {
                if (g.find(agentAt(a)) == g.find(agentAt(b)))
                    continue;
                if (squaredDistance(places[agentAt(a)], places[agentAt(b)], dims) < squaredRadius) {
                    g.join(agentAt(a), agentAt(b));
                    // Each cell is one group already: one link joins them all.
                    if (cellIsGroup)
                        return;
                }
            }
        }
    };

    // The columns of the neighbourhood: offsets on every axis but the last, which the
    // key orders innermost, so that each column's cells lie in one run of keys.
    const int rangeAxis = dims - 1;
    struct Column {
        std::int64_t offset[2];
        int cursor;
    };
    Column columns[64];
    int columnCount = 0;
    for (int dx = 0; dx <= reach; ++dx) {
        for (int dy = rangeAxis == 2 ? -reach : 0; dy <= (rangeAxis == 2 ? reach : 0); ++dy) {
            if (dx == 0 && dy < 0)
                continue;
            if (columnCount < 64)
                columns[columnCount++] = {{dx, dy}, 0};
        }
    }

    for (int c = 0; c < cells; ++c) {
        if (cellIsGroup) {
            for (int k = cellStart[c] + 1; k < cellStart[c + 1]; ++k)
                g.join(agentAt(cellStart[c]), agentAt(k));
        } else {
            link(c, c);
        }
        std::int64_t cell[3] = {cellKey[c] >> (2 * keyBits), (cellKey[c] >> keyBits) & (keyLimit - 1),
                                cellKey[c] & (keyLimit - 1)};
        for (int o = 0; o < columnCount; ++o) {
            Column& col = columns[o];
            std::int64_t from[3] = {cell[0], cell[1], cell[2]};
            bool outside = false;
            for (int d = 0; d < rangeAxis; ++d) {
                from[d] += col.offset[d];
                outside = outside || from[d] < 0 || from[d] >= keyLimit;
            }
            if (outside)
                continue;
            const bool ownColumn = col.offset[0] == 0 && col.offset[1] == 0;
            std::int64_t to[3] = {from[0], from[1], from[2]};
            from[rangeAxis] = ownColumn ? cell[rangeAxis] + 1 : std::max<std::int64_t>(0, cell[rangeAxis] - reach);
            to[rangeAxis] = std::min(keyLimit - 1, cell[rangeAxis] + reach);
            const std::int64_t fromKey = keyOf(from), toKey = keyOf(to);
            while (col.cursor < cells && cellKey[col.cursor] < fromKey)
                ++col.cursor;
            for (int n = col.cursor; n < cells && cellKey[n] <= toKey; ++n) {
                if (cellIsGroup && g.find(agentAt(cellStart[c])) == g.find(agentAt(cellStart[n])))
                    continue;
                link(c, n);
            }
        }
    }
    int groups = 0;
    for (int i = 0; i < count; ++i)
        groups += g.find(i) == i;
    return groups;
}

} // namespace

FlockMetrics measureFlock(const World& w)
{
    FlockMetrics m;
    const int live = std::clamp(w.population, 0, agentSlots);
    const bool stereo = w.stereoMode;
    const int dims = stereo ? 3 : 2;
    const long double width = std::max(1, w.fieldWidth), height = std::max(1, w.fieldHeight);

    Place places[agentSlots];
    // Unit headings of the placed agents; (0, 0) at rest.
    double headingX[agentSlots], headingY[agentSlots];
    int placed = 0, withVelocity = 0, moving = 0;
    long double speedSum = 0;
    double sumX = 0, sumY = 0;
    for (int i = 0; i < live; ++i) {
        const Agent& a = w.agents[i];
        const long double speed = speedOf(a);
        double ux = 0, uy = 0;
        if (std::isfinite(double(speed))) {
            ++withVelocity;
            speedSum += speed;
            if (speed > 0) {
                ux = double(a.dx / speed);
                uy = double(a.dy / speed);
                sumX += ux;
                sumY += uy;
                ++moving;
            }
        }
        if (within(a.x, -width, 2 * width) && within(a.y, -height, 2 * height) &&
            (!stereo || within(a.z, -height, 2 * height))) {
            places[placed] = {{double(a.x), double(a.y), stereo ? double(a.z) : 0}};
            headingX[placed] = ux;
            headingY[placed] = uy;
            ++placed;
        }
    }
    if (withVelocity > 0)
        m.meanSpeed = double(speedSum / withVelocity);
    if (moving > 0)
        m.polarisation = std::hypot(sumX, sumY) / moving;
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
        const double r = std::hypot(rx, ry);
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
