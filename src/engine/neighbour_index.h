#pragma once

#include <cstdint>

struct World;
struct Agent;
struct CellGrid;

/// From here until endIndexedQueries the neighbour queries may use the index;
/// the step brackets its agent loop with these two.
void beginIndexedQueries(World& w);
void endIndexedQueries(World& w);

/// Keeps the index current after agent a changed its position or velocity.
void indexAgentMoved(World& w, const Agent& a);

/// What a query asks of the index: slabs of the small flock's bitsets about
/// `slabWidth` wide on the first `axes` axes, whose windows answer boxes of
/// `windowHalfWidth` at once; cells of the big flock's grid at least `cellWidth` wide.
struct IndexShape {
    double slabWidth;
    double windowHalfWidth;
    int axes;
    double cellWidth;
};

/// Which index a query reads.
enum class IndexKind { scans, bitsets, grid };

/// Makes the index ready for queries of this shape. Scans outside a step, or when
/// the world asks for them.
IndexKind prepareIndex(World& w, const IndexShape& shape);

// ---- The small flock's bitsets ----

/// The agents other than i that may lie within `halfWidth` of agent i on each of
/// the first `axes` axes (x and y, or x, y and z), as a bitset in out (the index's
/// words long); every agent that does lie within it is included. True when the box
/// reached every slab, so that out holds every agent without a NaN on those axes.
/// An agent i with a NaN coordinate on those axes gets an empty set.
bool boxCandidates(World& w, int i, double halfWidth, int axes, std::uint64_t* out);

template <class Visit> void forEachBit(const std::uint64_t* bits, int words, Visit visit)
{
    for (int k = 0; k < words; ++k) {
        for (std::uint64_t b = bits[k]; b; b &= b - 1)
            visit(k * 64 + __builtin_ctzll(b));
    }
}

// ---- The big flock's grid ----

/// The width of the square cells of a grid over a field of this size, one row and
/// column of them past each edge, for a flock of `population` and queries that ask
/// for cells at least `askedWidth` wide: that width, widened where the field would
/// need more cells than every cell list may have for a flock of that size.
double gridCellWidth(int fieldWidth, int fieldHeight, int population, double askedWidth);

/// The cells that hold every agent within `halfWidth` of a place in the plane.
struct CellBox {
    int firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
    /// The box takes in every cell, so every indexed agent.
    bool everything = false;
};

/// The box round agent a's place; empty when a has a NaN in x or y.
CellBox cellBox(const CellGrid& grid, const Agent& a, double halfWidth);
/// The same round the place (x, y), agent a's as doubles.
CellBox cellBox(const CellGrid& grid, double x, double y, double halfWidth);

/// Fetches the cells next to agent j's own toward the caches for a query that will
/// come soon: their bounds only, or their entries, whose bounds must be at hand.
void prefetchCells(const CellGrid& grid, int j, bool entries);

/// Visits the grid's entry of every agent in the box's cells, cell by cell.
template <class Visit> void forEachEntry(const CellGrid& grid, const CellBox& box, Visit visit);

#include "world/neighbour_index.h"

template <class Visit> void forEachEntry(const CellGrid& grid, const CellBox& box, Visit visit)
{
    for (int row = box.firstRow; row <= box.lastRow; ++row) {
        const int first = row * grid.columns;
        for (int cell = first + box.firstColumn; cell <= first + box.lastColumn; ++cell) {
            const int begin = grid.cells[cell].start, end = begin + grid.cells[cell].count;
            for (int e = begin; e < end; ++e)
                visit(e);
        }
    }
}
