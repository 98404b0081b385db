#pragma once

#include "world/huge_pages.h"

#include <cstdint>
#include <vector>

/// An agent's place and velocity as doubles, what a query tests and sums once its
/// candidates are known, and whose they are. NaN in x when a coordinate is not finite
/// or lies beyond 2^40: only there does a double test with a margin not settle a pair,
/// so such an agent is always tested exactly.
struct IndexedAgent {
    double at[3];
    double dx, dy;
    int agent;
};

/// The index of a small flock: each axis is cut into slabs, and each slab keeps a
/// bitset of the agents inside it. The agents in a box are then an AND of one bitset
/// per axis, and reading the result bit by bit visits them in index order, the order
/// the queries' results depend on. Slabs past both ends of the field catch every
/// agent out there, however far. It costs a pass over a bitset of the whole flock per
/// query, which is less than any grid's bookkeeping while the flock is small.
struct SlabBitsets {
    bool built = false;
    /// What it was built for.
    int population = 0;
    int fieldWidth = 0, fieldHeight = 0;
    /// 64-bit words per bitset.
    int words = 0;
    double slabWidth = 0;
    double inverseWidth = 0;
    /// Axes built: x and y, or x, y and z.
    int axes = 0;
    /// Slabs per axis (x, y, z), both outer ones included.
    int slabCount[3] = {0, 0, 0};
    std::vector<std::uint64_t> slabs[3];
    /// Window s holds the agents of slabs s - windowReach .. s + windowReach, kept
    /// up as agents move: the commonest box is then one bitset per axis.
    int windowReach = 0;
    std::vector<std::uint64_t> windows[3];
    /// Each agent's slab per axis; -1 for a NaN coordinate, which no query can match.
    std::vector<int> slabOf[3];
    /// Each agent as the queries read it, by agent index.
    std::vector<IndexedAgent> agents;
};

/// The index of a big flock: a grid of square cells over the field, one row of cells
/// past each edge catching every agent out there, however far. Each cell keeps its
/// agents side by side (cache order), so a query reads a few runs of memory and costs
/// what the agents in its cells cost, never the whole flock. Within a cell the agents
/// stand in no order: a query that sums puts the ones it takes back into index order
/// first.
struct CellGrid {
    /// Built at all, and what for: the population, the field, and the cell width
    /// the queries asked for, which the grid widens where the field would need too
    /// many cells.
    bool built = false;
    int population = 0;
    int fieldWidth = 0, fieldHeight = 0;
    double askedWidth = 0;
    double cellWidth = 0;
    double inverseWidth = 0;
    /// Cells across and down, both outer ones included.
    int columns = 0, rows = 0;
    /// The cells back to back in row order, each with room to grow: cell c holds
    /// entries cells[c].start .. cells[c].start + cells[c].count - 1, and its room
    /// ends where cell c + 1 starts (one more cell marks the end of the last).
    struct Cell {
        int start, count;
    };
    /// What a query reads of a candidate, in two thirds of the memory of its doubles:
    /// its place as floats, which settle all but the pairs near an edge of sight or a
    /// whole distance, and its velocity. NaN in x when a coordinate lies beyond
    /// floatLimit or is not finite.
    struct Entry {
        float at[3];
        int agent;
        double dx, dy;
    };
    HugePageVector<Entry> entries;
    /// A power of two past the field on every side, and a margin twice what a
    /// distance or an axis's difference taken from floats within it may be off by.
    double floatLimit = 0, floatMargin = 0;
    /// Each agent's doubles as the grid last took them, by agent index: checking the
    /// kept grid then reads them in order.
    HugePageVector<IndexedAgent> doubles;
    HugePageVector<Cell> cells;
    /// Each agent's entry and cell; -1 for an agent with a NaN in x or y, which no
    /// query can match.
    HugePageVector<int> entryOf, cellOf;
};

/// Rule 1 asks again for the same agent's nearest with nothing moved in
/// between: the last answer, and the count of moves it was given at.
struct NearestMemo {
    unsigned moves = 0;
    int agent = -1;
    unsigned atMoves = 0;
    /// -1: nobody was near enough.
    int nearest = -1;
    /// The distance to that nearest agent.
    double distance = 0;
    /// Each agent's nearest when last asked, or -1: mostly still its nearest, whose
    /// place a query will read. Only a big flock's queries keep it.
    std::vector<int> lastFound;
};

/// Working space of the queries, kept between them so that a query allocates nothing.
struct QueryScratch {
    /// The nearest-neighbour search's box: its agents, the squares of their double
    /// distances and their exact distances once known.
    std::vector<int> boxAgents;
    std::vector<double> square, exact;
    /// Bitsets of the small flock's boxes: this box and the one before it.
    std::vector<std::uint64_t> bits, seen, range;
    /// The neighbours a sum takes from the cells: their agents and velocities as
    /// found, the velocities again in index order, and what puts them in that order.
    std::vector<int> takenAgents;
    std::vector<double> takenDx, takenDy, orderedDx, orderedDy;
    std::vector<std::uint64_t> marks, sortKeys;
    std::vector<int> takenAt;
};

/// Where the live agents are, for the neighbour queries.
struct NeighbourIndex {
    /// A step is running: agent positions and velocities change only through moves
    /// that keep the index current. Outside a step anything may change an agent, so
    /// the queries scan, and the first query of the next step brings the index up to date.
    bool inStep = false;
    /// Brought up to date during this step.
    bool current = false;
    /// Flocks up to this size take the slab bitsets, bigger ones the grid. Both give
    /// the same answers; the tests set it to reach either one.
    int bitsetLimit = 4096;
    bool usesBitsets = false;
    SlabBitsets bitsets;
    CellGrid grid;
    NearestMemo nearestMemo;
    QueryScratch scratch;
};
