#include "experiments/window_statistics.h"

#include <algorithm>
#include <cmath>

namespace {

/// The sum of squared deviations from the mean: taken this way rather than as <v²> − <v>²,
/// so that a flock whose order hardly fluctuates loses nothing to the difference of two
/// near numbers.
double squaredDeviations(const double* first, const double* last, double centre)
{
    double sum = 0;
    for (const double* v = first; v != last; ++v)
        sum += (*v - centre) * (*v - centre);
    return sum;
}

double meanOf(const double* first, const double* last)
{
    double sum = 0;
    for (const double* v = first; v != last; ++v)
        sum += *v;
    return sum / double(last - first);
}

} // namespace

double mean(const std::vector<double>& values) { return meanOf(values.data(), values.data() + values.size()); }

MeanAndError meanAndError(const std::vector<double>& values)
{
    MeanAndError m;
    m.count = values.size();
    if (values.empty())
        return m;
    m.mean = mean(values);
    if (values.size() > 1) {
        const double n = double(values.size());
        m.error = std::sqrt(squaredDeviations(values.data(), values.data() + values.size(), *m.mean) / (n - 1) / n);
    }
    return m;
}

std::optional<AutocorrelationTime> integratedAutocorrelationTime(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    if (n < 4)
        return std::nullopt;
    const double centre = mean(x);
    const double c0 = squaredDeviations(x.data(), x.data() + n, centre) / double(n);
    if (!(c0 > 0))
        return std::nullopt;
    // Sokal's automatic window: summing ρ(t) far beyond where it has died away adds only
    // noise, so the sum stops at the first M of a few τ.
    constexpr double c = 5;
    AutocorrelationTime a;
    for (std::size_t t = 1; t <= n / 2 && !a.windowFound; ++t) {
        double sum = 0;
        for (std::size_t i = 0; i + t < n; ++i)
            sum += (x[i] - centre) * (x[i + t] - centre);
        a.tau += sum / double(n - t) / c0;
        a.windowFound = double(t) >= c * a.tau;
    }
    return a;
}

std::optional<bool> settled(const std::vector<double>& x, const std::optional<AutocorrelationTime>& tau)
{
    const std::size_t n = x.size();
    if (n < 4)
        return std::nullopt;
    // A drift through the window lengthens the correlations it seems to have and widens
    // each half's spread, so that the halves alone would hide it: a series whose window
    // cannot be found is too short to call settled.
    if (tau && !tau->windowFound)
        return false;
    const std::size_t half = n / 2;
    const double* parts[] = {x.data(), x.data() + half, x.data() + n};
    const double correlation = 2 * std::max(tau ? tau->tau : 0.5, 0.5);
    double means[2], variance = 0;
    for (int k = 0; k < 2; ++k) {
        const double count = double(parts[k + 1] - parts[k]);
        means[k] = meanOf(parts[k], parts[k + 1]);
        variance += correlation * squaredDeviations(parts[k], parts[k + 1], means[k]) / (count - 1) / count;
    }
    return std::abs(means[1] - means[0]) <= settlingErrors * std::sqrt(variance);
}

RunAverages runAverages(const std::vector<std::vector<double>>& window, double population, double stepsPerRow)
{
    RunAverages a;
    for (const std::vector<double>& values : window)
        a.measures.push_back(values.empty() ? std::nullopt : std::optional<double>(mean(values)));
    const std::vector<double>& phi = window.at(0);
    a.rows = phi.size();
    if (phi.empty())
        return a;
    double squares = 0, fourths = 0;
    for (double v : phi)
        squares += v * v, fourths += v * v * v * v;
    a.phi2 = squares / double(phi.size());
    a.phi4 = fourths / double(phi.size());
    if (phi.size() > 1)
        a.susceptibility = population * squaredDeviations(phi.data(), phi.data() + phi.size(), *a.measures[0])
                           / double(phi.size());
    const std::optional<AutocorrelationTime> tau = integratedAutocorrelationTime(phi);
    if (tau) {
        a.tau = tau->tau * stepsPerRow;
        a.effectiveSamples = double(phi.size()) / (2 * std::max(tau->tau, 0.5));
    }
    a.settled = settled(phi, tau);
    return a;
}

std::optional<double> binderCumulant(double phi2, double phi4)
{
    if (phi2 == 0)
        return std::nullopt;
    return 1 - phi4 / (3 * phi2 * phi2);
}

std::optional<double> jackknifeError(std::size_t n, const std::function<std::optional<double>(std::size_t)>& leftOut)
{
    if (n < 2)
        return std::nullopt;
    std::vector<double> estimates;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> e = leftOut(i);
        if (!e)
            return std::nullopt;
        estimates.push_back(*e);
    }
    const double centre = mean(estimates);
    return std::sqrt(double(n - 1) / double(n)
                     * squaredDeviations(estimates.data(), estimates.data() + n, centre));
}

BinderEstimate binderOverRuns(const std::vector<double>& phi2, const std::vector<double>& phi4)
{
    BinderEstimate b;
    const std::size_t n = phi2.size();
    if (n == 0)
        return b;
    double sum2 = 0, sum4 = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum2 += phi2[i], sum4 += phi4[i];
    b.value = binderCumulant(sum2 / double(n), sum4 / double(n));
    b.error = jackknifeError(n, [&](std::size_t i) {
        return binderCumulant((sum2 - phi2[i]) / double(n - 1), (sum4 - phi4[i]) / double(n - 1));
    });
    return b;
}
