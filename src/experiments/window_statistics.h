#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

/// The mean of `values`, which must not be empty.
double mean(const std::vector<double>& values);

/// The mean of independent values and its standard error, sd / √n with the sample's
/// standard deviation; no error for fewer than two values, nothing without values.
struct MeanAndError {
    std::optional<double> mean, error;
    std::size_t count = 0;
};
MeanAndError meanAndError(const std::vector<double>& values);

/// The integrated autocorrelation time of a series of equally spaced values, in rows:
/// τ = 1/2 + Σ_{t=1..M} ρ(t), the window M the first with M ≥ 5 τ(M). None for fewer
/// than four values or when they do not vary.
struct AutocorrelationTime {
    double tau = 0.5;
    /// Whether such an M was found within half the series; if not, τ is that of M = n/2,
    /// a lower bound, and the series is too short for its correlations.
    bool windowFound = false;
};
std::optional<AutocorrelationTime> integratedAutocorrelationTime(const std::vector<double>& series);

/// Whether a series has settled: Sokal's window was found, and the means of its first and
/// second halves differ by no more than `settlingErrors` times the error of their
/// difference, each half's error being √(2τ s² / n) with its own variance s² and the whole
/// series' τ. None for fewer than four values.
constexpr double settlingErrors = 3;
std::optional<bool> settled(const std::vector<double>& series, const std::optional<AutocorrelationTime>& tau);

/// What the summary takes of one run: time averages over its window.
struct RunAverages {
    /// Rows in the window.
    std::size_t rows = 0;
    /// Each measure's average over the rows that define it; none where no row does.
    std::vector<std::optional<double>> measures;
    /// <φ²> and <φ⁴> of the polarisation φ; none without rows.
    std::optional<double> phi2, phi4;
    /// P (<φ²> − <φ>²), for a run of P agents; none for fewer than two rows.
    std::optional<double> susceptibility;
    /// The polarisation's integrated autocorrelation time in steps, and the effective
    /// number of independent rows, rows / (2 max(τ, 1/2)) with τ in rows.
    std::optional<double> tau, effectiveSamples;
    std::optional<bool> settled;
};

/// The averages of a run's window, given each measure's values in row order (the
/// polarisation first), the run's population and the steps from one row to the next.
RunAverages runAverages(const std::vector<std::vector<double>>& window, double population, double stepsPerRow);

/// Binder's fourth-order cumulant 1 − <φ⁴> / (3 <φ²>²) from the moments; none when <φ²> is 0.
std::optional<double> binderCumulant(double phi2, double phi4);

/// The jackknife's standard error of an estimate from n independent samples, given the
/// estimate with sample i left out: √((n−1)/n Σ (θ₍ᵢ₎ − θ̄₍.₎)²). None for fewer than two
/// samples or when a leave-one-out estimate is none.
std::optional<double> jackknifeError(std::size_t n, const std::function<std::optional<double>(std::size_t)>& leftOut);

/// The Binder cumulant of the runs' averaged moments and its jackknife error over the runs.
struct BinderEstimate {
    std::optional<double> value, error;
};
BinderEstimate binderOverRuns(const std::vector<double>& phi2, const std::vector<double>& phi4);
