#pragma once

#include "world/cell_list.h"

#include <vector>

/// Which flock the world steps: the program's own 22 rules, or the textbook model
/// of self-propelled particles that studies of the order–disorder transition use.
enum class FlockModel { flockwork, vicsek };

/// How the textbook model's noise enters: as a turn of the new heading, or as a random
/// vector added to the neighbours' sum before its direction is taken.
enum class NoiseKind { angular, vectorial };

/// The textbook model's own state: the agents as arrays of doubles, positions and unit
/// headings side by side with the agents' numbers, kept in the order of the last step's
/// cell list (by cell, and by agent number within a cell), so that a step reads and
/// writes memory in runs. The order depends on the places alone, never on the threads.
/// The agent table mirrors it after every step, so that the measures and the files read
/// the usual agents.
struct VicsekFlock {
    std::vector<double> x, y, headingX, headingY;
    std::vector<int> agent;
    /// What the arrays were taken from or last written to: the step and the population.
    /// A world whose counters differ (a reset, a population changed) is read anew.
    bool loaded = false;
    int iteration = 0;
    int population = 0;

    /// The step's cell list, rebuilt each step, and the agents copied into its order
    /// (its members are not kept: the copies stand in their place).
    CellList cells;
    std::vector<double> sortedX, sortedY, sortedHeadingX, sortedHeadingY;
    std::vector<int> sortedAgent;
    /// Each thread's count of agents per cell, and where its agents go in cell order.
    std::vector<std::vector<int>> threadCounts;
};
