#include "metrics/torus_measures.h"

#include "engine/worker_threads.h"
#include "world/cell_list.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

// Both measures look through a grid of cells over the torus, rows and columns wrapping
// round, built by a counting sort: linear in the places for a spread-out flock. Each grid
// keeps a copy of the places in its cells' order, so that a cell's neighbourhood is read
// from a few runs of memory rather than from places scattered over the whole flock.
// Threads share the cells out; what they find does not depend on how: each place's
// nearest distance is a least value, summed afterwards in the places' order, and a
// group count is a count.

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
/// Fewer places than this a thread are not worth waking one for.
constexpr int placesPerPart = 4096;

// One correction is enough because two coordinates in [0, side) differ by less than `side`: on a
// side of 100, from 5 to 95 is 90, which becomes -10.
double nearestImage(double e, double side)
{
    if (e > side / 2)
        return e - side;
    if (e < -side / 2)
        return e + side;
    return e;
}

/// Cells over the torus whose rows and columns wrap round, with the places copied into
/// the cells' order.
struct TorusGrid {
    CellList list;
    int columns = 1, rows = 1;
    std::vector<double> x, y;

    /// Cells at least `side` wide and high.
    TorusGrid(const double* placeX, const double* placeY, int count, double width, double height, double side)
    {
        const double origin[2] = {0, 0}, extent[2] = {width, height};
        shapeCells(list, 2, origin, extent, count, side);
        const double* axes[2] = {placeX, placeY};
        fillCells(list, axes, 1, count);
        columns = list.count[0];
        rows = list.count[1];
        x.resize(count);
        y.resize(count);
        for (int k = 0; k < count; ++k)
            x[k] = placeX[list.members[k]], y[k] = placeY[list.members[k]];
    }

    int column(int cell) const { return cell % columns; }
    int row(int cell) const { return cell / columns; }
    int cell(int column, int row) const { return list.cellAt(wrap(column, columns), wrap(row, rows)); }
    /// Into [0, n); most calls are already there or one lap off, and a division costs
    /// more than the rest of a look into a cell.
    static int wrap(int v, int n)
    {
        if (v >= 0 && v < n)
            return v;
        if (v >= n && v < 2 * n)
            return v - n;
        if (v < 0 && v >= -n)
            return v + n;
        v %= n;
        return v < 0 ? v + n : v;
    }
    /// Cells [first, end) of part `part` of `parts`, split where the places, not the
    /// cells, divide evenly, however the flock crowds.
    void partCells(int part, int parts, int& first, int& end) const
    {
        const int places = int(x.size());
        const auto at = [&](int p) {
            const int slot = int((long long)places * p / parts);
            return int(std::lower_bound(list.start.begin(), list.start.end() - 1, slot) - list.start.begin());
        };
        first = at(part);
        end = part + 1 == parts ? list.cells() : at(part + 1);
    }
};

/// Groups that threads may join at once: each root points at itself, and a join points
/// the greater of two roots at the lesser, so that a node's parent only ever decreases
/// and no cycle can form, whatever the order the joins come in.
struct SharedUnionFind {
    std::vector<std::atomic<int>> parent;

    explicit SharedUnionFind(int nodes) : parent(nodes)
    {
        for (int i = 0; i < nodes; ++i)
            parent[i].store(i, std::memory_order_relaxed);
    }
    int find(int i)
    {
        for (;;) {
            const int p = parent[i].load(std::memory_order_relaxed);
            if (p == i)
                return i;
            const int q = parent[p].load(std::memory_order_relaxed);
            // Halving the path: q is an ancestor of i, whatever another thread does.
            if (q != p)
                parent[i].store(q, std::memory_order_relaxed);
            i = q;
        }
    }
    void join(int a, int b)
    {
        for (;;) {
            a = find(a), b = find(b);
            if (a == b)
                return;
            if (a < b)
                std::swap(a, b);
            int expected = a;
            // Fails only where another thread has just linked a under some root.
            if (parent[a].compare_exchange_weak(expected, b, std::memory_order_relaxed))
                return;
        }
    }
    int roots() const
    {
        int n = 0;
        for (std::size_t i = 0; i < parent.size(); ++i)
            n += parent[i].load(std::memory_order_relaxed) == int(i);
        return n;
    }
};

} // namespace

TorusMeasures measureOnTorus(const double* x, const double* y, int count, double width, double height,
                             double radius, int threads)
{
    TorusMeasures m;
    if (count <= 0)
        return m;
    const int parts = std::clamp(std::min(threads, count / placesPerPart), 1, 256);

    if (!(radius > 0)) {
        m.groups = count;
    } else {
        const TorusGrid grid(x, y, count, width, height, radius);
        const int reachAcross = std::min(grid.columns, 3), reachDown = std::min(grid.rows, 3);
        const double squaredRadius = radius * radius;
        const int* start = grid.list.start.data();
        const double* gx = grid.x.data();
        const double* gy = grid.y.data();
        // The places in cell order are the nodes; each pair in reach is tested once,
        // from its earlier slot.
        SharedUnionFind groups(count);
        runParts(parts, [&](int part) {
            int first, end;
            grid.partCells(part, parts, first, end);
            std::vector<int> seen;
            for (int c = first; c < end; ++c) {
                if (start[c] == start[c + 1])
                    continue;
                const int column = grid.column(c), row = grid.row(c);
                // Each neighbouring cell once, however few the cells a side.
                int neighbours[9], n = 0;
                for (int r = 0; r < reachDown; ++r)
                    for (int across = 0; across < reachAcross; ++across)
                        neighbours[n++] = grid.cell(column + (reachAcross == 3 ? across - 1 : across - column),
                                                    row + (reachDown == 3 ? r - 1 : r - row));
                int candidates = 0;
                for (int i = 0; i < n; ++i)
                    candidates += start[neighbours[i] + 1] - start[neighbours[i]];
                seen.resize(std::max(seen.size(), std::size_t(candidates)));
                for (int k = start[c]; k < start[c + 1]; ++k) {
                    const double xk = gx[k], yk = gy[k];
                    // The places in sight first, in a loop without branches: whether a
                    // place is in sight is a coin toss that the processor would guess
                    // wrong half the time.
                    int found = 0;
                    for (int i = 0; i < n; ++i) {
                        for (int j = std::max(k + 1, start[neighbours[i]]); j < start[neighbours[i] + 1]; ++j) {
                            const double ex = nearestImage(gx[j] - xk, width), ey = nearestImage(gy[j] - yk, height);
                            seen[found] = j;
                            found += ex * ex + ey * ey < squaredRadius;
                        }
                    }
                    // Most of a place's links join it to a group it is already in: its
                    // root at hand makes those one look-up, not two.
                    int root = groups.find(k);
                    for (int hit = 0; hit < found; ++hit) {
                        const int j = seen[hit];
                        if (groups.find(j) != root) {
                            groups.join(root, j);
                            root = groups.find(k);
                        }
                    }
                }
            }
        });
        m.groups = groups.roots();
    }

    if (count < 2)
        return m;
    // Cells about a place each; the search goes out ring by ring until nothing outside
    // the rings seen can be nearer, or every cell has been seen.
    const TorusGrid grid(x, y, count, width, height, std::sqrt(width * height / count));
    const double cellSide = std::min(grid.list.width(0), grid.list.width(1));
    const int lastRing = std::max(grid.columns, grid.rows) / 2 + 1;
    const int* start = grid.list.start.data();
    const int* members = grid.list.members.data();
    const double* gx = grid.x.data();
    const double* gy = grid.y.data();
    // By place, in the places' order, for the sum.
    std::vector<double> nearest(count);
    runParts(parts, [&](int part) {
        int first, end;
        grid.partCells(part, parts, first, end);
        for (int c = first; c < end; ++c) {
            const int column = grid.column(c), row = grid.row(c);
            for (int k = start[c]; k < start[c + 1]; ++k) {
                const double xk = gx[k], yk = gy[k];
                double best = infinity;
                // Slots first .. end - 1, which may span several cells of a row.
                const auto scan = [&](int from, int to) {
                    for (int j = from; j < to; ++j) {
                        const double ex = nearestImage(gx[j] - xk, width), ey = nearestImage(gy[j] - yk, height);
                        best = std::min(best, j != k ? ex * ex + ey * ey : infinity);
                    }
                };
                const auto look = [&](int across, int down) {
                    const int cell = grid.cell(across, down);
                    scan(start[cell], start[cell + 1]);
                };
                // Cells firstColumn .. lastColumn of a row: one run of slots unless it
                // wraps round.
                const auto lookAlong = [&](int firstColumn, int lastColumn, int down) {
                    if (firstColumn < 0 || lastColumn >= grid.columns) {
                        for (int across = firstColumn; across <= lastColumn; ++across)
                            look(across, down);
                        return;
                    }
                    const int r = TorusGrid::wrap(down, grid.rows);
                    scan(start[grid.list.cellAt(firstColumn, r)], start[grid.list.cellAt(lastColumn, r) + 1]);
                };
                // The own cell with the first ring round it: the own cell alone can
                // clear nothing, unless it holds another place at the same spot, and
                // then nothing can come nearer.
                for (int down = row - 1; down <= row + 1; ++down)
                    lookAlong(column - 1, column + 1, down);
                for (int ring = 2; ring <= lastRing && best > cellSide * cellSide; ++ring) {
                    lookAlong(column - ring, column + ring, row - ring);
                    lookAlong(column - ring, column + ring, row + ring);
                    for (int down = row - ring + 1; down <= row + ring - 1; ++down) {
                        look(column - ring, down);
                        look(column + ring, down);
                    }
                    const double clear = ring * cellSide;
                    if (best <= clear * clear)
                        break;
                }
                nearest[members[k]] = std::sqrt(best);
            }
        }
    });
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += nearest[i];
    m.nearestDistance = sum / count;
    return m;
}
