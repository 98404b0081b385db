#include "experiments/summary_plots.h"

#include "metrics/metrics_csv.h"
#include "platform/file_reading.h"
#include "experiments/plot_style.h"
#include "experiments/window_statistics.h"

#include <QAreaSeries>
#include <QChart>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

std::optional<double> numberIn(const std::string& text)
{
    double v = 0;
    if (text.empty() || std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
        return std::nullopt;
    return v;
}

/// The x position of a setting's value: the value itself, or for a switch, a field or a
/// file its place in the list.
double place(const VariedSetting& setting, const std::string& value)
{
    if (const auto v = numberIn(value))
        return *v;
    return double(std::find(setting.values.begin(), setting.values.end(), value) - setting.values.begin());
}

/// A CSV file's rows, the header first; false with `error` when it cannot be read.
bool readRows(const std::string& path, std::vector<std::vector<std::string>>& rows, std::string& error)
{
    std::string bytes, why;
    if (!readInputFile(path, InputKind::Table, bytes, why)) {
        error = path + ": " + why;
        return false;
    }
    rows = readCsv(bytes);
    return true;
}

/// A point of a line: where, the mean, and how far its bar or band reaches each way (0 for none).
struct Point {
    double x, mean, spread;
    bool operator<(const Point& other) const { return x < other.x; }
};

/// What a measure can be: from `floor` to `ceiling`.
struct Bounds {
    double floor, ceiling;
};

Bounds boundsOf(const std::string& measure)
{
    // The Binder cumulant alone may fall below 0.
    return {measure == "polarisation_binder" ? -std::numeric_limits<double>::infinity() : 0.0,
            measureCeiling(measure)};
}

void attach(QChart& chart, QValueAxis& x, QValueAxis& y, QAbstractSeries* series)
{
    chart.addSeries(series);
    series->attachAxis(&x);
    series->attachAxis(&y);
}

/// Puts a line with an error bar at each point, kept to what the measure can be, on the
/// chart; `cap` is half the width of a bar's ends. Returns the bars' extent in y.
std::pair<double, double> addBarredLine(QChart& chart, QValueAxis& x, QValueAxis& y, std::vector<Point> points,
                                        const QString& name, QColor colour, Bounds bounds, double cap)
{
    std::sort(points.begin(), points.end());
    auto* mean = new QLineSeries;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const Point& p : points) {
        mean->append(p.x, p.mean);
        low = std::min(low, p.mean), high = std::max(high, p.mean);
        if (!(p.spread > 0))
            continue;
        const double top = std::min(p.mean + p.spread, bounds.ceiling);
        const double bottom = std::max(p.mean - p.spread, bounds.floor);
        // One stroke: the top end, down the bar, the bottom end.
        auto* bar = new QLineSeries;
        bar->append({{p.x - cap, top}, {p.x + cap, top}, {p.x, top}, {p.x, bottom}, {p.x - cap, bottom},
                     {p.x + cap, bottom}});
        bar->setPen(QPen(colour, 1.5));
        attach(chart, x, y, bar);
        chart.legend()->markers(bar).front()->setVisible(false);
        low = std::min(low, bottom), high = std::max(high, top);
    }
    mean->setPen(QPen(colour, 2));
    mean->setPointsVisible(true);
    mean->setName(name);
    attach(chart, x, y, mean);
    chart.legend()->markers(mean).front()->setVisible(!name.isEmpty());
    return {low, high};
}

/// Puts a line with its band, kept to what the measure can be, on the chart; returns
/// the band's extent in y.
std::pair<double, double> addBandedLine(QChart& chart, QValueAxis& x, QValueAxis& y, std::vector<Point> points,
                                        const QString& name, QColor colour, Bounds bounds)
{
    std::sort(points.begin(), points.end());
    auto* mean = new QLineSeries;
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const Point& p : points) {
        const double top = std::min(p.mean + p.spread, bounds.ceiling);
        const double bottom = std::max(p.mean - p.spread, bounds.floor);
        mean->append(p.x, p.mean);
        upper->append(p.x, top);
        lower->append(p.x, bottom);
        low = std::min({low, bottom, p.mean});
        high = std::max({high, top, p.mean});
    }
    auto* band = new QAreaSeries(upper, lower);
    // The band draws its edges but does not own them; the chart owns the band.
    upper->setParent(band);
    lower->setParent(band);
    QColor fill = colour;
    fill.setAlpha(60);
    band->setBrush(fill);
    band->setPen(Qt::NoPen);
    attach(chart, x, y, band);
    mean->setPen(QPen(colour, 2));
    mean->setName(name);
    attach(chart, x, y, mean);
    chart.legend()->markers(band).front()->setVisible(false);
    chart.legend()->markers(mean).front()->setVisible(!name.isEmpty());
    return {low, high};
}

/// The y axis over [low, high]: an order parameter on its whole scale, else nice numbers.
void setMeasureRange(QValueAxis& y, const std::string& measure, double low, double high)
{
    if (measureCeiling(measure) == 1.0) {
        y.setRange(0, 1);
        y.setTickCount(6);
    } else if (measure == "polarisation_binder") {
        // From 0 to above the ordered flock's 2/3, so that both limits are in view.
        y.setRange(std::min(low, 0.0), std::max(high, 0.7));
        y.applyNiceNumbers();
    } else {
        const double margin = high > low ? 0 : 0.5;
        y.setRange(low - margin, high + margin);
        y.applyNiceNumbers();
    }
    y.setLabelFormat("%g");
}

/// "N runs", or "N to M runs" while some runs are missing.
QString runsText(int fewest, int most)
{
    return (fewest == most ? QString::number(most) : QString("%1 to %2").arg(fewest).arg(most))
           + (most == 1 ? " run" : " runs");
}

/// The value names of a combination's settings, for a legend.
QString lineName(const PlotLayout& layout, const std::vector<std::size_t>& settings,
                 const std::vector<std::string>& values)
{
    QStringList parts;
    for (std::size_t i = 0; i < settings.size(); ++i)
        parts << QString::fromStdString(layout.varied[settings[i]]->name + " " + values[i]);
    return parts.join(", ");
}

/// Whether a tick interval is 1, 2, 2.5 or 5 times a power of ten.
bool isRound(double interval)
{
    if (!(interval > 0))
        return false;
    const double mantissa = interval / std::pow(10.0, std::floor(std::log10(interval)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (std::abs(mantissa - m) < 1e-9 * m)
            return true;
    return false;
}

/// The x axis from `left` to `right`, with `margin` of the span beyond each end, and
/// ticks at round values: at the points' own values when they are evenly spaced by a
/// round step (`step`, 0 when they are not), else at the multiples of a round interval,
/// a handful of them.
void setRoundTicks(QValueAxis& axis, double left, double right, double margin, double first, double step)
{
    if (!(right > left))
        right = left + 1;
    axis.setRange(left - margin * (right - left), right + margin * (right - left));
    double interval = 0, anchor = 0;
    if (isRound(step) && (right - left) / step <= 12.5) {
        interval = step, anchor = first;
    } else {
        const double rough = (right - left) / 8;
        const double power = std::pow(10.0, std::floor(std::log10(rough)));
        interval = 10 * power;
        for (double m : {1.0, 2.0, 2.5, 5.0})
            if (m * power >= rough * (1 - 1e-9)) {
                interval = m * power;
                break;
            }
    }
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setTickAnchor(anchor);
    axis.setTickInterval(interval);
}

/// A chart of the plots' size with its axes, on a scene that owns it; titled only when
/// the experiment asks, as a figure in a paper has its caption instead.
struct Plot {
    QGraphicsScene scene;
    QChart* chart = new QChart;
    QValueAxis* x = new QValueAxis;
    QValueAxis* y = new QValueAxis;
    static constexpr QSizeF size{960, 600};

    Plot(const Experiment& e, const QString& title, const QString& xTitle, const QString& yTitle)
    {
        scene.addItem(chart);
        chart->resize(size);
        chart->setBackgroundRoundness(0);
        if (e.plotTitles)
            chart->setTitle(title + (e.name.empty() ? QString() : " (" + QString::fromStdString(e.name) + ")"));
        x->setTitleText(xTitle);
        y->setTitleText(yTitle);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        x->setLabelFormat("%g");
        // One entry a line, so that none is cut short.
        chart->legend()->setAlignment(Qt::AlignRight);
    }

    /// A legend entry that says what the bars or the band are, drawn as they are.
    void explain(const QString& text, bool band)
    {
        const QColor grey(110, 110, 110);
        QAbstractSeries* key = nullptr;
        if (band) {
            auto* area = new QAreaSeries(new QLineSeries);
            area->upperSeries()->setParent(area);
            QColor fill = grey;
            fill.setAlpha(60);
            area->setBrush(fill);
            area->setPen(Qt::NoPen);
            key = area;
        } else {
            auto* line = new QLineSeries;
            line->setPen(QPen(grey, 1.5));
            key = line;
        }
        key->setName(text);
        attach(*chart, *x, *y, key);
    }

    /// A legend entry of words alone, which the plot keeps whether it is titled or not.
    void note(const QString& text)
    {
        if (text.isEmpty())
            return;
        auto* key = new QLineSeries;
        key->setPen(Qt::NoPen);
        key->setName(text);
        attach(*chart, *x, *y, key);
    }
};

/// "12 of 40 lines shown, spread evenly" when not every line is shown.
QString shownNote(std::size_t shown, std::size_t all, const char* what)
{
    return shown == all ? QString() : QString("%1 of %2 %3 shown, spread evenly").arg(shown).arg(all).arg(what);
}

/// The note after a title's other words.
QString titled(const QString& note) { return note.isEmpty() ? note : "; " + note; }

} // namespace

bool plotSummary(const Experiment& e, const std::string& dir, std::string& error)
{
    const PlotLayout layout = plotLayout(e);
    if (!layout.x)
        return true;
    std::vector<std::vector<std::string>> rows;
    if (!readRows(dir + "/summary.csv", rows, error))
        return false;
    if (rows.empty())
        return true;
    const std::vector<std::string>& header = rows[0];
    const auto column = [&](const std::string& name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t xAt = column(layout.x->name), runsAt = column("runs");
    // The lines in the order their combinations come, and the runs behind the points.
    std::vector<std::vector<std::string>> lineKeys;
    std::vector<std::size_t> lineOfRow(rows.size());
    int fewest = std::numeric_limits<int>::max(), most = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() != header.size())
            continue;
        std::vector<std::string> key;
        for (std::size_t s : layout.lineSettings)
            key.push_back(rows[r][column(layout.varied[s]->name)]);
        const auto found = std::find(lineKeys.begin(), lineKeys.end(), key);
        lineOfRow[r] = std::size_t(found - lineKeys.begin());
        if (found == lineKeys.end())
            lineKeys.push_back(key);
        const int done = runsAt < header.size() ? std::atoi(rows[r][runsAt].c_str()) : 0;
        if (done > 0) {
            fewest = std::min(fewest, done);
            most = std::max(most, done);
        }
    }
    const std::vector<std::size_t> shown = shownLines(lineKeys.size());
    const QString windowText = e.summaryLast > 0 ? QString(" over the last %1 steps").arg(e.summaryLast)
                                                 : QString(" at the last step");
    // The points stand on the ticks when the setting's values are evenly spaced by a round step.
    const std::vector<std::string>& values = layout.x->values;
    double first = 0, step = 0;
    if (values.size() >= 2 && numberIn(values[0])) {
        first = place(*layout.x, values.front());
        const double gap = (place(*layout.x, values.back()) - first) / double(values.size() - 1);
        bool even = true;
        for (std::size_t i = 0; i < values.size(); ++i)
            even = even && std::abs(place(*layout.x, values[i]) - (first + gap * double(i))) < 1e-9 * (1 + std::abs(gap));
        step = even ? gap : 0;
    }

    std::vector<std::string> measures = measureColumns();
    measures.insert(measures.end(), {"polarisation_susceptibility", "polarisation_binder"});
    for (const std::string& measure : measures) {
        const std::size_t meanAt =
            column(measure + "_mean") < header.size() ? column(measure + "_mean") : column(measure);
        const std::size_t errorAt = column(measure + "_se");
        if (meanAt >= header.size())
            continue;
        std::map<std::size_t, std::vector<Point>> lines;
        double left = std::numeric_limits<double>::infinity(), right = -left;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            if (rows[r].size() != header.size())
                continue;
            const auto mean = numberIn(rows[r][meanAt]);
            if (!mean || std::find(shown.begin(), shown.end(), lineOfRow[r]) == shown.end())
                continue;
            const double error = errorAt < header.size() ? numberIn(rows[r][errorAt]).value_or(0) : 0;
            const double x = place(*layout.x, rows[r][xAt]);
            lines[lineOfRow[r]].push_back({x, *mean, error});
            left = std::min(left, x), right = std::max(right, x);
        }
        if (lines.empty() || most == 0)
            continue;

        const QString what = measureLabel(measure);
        Plot plot(e,
                  what + " against " + settingLabel(layout.x->name) + "<br>mean over " + runsText(fewest, most)
                      + " a point with its standard error" + windowText
                      + titled(shownNote(shown.size(), lineKeys.size(), "lines")),
                  settingLabel(layout.x->name), what);
        const double cap = (right > left ? right - left : 1) / 150;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto line = lines.find(shown[i]);
            if (line == lines.end())
                continue;
            const auto [l, h] = addBarredLine(*plot.chart, *plot.x, *plot.y, line->second,
                                              lineName(layout, layout.lineSettings, lineKeys[shown[i]]),
                                              lineColour(i), boundsOf(measure), cap);
            low = std::min(low, l), high = std::max(high, h);
        }
        plot.explain("bars: ±1 SE over " + runsText(fewest, most), false);
        plot.note(shownNote(shown.size(), lineKeys.size(), "lines"));
        setMeasureRange(*plot.y, measure, low, high);
        // Room for the end points' bars.
        setRoundTicks(*plot.x, left, right, 0.03, first, step);
        if (!saveChart(plot.scene, Plot::size, what, dir + "/summary-" + measure, error))
            return false;
    }
    return true;
}

bool plotSeries(const Experiment& e, const std::vector<ExperimentRun>& runs, const std::string& dir,
                std::string& error)
{
    std::vector<std::vector<std::string>> rows;
    if (!readRows(dir + "/table.csv", rows, error))
        return false;
    if (rows.size() < 2)
        return true;
    const std::vector<std::string>& header = rows[0];
    const auto column = [&](const std::string& name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t runAt = column("run"), iterationAt = column("iteration");
    const std::vector<std::string>& measures = measureColumns();
    // By combination and iteration, each measure's values over the repetitions.
    std::map<int, std::map<double, std::vector<std::vector<double>>>> values;
    std::map<int, std::set<int>> repetitions;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const auto run = numberIn(row.size() == header.size() ? row[runAt] : "");
        const auto iteration = numberIn(row.size() == header.size() ? row[iterationAt] : "");
        if (!run || !iteration || *run < 0 || *run >= double(runs.size()))
            continue;
        const ExperimentRun& which = runs[std::size_t(*run)];
        auto& at = values[which.combination][*iteration];
        at.resize(measures.size());
        for (std::size_t m = 0; m < measures.size(); ++m)
            if (const auto v = numberIn(row[column(measures[m])]))
                at[m].push_back(*v);
        repetitions[which.combination].insert(which.repetition);
    }
    if (values.empty())
        return true;
    std::vector<int> combinations;
    int fewest = std::numeric_limits<int>::max(), most = 0;
    for (const auto& [combination, done] : repetitions) {
        combinations.push_back(combination);
        fewest = std::min(fewest, int(done.size()));
        most = std::max(most, int(done.size()));
    }
    const std::vector<std::size_t> shown = shownLines(combinations.size());
    const PlotLayout layout = plotLayout(e);
    std::vector<std::size_t> everySetting;
    for (std::size_t i = 0; i < layout.varied.size(); ++i)
        if (layout.varied[i]->name != "seed")
            everySetting.push_back(i);
    // The first run of each combination, for its settings' values.
    std::map<int, const ExperimentRun*> firstRun;
    for (const ExperimentRun& run : runs)
        firstRun.emplace(run.combination, &run);

    for (std::size_t m = 0; m < measures.size(); ++m) {
        const QString what = measureLabel(measures[m]);
        Plot plot(e,
                  what + " over the run<br>mean and one standard deviation of " + runsText(fewest, most)
                      + titled(shownNote(shown.size(), combinations.size(), "combinations")),
                  "iteration (steps)", what);
        double low = std::numeric_limits<double>::infinity(), high = -low, left = low, right = -low;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const int combination = combinations[shown[i]];
            std::vector<Point> points;
            for (const auto& [iteration, at] : values[combination]) {
                const std::vector<double>& v = at[m];
                if (v.empty())
                    continue;
                const MeanAndError spread = meanAndError(v);
                // The standard deviation of the runs, √n times the error of their mean.
                points.push_back({iteration, *spread.mean, spread.error.value_or(0) * std::sqrt(double(v.size()))});
                left = std::min(left, iteration), right = std::max(right, iteration);
            }
            if (points.empty())
                continue;
            std::vector<std::string> settingValues;
            for (std::size_t s : everySetting)
                settingValues.push_back(firstRun[combination]->varied[s]);
            const auto [l, h] = addBandedLine(*plot.chart, *plot.x, *plot.y, points,
                                              lineName(layout, everySetting, settingValues), lineColour(i),
                                              boundsOf(measures[m]));
            low = std::min(low, l), high = std::max(high, h);
        }
        if (left > right)
            continue;
        if (most > 1)
            plot.explain("band: ±1 SD of " + runsText(fewest, most), true);
        plot.note(shownNote(shown.size(), combinations.size(), "combinations"));
        setMeasureRange(*plot.y, measures[m], low, high);
        setRoundTicks(*plot.x, left, right, 0, 0, 0);
        if (!saveChart(plot.scene, Plot::size, what, dir + "/series-" + measures[m], error))
            return false;
    }
    return true;
}
