#pragma once

#include <vector>

/// Places sorted into a grid of equal cells over a box of the plane (or of space, with
/// the depth as a third axis): the cells one after another in row order (within a
/// layer of depth, row by row, each row along x), and each cell's members side by
/// side, by increasing place number, as a counting sort leaves them. Every user of
/// cells sizes them by `shapeCells`, so that one rule decides how fine a grid may get.
struct CellList {
    /// Axes the cells cut: 2 (x, y) or 3 (x, y, depth).
    int dims = 2;
    /// Cells along x, y and depth; 1 along an axis not cut.
    int count[3] = {1, 1, 1};
    /// The box's low corner, and cells per unit of length along each axis (0 along an
    /// axis of no extent, whose places all fall into its one cell).
    double origin[3] = {0, 0, 0};
    double perUnit[3] = {0, 0, 0};
    /// Cell c holds members[start[c]] .. members[start[c + 1] - 1].
    std::vector<int> start;
    std::vector<int> members;
    /// Each place's cell.
    std::vector<int> cellOf;

    int cells() const { return count[0] * count[1] * count[2]; }
    /// A coordinate's cell along an axis; one outside the box (or NaN) goes to the
    /// nearer end (the first cell).
    int along(int axis, double v) const
    {
        const double t = (v - origin[axis]) * perUnit[axis];
        if (!(t >= 1))
            return 0;
        return t < count[axis] ? int(t) : count[axis] - 1;
    }
    int cellAt(int column, int row, int layer = 0) const { return (layer * count[1] + row) * count[0] + column; }
    /// Width of a cell along an axis: its extent over its cells.
    double width(int axis) const { return perUnit[axis] > 0 ? 1 / perUnit[axis] : 0; }
};

/// Most cells a grid over `places` places may have: a few a place for a big flock, so
/// that the grid never costs more than the places, and enough for a small flock to
/// keep cells about a sight radius wide over a wide field.
double cellLimit(int places);

/// Sizes `list` over the box at `origin` of `extent` along its `dims` axes: as many
/// cells along each axis as fit cells at least `width` wide, and, where that would make
/// more than cellLimit(places), fewer along every axis alike. Leaves the members empty.
void shapeCells(CellList& list, int dims, const double* origin, const double* extent, int places, double width);

/// Sorts places 0 .. places - 1 into the shaped cells by a counting sort. Place i's
/// coordinate along axis d is axes[d][i * stride].
void fillCells(CellList& list, const double* const* axes, int stride, int places);
