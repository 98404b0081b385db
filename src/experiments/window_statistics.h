#pragma once

#include <cstddef>
#include <optional>
#include <vector>

/// What the summary says of a measure's values over its window.
struct WindowStatistics {
    double mean = 0, min = 0, max = 0;
    /// The sample's standard deviation; none for fewer than two values.
    std::optional<double> sd;
};

/// Mean, standard deviation, least and greatest of `values`, which must not be empty.
WindowStatistics windowStatistics(const std::vector<double>& values);

/// The order parameter's susceptibility, P (<φ²> − <φ>²), over the values φ: how much the
/// order of a flock of P agents fluctuates. None without values.
std::optional<double> susceptibility(const std::vector<double>& phi, double population);

/// Binder's fourth-order cumulant, 1 − <φ⁴> / (3 <φ²>²): 2/3 in an ordered flock, 1/3 in
/// a disordered one whose headings lie in a plane (4/9 in space). None without values or
/// when every φ is 0.
std::optional<double> binderCumulant(const std::vector<double>& phi);
