#include "experiments/window_statistics.h"

#include <algorithm>
#include <cmath>

namespace {

/// <v^k> over the values.
double moment(const std::vector<double>& values, int k)
{
    double sum = 0;
    for (double v : values)
        sum += std::pow(v, k);
    return sum / double(values.size());
}

} // namespace

WindowStatistics windowStatistics(const std::vector<double>& values)
{
    WindowStatistics s;
    s.mean = moment(values, 1);
    s.min = *std::min_element(values.begin(), values.end());
    s.max = *std::max_element(values.begin(), values.end());
    if (values.size() > 1) {
        double squares = 0;
        for (double v : values)
            squares += (v - s.mean) * (v - s.mean);
        s.sd = std::sqrt(squares / double(values.size() - 1));
    }
    return s;
}

std::optional<double> susceptibility(const std::vector<double>& phi, double population)
{
    if (phi.empty())
        return std::nullopt;
    const double mean = moment(phi, 1);
    // Over the deviations from the mean, so that the difference of two near numbers
    // loses nothing when the order hardly fluctuates.
    double squares = 0;
    for (double v : phi)
        squares += (v - mean) * (v - mean);
    return population * squares / double(phi.size());
}

std::optional<double> binderCumulant(const std::vector<double>& phi)
{
    if (phi.empty())
        return std::nullopt;
    const double second = moment(phi, 2);
    if (second == 0)
        return std::nullopt;
    return 1 - moment(phi, 4) / (3 * second * second);
}
