#pragma once

#include <cstdint>
#include <vector>

/// Where the live agents are, for the neighbour queries: each axis is cut into
/// slabs, and each slab keeps a bitset of the agents inside it. The agents in a
/// box are then an AND of one bitset per axis, and reading the result bit by bit
/// visits them in index order, the order the queries' results depend on. Slabs
/// past both ends of the field catch every agent out there, however far.
struct NeighbourIndex {
    /// A step is running: agent positions change only through moves that keep the
    /// index current. Outside a step anything may move an agent, so the queries
    /// scan, and the first query of the next step brings the index up to date.
    bool tracking = false;
    bool built = false;
    /// Brought up to date during this step.
    bool current = false;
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
    /// An agent's coordinates as doubles, and whether all three are finite and
    /// within 2^40, where a double test with a margin decides all but borderline pairs.
    struct Rounded {
        double at[3];
        bool modest;
    };
    std::vector<Rounded> rounded;
    /// Counts moves, so that a query repeated with nothing moved in between can
    /// give its last answer again (-1: nobody was near enough).
    unsigned moves = 0;
    int lastAgent = -1;
    unsigned lastMoves = 0;
    int lastNearest = -1;
};
