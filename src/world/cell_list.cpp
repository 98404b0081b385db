/*
 * Buckets places into a uniform grid by counting sort. `shapeCells` must run first: it settles the
 * cell counts and scales and empties the list. `fillCells` then reads that shape to find each
 * place's cell and packs the place numbers cell by cell, reusing the list's vectors.
 */
#include "world/cell_list.h"

#include <algorithm>
#include <cmath>

double cellLimit(int places) { return std::max(65536.0, 2.0 * places); }

void shapeCells(CellList& list, int dims, const double* origin, const double* extent, int places, double width)
{
    const double limit = cellLimit(places);
    list.dims = dims;
    double along[3] = {1, 1, 1};
    for (int d = 0; d < dims; ++d)
        along[d] = std::clamp(std::floor(extent[d] / width), 1.0, 1e15);
    const double cells = along[0] * along[1] * along[2];
    if (cells > limit) {
        // The root spreads the cut evenly: 1024 x 1024 cells against a limit of 65536 give ratio
        // 16, shrink 4 and 256 x 256.
        const double ratio = cells / limit, shrink = dims == 3 ? std::cbrt(ratio) : std::sqrt(ratio);
        for (int d = 0; d < dims; ++d)
            along[d] = std::max(1.0, std::floor(along[d] / shrink));
        // An axis held at one cell leaves the others to give up the rest.
        for (int d = 0; d < dims; ++d) {
            const double others = along[0] * along[1] * along[2] / along[d];
            if (others * along[d] > limit)
                along[d] = std::max(1.0, std::floor(limit / others));
        }
    }
    for (int d = 0; d < 3; ++d) {
        list.count[d] = int(along[d]);
        list.origin[d] = d < dims ? origin[d] : 0;
        list.perUnit[d] = d < dims && extent[d] > 0 && std::isfinite(extent[d]) ? along[d] / extent[d] : 0;
    }
    list.members.clear();
    list.cellOf.clear();
}

void fillCells(CellList& list, const double* const* axes, int stride, int places)
{
    const int cells = list.cells();
    list.start.assign(std::size_t(cells) + 1, 0);
    list.cellOf.resize(places);
    list.members.resize(places);
    for (int i = 0; i < places; ++i) {
        const std::size_t at = std::size_t(i) * stride;
        const int column = list.along(0, axes[0][at]), row = list.along(1, axes[1][at]);
        const int layer = list.dims == 3 ? list.along(2, axes[2][at]) : 0;
        const int cell = list.cellAt(column, row, layer);
        list.cellOf[i] = cell;
        // Counting one slot up makes the running sum below yield starts: cells of 2, 0 and 3
        // places give 0, 2, 0, 3, then 0, 2, 2, 5.
        ++list.start[cell + 1];
    }
    for (int c = 0; c < cells; ++c)
        list.start[c + 1] += list.start[c];
    // Each cell's next free slot, kept in the next cell's start until the pass is done.
    for (int i = 0; i < places; ++i)
        list.members[list.start[list.cellOf[i]]++] = i;
    // Placing has advanced each start to its cell's end (2, 2, 5, 5), which is the next cell's
    // start. Shifting from the top down reads each value before it is overwritten.
    for (int c = cells; c > 0; --c)
        list.start[c] = list.start[c - 1];
    list.start[0] = 0;
}
