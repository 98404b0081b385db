#include "metrics/torus_measures.h"

#include "world/cell_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

// Both measures look through a grid of cells over the torus, rows and columns wrapping
// round, built by a counting sort: linear in the places for a spread-out flock.

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

double nearestImage(double e, double side)
{
    if (e > side / 2)
        return e - side;
    if (e < -side / 2)
        return e + side;
    return e;
}

/// Cells over the torus whose rows and columns wrap round.
struct TorusGrid {
    CellList list;
    int columns = 1, rows = 1;

    /// Cells at least `side` wide and high.
    TorusGrid(const double* x, const double* y, int count, double width, double height, double side)
    {
        const double origin[2] = {0, 0}, extent[2] = {width, height};
        shapeCells(list, 2, origin, extent, count, side);
        const double* axes[2] = {x, y};
        fillCells(list, axes, 1, count);
        columns = list.count[0];
        rows = list.count[1];
    }

    int column(int i) const { return list.cellOf[i] % columns; }
    int row(int i) const { return list.cellOf[i] / columns; }
    int cell(int column, int row) const
    {
        column %= columns;
        row %= rows;
        return list.cellAt(column < 0 ? column + columns : column, row < 0 ? row + rows : row);
    }
};

struct UnionFind {
    std::vector<int> parent;
    int groups;

    explicit UnionFind(int nodes) : parent(nodes), groups(nodes) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int i)
    {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(int a, int b)
    {
        a = find(a), b = find(b);
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b), --groups;
    }
};

} // namespace

TorusMeasures measureOnTorus(const double* x, const double* y, int count, double width, double height,
                             double radius)
{
    TorusMeasures m;
    if (count <= 0)
        return m;
    const auto squared = [&](int i, int j) {
        const double ex = nearestImage(x[j] - x[i], width), ey = nearestImage(y[j] - y[i], height);
        return ex * ex + ey * ey;
    };

    if (!(radius > 0)) {
        m.groups = count;
    } else {
        const TorusGrid grid(x, y, count, width, height, radius);
        const int reachAcross = std::min(grid.columns, 3), reachDown = std::min(grid.rows, 3);
        const double squaredRadius = radius * radius;
        UnionFind groups(count);
        for (int i = 0; i < count; ++i) {
            const int column = grid.column(i), row = grid.row(i);
            // Each neighbouring cell once, however few the cells a side.
            for (int r = 0; r < reachDown; ++r)
                for (int c = 0; c < reachAcross; ++c) {
                    const int cell = grid.cell(column + (reachAcross == 3 ? c - 1 : c - column),
                                               row + (reachDown == 3 ? r - 1 : r - row));
                    for (int k = grid.list.start[cell]; k < grid.list.start[cell + 1]; ++k) {
                        const int j = grid.list.members[k];
                        if (j > i && squared(i, j) < squaredRadius)
                            groups.join(i, j);
                    }
                }
        }
        m.groups = groups.groups;
    }

    if (count < 2)
        return m;
    // Cells about a place each; the search goes out ring by ring until nothing outside
    // the rings seen can be nearer, or every cell has been seen.
    const TorusGrid grid(x, y, count, width, height, std::sqrt(width * height / count));
    const double cellSide = std::min(grid.list.width(0), grid.list.width(1));
    const int lastRing = std::max(grid.columns, grid.rows) / 2 + 1;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const int column = grid.column(i), row = grid.row(i);
        double best = infinity;
        const auto look = [&](int c, int r) {
            const int cell = grid.cell(c, r);
            for (int k = grid.list.start[cell]; k < grid.list.start[cell + 1]; ++k)
                if (grid.list.members[k] != i)
                    best = std::min(best, squared(i, grid.list.members[k]));
        };
        for (int ring = 0; ring <= lastRing; ++ring) {
            for (int c = column - ring; c <= column + ring; ++c) {
                look(c, row - ring);
                if (ring > 0)
                    look(c, row + ring);
            }
            for (int r = row - ring + 1; r <= row + ring - 1; ++r) {
                look(column - ring, r);
                look(column + ring, r);
            }
            const double clear = ring * cellSide;
            if (best <= clear * clear)
                break;
        }
        sum += std::sqrt(best);
    }
    m.nearestDistance = sum / count;
    return m;
}
