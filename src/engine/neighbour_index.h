#pragma once

struct World;
struct Agent;
struct NeighbourIndex;

/// From here until endIndexedQueries the neighbour queries may use the index;
/// the step brackets its agent loop with these two.
void beginIndexedQueries(World& w);
void endIndexedQueries(World& w);

/// Keeps the index current after agent a changed its position or velocity.
void indexAgentMoved(World& w, const Agent& a);

/// Makes the index ready, with cells at least `cellWidth` wide. False when the
/// queries must scan instead: outside a step, or when the world asks for the scans.
bool prepareIndex(World& w, double cellWidth);

/// The cells that hold every agent within `halfWidth` of a place in the plane.
struct CellBox {
    int firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
    /// The box takes in every cell, so every indexed agent.
    bool everything = false;
};

/// The box round agent a's place; empty when a has a NaN in x or y.
CellBox cellBox(const NeighbourIndex& ix, const Agent& a, double halfWidth);

/// Visits the index's entry of every agent in the box's cells, cell by cell.
template <class Visit> void forEachEntry(const NeighbourIndex& ix, const CellBox& box, Visit visit);

#include "world/neighbour_index.h"

template <class Visit> void forEachEntry(const NeighbourIndex& ix, const CellBox& box, Visit visit)
{
    for (int row = box.firstRow; row <= box.lastRow; ++row) {
        const int first = row * ix.columns;
        for (int cell = first + box.firstColumn; cell <= first + box.lastColumn; ++cell) {
            const int begin = ix.cellStart[cell], end = begin + ix.cellCount[cell];
            for (int e = begin; e < end; ++e)
                visit(e);
        }
    }
}
