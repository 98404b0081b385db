#pragma once

#include <cstdint>
#include <vector>

/// Where the live agents are, for the neighbour queries: a grid of square cells
/// over the field, one row of cells past each edge catching every agent out there,
/// however far. Each cell keeps its agents' places side by side (cache order), so a
/// query reads a few runs of memory and costs what the agents in its cells cost,
/// never the whole flock. Within a cell the agents stand in no order: a query that
/// sums puts the ones it takes back into index order first, the order its result
/// depends on.
struct NeighbourIndex {
    /// A step is running: agent positions and velocities change only through moves
    /// that keep the index current. Outside a step anything may change an agent, so
    /// the queries scan, and the first query of the next step builds the index anew.
    bool tracking = false;
    /// Built during this step.
    bool current = false;
    /// What it was built for: the population, and the cell width the queries asked
    /// for, which the grid widens where the field would need too many cells.
    int population = 0;
    double askedWidth = 0;
    double cellWidth = 0;
    double inverseWidth = 0;
    /// Cells across and down, both outer ones included.
    int columns = 0, rows = 0;
    /// An agent's place as doubles. NaN in x when a coordinate is not finite or lies
    /// beyond 2^40: only there does a double test with a margin not settle a pair, so
    /// such an agent is always tested exactly.
    struct Place {
        double at[3];
    };
    /// What a query needs of an agent once its place passed.
    struct Payload {
        double dx, dy;
        int agent;
        int cell;
    };
    /// The cells back to back in row order, each with room to grow: cell c holds
    /// entries cellStart[c] .. cellStart[c] + cellCount[c] - 1.
    std::vector<Place> places;
    std::vector<Payload> payloads;
    std::vector<int> cellStart;
    std::vector<int> cellCount;
    /// Each agent's entry; -1 for an agent with a NaN in x or y, which no query can match.
    std::vector<int> entryOf;
    /// Counts moves, so that a query repeated with nothing moved in between can
    /// give its last answer again (-1: nobody was near enough).
    unsigned moves = 0;
    int lastAgent = -1;
    unsigned lastMoves = 0;
    int lastNearest = -1;
    /// Working space of the queries, kept between them so that a query allocates nothing.
    std::vector<int> found;
    std::vector<double> square, exact;
    std::vector<Payload> taken;
    std::vector<std::uint64_t> marks;
    std::vector<int> takenAt;
};
