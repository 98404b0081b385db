#pragma once

#include <optional>

struct World;

/// How ordered the flock is at one moment. A measure that nothing defines (no agent
/// moving, fewer than two placed) is empty rather than a NaN.
///
/// Headings and speeds are planar, as the program's own are. Distances (nearest
/// neighbour, spread) are in the plane, or in 3-D while the stereo mode gives the
/// agents a depth that moves; groups link agents that see each other, by the sight
/// cube, hidden depth included. Under the textbook model the field is a torus: sight
/// is round and distances go by the nearest image, and spread and milling, which need
/// a centre, are empty.
struct FlockMetrics {
    /// Length of the mean unit heading of the moving agents: 1 when all fly the same way.
    std::optional<double> polarisation;
    /// Magnitude of the mean of (unit vector from the centre) x (unit heading), z part:
    /// 1 for a perfect mill round the flock's centre.
    std::optional<double> milling;
    /// Mean planar speed, agents at rest included.
    std::optional<double> meanSpeed;
    /// Mean Euclidean distance from each placed agent to its nearest other one.
    std::optional<double> nearestDistance;
    /// Radius of gyration about the centre of the placed agents.
    std::optional<double> spread;
    /// Connected groups when agents in each other's sight are linked: nearer than
    /// `sightRadius` along x, along y and along the depth (the textbook model: nearer
    /// than it in the plane).
    int groups = 0;
};

/// The measures over the live agents. An agent whose velocity is not finite is left
/// out of the heading and speed measures; one whose position is not finite, or
/// lies farther than one field size outside the field (where the infinite space
/// lets agents drift), is not placed: it takes no part in the centre, the milling,
/// the distances, the groups or the spread. Reads the world only.
FlockMetrics measureFlock(const World& w);

/// One measured step: what the history and the CSV rows hold.
struct MetricsSample {
    int iteration = 0;
    /// `ruleIndex`: the rule's number as the panel lists it.
    int rule = 0;
    int population = 0;
    FlockMetrics measures;
};

/// The measures with the counters they belong to.
MetricsSample sampleFlock(const World& w);
