#pragma once

#include <chrono>
#include <cstdio>
#include <string>

/// Progress of a long task counted in units (steps, runs): on a terminal a bar, the count,
/// the rate and the time left, redrawn in place at most five times a second.
class Progress {
public:
    /// `unit` and `units` name one and many ("step", "steps"); `decimals` the rate's when
    /// it is shown per second.
    Progress(std::FILE* out, long long total, std::string unit, std::string units, int decimals = 0);

    /// Redraws the bar with `done` of the total, `extra` after the rate; unless `force`,
    /// only when the last was drawn long enough ago.
    void update(long long done, const std::string& extra = {}, bool force = false);

    /// The last bar drawn once more and its line ended, on a terminal.
    void endBar(long long done, const std::string& extra = {});

    /// Seconds since the task began.
    double seconds() const;

    /// `count` in the time so far as a rate (rateText).
    std::string rate(long long count) const;

    /// `count` in `seconds` as a rate: per second ("12 steps/s") from one a second on,
    /// else as seconds each ("7.7 s/step"), which a rate a second would show as 0.
    static std::string rateText(long long count, double seconds, const std::string& unit, const std::string& units,
                                int decimals);

    /// The time left as "M:SS left" when `done` of `total` took `seconds`; empty before the
    /// first is done, when there is nothing to go by.
    static std::string timeLeft(long long done, long long total, double seconds);

    bool terminal() const { return terminal_; }
    std::FILE* out() const { return out_; }

private:
    std::FILE* out_;
    long long total_;
    std::string unit_, units_;
    int decimals_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double shownAt_ = -1;
};
