#include "experiments/summary_plots.h"

#include "metrics/metrics_csv.h"
#include "platform/file_reading.h"
#include "experiments/plot_style.h"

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

/// A point of a line: where, the mean, and the standard deviation when there is one.
struct Point {
    double x, mean, sd;
    bool operator<(const Point& other) const { return x < other.x; }
};

/// Puts a line with its band of one standard deviation, kept to what the measure can be,
/// on the chart; returns the band's extent in y.
std::pair<double, double> addLine(QChart& chart, QValueAxis& x, QValueAxis& y, std::vector<Point> points,
                                  const QString& name, QColor colour, double ceiling, bool marked)
{
    std::sort(points.begin(), points.end());
    auto* mean = new QLineSeries;
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const Point& p : points) {
        const double top = std::min(p.mean + p.sd, ceiling), bottom = std::max(p.mean - p.sd, 0.0);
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
    chart.addSeries(band);
    mean->setPen(QPen(colour, 2));
    mean->setPointsVisible(marked);
    mean->setName(name);
    chart.addSeries(mean);
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(band), static_cast<QAbstractSeries*>(mean)}) {
        s->attachAxis(&x);
        s->attachAxis(&y);
    }
    chart.legend()->markers(band).front()->setVisible(false);
    return {low, high};
}

/// The y axis over [low, high]: an order parameter on its whole scale, else nice numbers.
void setMeasureRange(QValueAxis& y, const std::string& measure, double low, double high)
{
    if (measureCeiling(measure) == 1.0) {
        y.setRange(0, 1);
        y.setTickCount(6);
    } else if (measure == "polarisation_binder") {
        // From 0 to above the ordered flock's 2/3, where the curves of the sizes meet.
        y.setRange(std::min(low, 0.0), std::max(high, 0.7));
        y.applyNiceNumbers();
    } else {
        const double margin = high > low ? 0 : 0.5;
        y.setRange(low - margin, high + margin);
        y.applyNiceNumbers();
    }
    y.setLabelFormat("%g");
}

/// "N repetitions", or "N to M repetitions" while some runs are missing.
QString repetitionsText(int fewest, int most)
{
    return (fewest == most ? QString::number(most) : QString("%1 to %2").arg(fewest).arg(most))
           + (most == 1 ? " repetition" : " repetitions");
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

/// A chart of the plots' size with its axes, on a scene that owns it.
struct Plot {
    QGraphicsScene scene;
    QChart* chart = new QChart;
    QValueAxis* x = new QValueAxis;
    QValueAxis* y = new QValueAxis;
    static constexpr QSizeF size{960, 600};

    Plot(const QString& title, const QString& xTitle, const QString& yTitle)
    {
        scene.addItem(chart);
        chart->resize(size);
        chart->setBackgroundRoundness(0);
        chart->setTitle(title);
        x->setTitleText(xTitle);
        y->setTitleText(yTitle);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        x->setLabelFormat("%g");
        chart->legend()->setAlignment(Qt::AlignRight);
    }
};

/// " (12 of 40 shown, spread evenly)" when not every line is shown.
QString shownNote(std::size_t shown, std::size_t all, const char* what)
{
    return shown == all ? QString() : QString("; %1 of %2 %3 shown, spread evenly").arg(shown).arg(all).arg(what);
}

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
    const std::size_t xAt = column(layout.x->name), repetitionsAt = column("repetitions");
    // The lines in the order their combinations come, and the repetitions behind the points.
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
        const int repetitions = std::atoi(rows[r][repetitionsAt].c_str());
        if (repetitions > 0) {
            fewest = std::min(fewest, repetitions);
            most = std::max(most, repetitions);
        }
    }
    const std::vector<std::size_t> shown = shownLines(lineKeys.size());
    const QString windowText = e.summaryLast > 0 ? QString(" over the last %1 steps").arg(e.summaryLast)
                                                 : QString(" at the last step");

    std::vector<std::string> measures = measureColumns();
    measures.insert(measures.end(), {"polarisation_susceptibility", "polarisation_binder"});
    for (const std::string& measure : measures) {
        const bool spread = column(measure + "_mean") < header.size();
        const std::size_t meanAt = spread ? column(measure + "_mean") : column(measure);
        const std::size_t sdAt = column(measure + "_sd");
        std::map<std::size_t, std::vector<Point>> lines;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            if (rows[r].size() != header.size())
                continue;
            const auto mean = numberIn(rows[r][meanAt]);
            if (!mean || std::find(shown.begin(), shown.end(), lineOfRow[r]) == shown.end())
                continue;
            const double sd = spread ? numberIn(rows[r][sdAt]).value_or(0) : 0;
            lines[lineOfRow[r]].push_back({place(*layout.x, rows[r][xAt]), *mean, sd});
        }
        if (lines.empty() || most == 0)
            continue;

        const QString what = measureLabel(measure);
        Plot plot(what + " against " + settingLabel(layout.x->name) + "<br>"
                      + (spread ? "mean and one standard deviation of " : "from ") + repetitionsText(fewest, most)
                      + " a point" + windowText + shownNote(shown.size(), lineKeys.size(), "lines")
                      + (e.name.empty() ? QString() : " (" + QString::fromStdString(e.name) + ")"),
                  settingLabel(layout.x->name), what);
        double low = std::numeric_limits<double>::infinity(), high = -low, left = low, right = -low;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto line = lines.find(shown[i]);
            if (line == lines.end())
                continue;
            for (const Point& p : line->second)
                left = std::min(left, p.x), right = std::max(right, p.x);
            const auto [l, h] = addLine(*plot.chart, *plot.x, *plot.y, line->second,
                                        lineName(layout, layout.lineSettings, lineKeys[shown[i]]), lineColour(i),
                                        measureCeiling(measure), true);
            low = std::min(low, l), high = std::max(high, h);
        }
        setMeasureRange(*plot.y, measure, low, high);
        plot.x->setRange(left, right > left ? right : left + 1);
        // Evenly spaced values get a tick each, so that the points stand on the ticks.
        const std::vector<std::string>& values = layout.x->values;
        if (values.size() >= 2 && values.size() <= 12 && numberIn(values[0])) {
            const double first = place(*layout.x, values.front()), last = place(*layout.x, values.back());
            const double gap = (last - first) / double(values.size() - 1);
            bool even = true;
            for (std::size_t i = 0; i < values.size(); ++i)
                even = even && std::abs(place(*layout.x, values[i]) - (first + gap * double(i))) < 1e-9;
            if (even)
                plot.x->setTickCount(int(values.size()));
        }
        plot.chart->legend()->setVisible(!layout.lineSettings.empty());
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
        Plot plot(what + " over the run<br>mean and one standard deviation of " + repetitionsText(fewest, most)
                      + shownNote(shown.size(), combinations.size(), "combinations")
                      + (e.name.empty() ? QString() : " (" + QString::fromStdString(e.name) + ")"),
                  "iteration (steps)", what);
        double low = std::numeric_limits<double>::infinity(), high = -low, left = low, right = -low;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const int combination = combinations[shown[i]];
            std::vector<Point> points;
            for (const auto& [iteration, at] : values[combination]) {
                const std::vector<double>& v = at[m];
                if (v.empty())
                    continue;
                double sum = 0, squares = 0;
                for (double x : v)
                    sum += x;
                const double mean = sum / double(v.size());
                for (double x : v)
                    squares += (x - mean) * (x - mean);
                points.push_back({iteration, mean, v.size() > 1 ? std::sqrt(squares / double(v.size() - 1)) : 0});
                left = std::min(left, iteration), right = std::max(right, iteration);
            }
            if (points.empty())
                continue;
            std::vector<std::string> settingValues;
            for (std::size_t s : everySetting)
                settingValues.push_back(firstRun[combination]->varied[s]);
            const auto [l, h] = addLine(*plot.chart, *plot.x, *plot.y, points,
                                        lineName(layout, everySetting, settingValues), lineColour(i),
                                        measureCeiling(measures[m]), false);
            low = std::min(low, l), high = std::max(high, h);
        }
        if (left > right)
            continue;
        setMeasureRange(*plot.y, measures[m], low, high);
        plot.x->setRange(left, right > left ? right : left + 1);
        plot.x->applyNiceNumbers();
        plot.chart->legend()->setVisible(!everySetting.empty());
        if (!saveChart(plot.scene, Plot::size, what, dir + "/series-" + measures[m], error))
            return false;
    }
    return true;
}
