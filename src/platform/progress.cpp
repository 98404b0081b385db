/*
 * Draws a one-line progress bar for a long task. Each redraw takes the steady-clock time since
 * construction and builds the line from the bar, the count, the rate and the time left, then
 * writes it over the last one. The static text helpers take their time as an argument, so they
 * also work without a bar.
 */
#include "platform/progress.h"

#include <unistd.h>

// A null `out` counts as no terminal, so update and endBar return before touching it.
Progress::Progress(std::FILE* out, long long total, std::string unit, std::string units, int decimals)
    : out_(out), total_(total), unit_(std::move(unit)), units_(std::move(units)), decimals_(decimals),
      terminal_(out && isatty(fileno(out)))
{
}

double Progress::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::rateText(long long count, double seconds, const std::string& unit, const std::string& units,
                               int decimals)
{
    const double perSecond = seconds > 0 ? count / seconds : 0;
    char text[64];
    // A count of 0 takes the other branch, which keeps it from being a divisor.
    if (count > 0 && perSecond < 1)
        std::snprintf(text, sizeof text, "%.1f s/%s", seconds / count, unit.c_str());
    else
        std::snprintf(text, sizeof text, "%.*f %s/s", decimals, perSecond, units.c_str());
    return text;
}

std::string Progress::rate(long long count) const { return rateText(count, seconds(), unit_, units_, decimals_); }

std::string Progress::timeLeft(long long done, long long total, double seconds)
{
    if (done <= 0 || seconds <= 0)
        return {};
    // Rounded to the nearest second: 3 of 10 done in 6 s gives 7 * 6 / 3 = 14, "0:14 left".
    const long long left = (long long)((total - done) * seconds / done + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld left", left / 60, left % 60);
    return text;
}

void Progress::update(long long done, const std::string& extra, bool force)
{
    const double now = seconds();
    // The first call passes because shownAt_ starts at -1, and a finished count is drawn however
    // recent the last bar.
    if (!terminal_ || (now - shownAt_ < 0.2 && !force && done < total_))
        return;
    shownAt_ = now;
    const int width = 30;
    const int filled = total_ > 0 ? int(done * width / total_) : width;
    std::string line = "\r[" + std::string(filled, '#') + std::string(width - filled, '.') + "] "
                       + std::to_string(done) + "/" + std::to_string(total_) + " " + units_ + "  " + rate(done);
    if (!extra.empty())
        line += "  " + extra;
    // Nothing to go by before the first is done: no time left is better than a wrong one.
    if (const std::string left = timeLeft(done, total_, now); !left.empty())
        line += "  " + left;
    // Spaces over what a longer line before left.
    line += "        ";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

void Progress::endBar(long long done, const std::string& extra)
{
    if (!terminal_)
        return;
    // Forced, since the 0.2 s limit could otherwise drop these last figures.
    update(done, extra, true);
    std::fputc('\n', out_);
}
