#pragma once

#include <vector>

/// Which flock the world steps: the program's own 22 rules, or the textbook model
/// of self-propelled particles that studies of the order–disorder transition use.
enum class FlockModel { flockwork, vicsek };

/// How the textbook model's noise enters: as a turn of the new heading, or as a random
/// vector added to the neighbours' sum before its direction is taken.
enum class NoiseKind { angular, vectorial };

/// The textbook model's own state: the agents as arrays of doubles, positions and unit
/// headings side by side, in the agents' index order. The agent table mirrors it after
/// every presented step, so that the measures and the files read the usual agents.
struct VicsekFlock {
    std::vector<double> x, y, headingX, headingY;
    /// What the arrays were taken from or last written to: the step and the population.
    /// A world whose counters differ (a reset, a population changed) is read anew.
    bool loaded = false;
    int iteration = 0;
    int population = 0;

    /// The cell list of the step, rebuilt each time, and the agents in cell order:
    /// places and headings copied beside their agent numbers, each cell's agents in
    /// index order, so that every sum runs in one order whatever the threads.
    int columns = 0, rows = 0;
    std::vector<int> cellOf, cellStart;
    std::vector<double> sortedX, sortedY, sortedHeadingX, sortedHeadingY;
    std::vector<int> sortedAgent;
    /// Each thread's count of agents per cell, and where its agents go in cell order.
    std::vector<std::vector<int>> threadCounts;
};
