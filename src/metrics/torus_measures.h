#pragma once

#include <optional>

/// The neighbour measures of places on a torus `width` x `height`, every distance by
/// the nearest image, as the textbook model's agents see each other.
struct TorusMeasures {
    /// Mean distance from each place to its nearest other one; empty below two places.
    std::optional<double> nearestDistance;
    /// Connected groups when places nearer each other than `radius` are linked.
    int groups = 0;
};

/// Places must lie in [0, width) x [0, height). Up to `threads` threads share the work;
/// the results are the same to the bit for any number.
TorusMeasures measureOnTorus(const double* x, const double* y, int count, double width, double height,
                             double radius, int threads = 1);
