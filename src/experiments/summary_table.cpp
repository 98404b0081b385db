/*
 * Turns the averages of each run's window into the CSV text of windows.csv and summary.csv, and
 * reads the latter back to name the points that had not settled. Headers and lines are built apart
 * and matched by position alone, so a column added, moved or dropped in one must change in its
 * partner too. A quantity that a run or point does not define becomes an empty field, which keeps
 * the later columns in place.
 */
#include "experiments/summary_table.h"

#include "metrics/metrics_csv.h"
#include "platform/file_reading.h"


#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// to_chars writes the shortest digits that read back as the same double, with a point whatever the
// locale; 32 characters hold any of them.
std::string number(const std::optional<double>& v)
{
    if (!v)
        return "";
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, *v).ptr;
    return std::string(digits, end);
}

/// ",mean,error" of values over the runs.
std::string meanAndErrorFields(const std::vector<double>& values)
{
    const MeanAndError m = meanAndError(values);
    return std::string(",").append(number(m.mean)).append(",").append(number(m.error));
}

} // namespace

std::string summaryHeader(const std::string& settingsHeader)
{
    std::string header = settingsHeader + ",runs,rows";
    for (const std::string& m : measureColumns())
        header += "," + m + "_mean," + m + "_se";
    header += ",polarisation_squared_mean,polarisation_squared_se,polarisation_fourth_mean,polarisation_fourth_se"
              ",polarisation_susceptibility,polarisation_susceptibility_se,polarisation_binder,polarisation_binder_se"
              ",polarisation_tau_max,polarisation_effective_samples_min,unsettled_runs";
    return header;
}

// Begins without a comma, whereas windowFields begins with one.
std::string windowsHeader()
{
    std::string header = "rows";
    for (const std::string& m : measureColumns())
        header += "," + m;
    return header
           + ",polarisation_squared,polarisation_fourth,polarisation_susceptibility,polarisation_tau,"
             "polarisation_effective_samples,settled";
}

std::string windowFields(const RunAverages& run)
{
    std::string fields = std::string(",").append(std::to_string(run.rows));
    for (const std::optional<double>& m : run.measures)
        fields.append(",").append(number(m));
    for (const std::optional<double>& v : {run.phi2, run.phi4, run.susceptibility, run.tau, run.effectiveSamples})
        fields.append(",").append(number(v));
    // Three states: an empty field means that the window had too few rows to be checked, not that
    // it failed.
    return fields.append(",").append(run.settled ? (*run.settled ? "true" : "false") : "");
}

std::string summaryLine(const SummaryPoint& point)
{
    std::size_t rows = 0;
    for (const RunAverages& run : point.runs)
        rows += run.rows;
    // Settings "0.1,5" with three runs of 200 rows each begin the line as "0.1,5,3,600".
    std::string line = point.settings + "," + std::to_string(point.runs.size()) + "," + std::to_string(rows);
    // Each quantity over the runs that define it: a run whose window no row of a measure
    // defines says nothing of it.
    const auto over = [&](const auto& value) {
        std::vector<double> values;
        for (const RunAverages& run : point.runs)
            if (const std::optional<double> v = value(run))
                values.push_back(*v);
        return values;
    };
    for (std::size_t m = 0; m < measureColumns().size(); ++m)
        line += meanAndErrorFields(over([m](const RunAverages& r) { return r.measures.at(m); }));
    // runAverages sets both moments or neither, so the two lists keep the same runs at the same
    // indices, as binderOverRuns needs.
    const std::vector<double> phi2 = over([](const RunAverages& r) { return r.phi2; });
    const std::vector<double> phi4 = over([](const RunAverages& r) { return r.phi4; });
    line += meanAndErrorFields(phi2) + meanAndErrorFields(phi4);
    line += meanAndErrorFields(over([](const RunAverages& r) { return r.susceptibility; }));
    // Taken from the moments averaged over the runs, not as a mean of each run's cumulant; with
    // one run the error field stays empty.
    const BinderEstimate binder = binderOverRuns(phi2, phi4);
    line.append(",").append(number(binder.value)).append(",").append(number(binder.error));

    const std::vector<double> taus = over([](const RunAverages& r) { return r.tau; });
    const std::vector<double> samples = over([](const RunAverages& r) { return r.effectiveSamples; });
    // The worst run speaks for the point: the longest correlation time here, the fewest effective
    // samples next.
    line.append(",").append(taus.empty() ? "" : number(*std::max_element(taus.begin(), taus.end())));
    line.append(",").append(samples.empty() ? "" : number(*std::min_element(samples.begin(), samples.end())));
    // Runs that gave true, false and none count as 1 unsettled; if none could be checked the field
    // is empty rather than 0.
    int checked = 0, unsettled = 0;
    for (const RunAverages& run : point.runs)
        if (run.settled)
            ++checked, unsettled += !*run.settled;
    line.append(",").append(checked ? std::to_string(unsettled) : std::string());
    return line;
}

std::string unsettledNote(const Experiment& e, const std::string& dir)
{
    std::string bytes, why;
    if (!readInputFile(dir + "/summary.csv", InputKind::Table, bytes, why))
        return "";
    const std::vector<std::vector<std::string>> rows = readCsv(bytes);
    if (rows.empty())
        return "";
    const std::vector<std::string>& header = rows[0];
    // An absent name gives header.size(), which the loop over the varied settings tests before it
    // takes a field.
    const auto column = [&](const std::string& name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t unsettledAt = column("unsettled_runs"), runsAt = column("runs");
    std::vector<std::string> points;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string>& row = rows[r];
        // atoi reads an empty field as 0, so points that could not be checked are passed over like
        // settled ones.
        if (row.size() != header.size() || std::atoi(row[unsettledAt].c_str()) <= 0)
            continue;
        // Gives, say, "a 0.2, b 5 (2 of 5 runs)"; when only the seed varies, the point is called
        // "the experiment".
        std::string point;
        for (const VariedSetting* s : variedSettings(e))
            if (s->name != "seed" && column(s->name) < header.size())
                point += (point.empty() ? "" : ", ") + s->name + " " + row[column(s->name)];
        points.push_back((point.empty() ? std::string("the experiment") : point) + " (" + row[unsettledAt] + " of "
                         + row[runsAt] + " runs)");
    }
    if (points.empty())
        return "";
    // One line, however many points: a dozen named, the rest counted.
    const std::size_t named = 12;
    std::string note = "not settled in the summary's window (its halves' means differ by more than "
                       + number(settlingErrors) + " errors, or it is too short for the correlations) at ";
    for (std::size_t i = 0; i < points.size() && i < named; ++i)
        note += (i ? "; " : "") + points[i];
    // With 15 points, 12 are named and the note adds "and 3 more points".
    if (points.size() > named)
        note += "; and " + std::to_string(points.size() - named) + " more points";
    return note + "; see the series plots, and run longer or take a later window";
}
