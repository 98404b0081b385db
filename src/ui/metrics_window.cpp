/*
 * Charts six measures of the flock, shows their latest values as numbers and exports the samples
 * as CSV. Sampling and drawing are decoupled: sampleStep appends to history_ and sets stale_, and
 * the timer later finds the mark and calls redraw, which reaches drawHistory unless paused.
 * Showing the window starts that timer and hiding it stops it. A pause freezes the charts alone,
 * since samples still come in. Clear and Export act on the whole of history_, not just the part
 * the charts show.
 */
#include "ui/metrics_window.h"

#include "metrics/metrics_csv.h"
#include "platform/file_writing.h"
#include "ui/unit1.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QRadioButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A row's index is the k shared by measureOf, the series, the axes and the value labels.
struct Measure {
    const char* caption;
    /// Decimals of the number shown.
    int decimals;
    /// The measure lies in 0..1, and the chart keeps that range.
    bool unitRange;
};

// The order must match the cases of measureOf. A row too many does not compile, but a missing one
// would be zero-filled and leave a null caption.
constexpr Measure measures[MetricsWindow::measureCount] = {
    {"Polarisation", 3, true}, {"Milling", 3, true},         {"Mean speed", 3, false},
    {"Mean nearest distance", 1, false}, {"Groups", 0, false}, {"Spread", 1, false},
};

// The optional result lets a sample lack a measure: drawHistory then leaves it out of the curve,
// and numberShown puts a dash.
std::optional<double> measureOf(const FlockMetrics& m, int k)
{
    switch (k) {
    case 0:
        return m.polarisation;
    case 1:
        return m.milling;
    case 2:
        return m.meanSpeed;
    case 3:
        return m.nearestDistance;
    case 4:
        return m.groups;
    default:
        return m.spread;
    }
}

/// The least of 1, 2 or 5 times a power of ten that is not below v; 1 for nothing.
double roundedUp(double v)
{
    // Written as a negation so that NaN also gives 1; the logarithm below needs a positive v.
    if (!(v > 0))
        return 1;
    // For v = 37 the decade is 10 and the steps try 10, 20 and 50, so the result is 50.
    const double decade = std::pow(10.0, std::floor(std::log10(v)));
    for (double step : {1.0, 2.0, 5.0})
        if (step * decade >= v)
            return step * decade;
    // Reached when v is above five decades: 70 gives 100.
    return 10 * decade;
}

// An empty value becomes a dash, so that it cannot be read as a zero; decimals is then unused.
QString numberShown(const std::optional<double>& v, int decimals)
{
    return v ? QLocale().toString(*v, 'f', decimals) : QStringLiteral("\u2013");
}

} // namespace

MetricsWindow::MetricsWindow(TForm1& form) : QWidget(&form, Qt::Tool), form_(form)
{
    setWindowTitle("Flock Metrics");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid, 1);
    for (int k = 0; k < measureCount; ++k) {
        auto* header = new QHBoxLayout;
        auto* caption = new QLabel(measures[k].caption, this);
        values[k] = new QLabel(numberShown(std::nullopt, 0), this);
        QFont bold = values[k]->font();
        bold.setBold(true);
        values[k]->setFont(bold);
        header->addWidget(caption);
        header->addStretch();
        header->addWidget(values[k]);

        // The chart takes ownership of its series and axes, and the view that of the chart, so
        // these members are plain pointers that must not be deleted here.
        series[k] = new QLineSeries;
        auto* chart = new QChart;
        chart->addSeries(series[k]);
        chart->legend()->hide();
        chart->setMargins(QMargins(2, 2, 2, 2));
        stepAxis[k] = new QValueAxis;
        stepAxis[k]->setLabelFormat("%d");
        stepAxis[k]->setTickCount(3);
        valueAxis[k] = new QValueAxis;
        valueAxis[k]->setTickCount(3);
        // Three ticks on 0..1 fall on 0, 0.5 and 1, so one decimal is enough. Counts can use whole
        // numbers because drawHistory gives them an even top.
        valueAxis[k]->setLabelFormat(measures[k].unitRange ? "%.1f" : measures[k].decimals == 0 ? "%d" : "%g");
        // Final for the measures kept in 0..1; for the others it holds until drawHistory sets a
        // top.
        valueAxis[k]->setRange(0, 1);
        chart->addAxis(stepAxis[k], Qt::AlignBottom);
        chart->addAxis(valueAxis[k], Qt::AlignLeft);
        // A series can be attached only to an axis of the same chart, so addSeries and addAxis
        // come first.
        series[k]->attachAxis(stepAxis[k]);
        series[k]->attachAxis(valueAxis[k]);
        auto* view = new QChartView(chart, this);
        view->setMinimumSize(260, 150);

        auto* cell = new QVBoxLayout;
        cell->addLayout(header);
        cell->addWidget(view, 1);
        // Three charts to a row: k = 4 lands in row 1, column 1.
        grid->addLayout(cell, k / 3, k % 3);
    }

    auto* bar = new QHBoxLayout;
    LabelStep = new QLabel(this);
    ButtonPause = new Button(this, "Pause");
    ButtonClear = new Button(this, "Clear");
    ButtonExport = new Button(this, "Export CSV...");
    ButtonPause->onClick = [this] { ButtonPauseClick(); };
    ButtonClear->onClick = [this] { ButtonClearClick(); };
    ButtonExport->onClick = [this] { ButtonExportClick(); };
    bar->addWidget(LabelStep, 1);
    bar->addWidget(ButtonPause);
    bar->addWidget(ButtonClear);
    bar->addWidget(ButtonExport);
    layout->addLayout(bar);

    resize(960, 560);
    // At the field's right, clear of the panel where the screen is wide enough and
    // below the recording's badge.
    const QRect field = form.geometry();
    // Needs the resize above, as width() enters the sum. With a field from 0 to 1919 the left edge
    // is 1919 - 960 - 40 = 919; on a narrow field the first term wins and keeps the window's left
    // edge inside.
    move(std::max(field.left() + 40, field.right() - width() - 40), field.top() + 60);
    redrawTimer_.setInterval(redrawIntervalMs);
    // Only connected here; showEvent starts the timer. While no step is sampled stale_ stays false
    // and the ticks cost nothing.
    QObject::connect(&redrawTimer_, &QTimer::timeout, this, [this] {
        if (stale_)
            redraw();
    });
}

void MetricsWindow::sampleStep()
{
    // Closed, the window measures nothing: the flock runs as if it did not exist.
    if (!isVisible())
        return;
    history_.push_back(sampleFlock(form_.world));
    // Each call adds one sample, so dropping one is enough to hold the limit.
    if (history_.size() > historyLimit)
        history_.pop_front();
    stale_ = true;
}

// Returning early on a pause leaves stale_ set.
void MetricsWindow::redraw()
{
    if (!paused_)
        drawHistory();
}

void MetricsWindow::drawHistory()
{
    stale_ = false;
    // Handled apart because size() - 1 below would wrap round on an empty history, and back()
    // would have nothing to return.
    if (history_.empty()) {
        for (int k = 0; k < measureCount; ++k) {
            series[k]->clear();
            values[k]->setText(numberShown(std::nullopt, 0));
        }
        LabelStep->clear();
        return;
    }
    // The charts start again where the iteration does, at the last reset.
    std::size_t first = history_.size() - std::min<std::size_t>(history_.size(), shownSteps);
    // Searching backwards finds the latest reset: for iterations 8, 9, 0, 1 the drop is at index
    // 2, and the chart starts there. Equal iterations are no reset.
    for (std::size_t i = history_.size() - 1; i > first; --i)
        if (history_[i].iteration < history_[i - 1].iteration) {
            first = i;
            break;
        }
    const std::size_t shown = history_.size() - first;
    // A chart is a few hundred pixels wide: each run of steps that falls on a couple
    // of pixels is drawn as its lowest and highest point, which keeps every spike
    // while the series hands Qt Charts a tenth of the points.
    const std::size_t run = (shown + chartPoints / 2 - 1) / (chartPoints / 2);
    for (int k = 0; k < measureCount; ++k) {
        QList<QPointF> points;
        points.reserve(qsizetype(chartPoints + 2));
        double top = 0;
        for (std::size_t from = first; from < history_.size(); from += run) {
            const std::size_t to = std::min(from + run, history_.size());
            std::optional<QPointF> low, high;
            for (std::size_t i = from; i < to; ++i) {
                const std::optional<double> v = measureOf(history_[i].measures, k);
                if (!v)
                    continue;
                const QPointF p(double(history_[i].iteration), *v);
                if (!low || *v < low->y())
                    low = p;
                if (!high || *v > high->y())
                    high = p;
            }
            if (!low)
                continue;
            // The two points go in by iteration, so the line never turns back; if both have the
            // same iteration, one is enough.
            points.append(low->x() <= high->x() ? *low : *high);
            if (low->x() != high->x())
                points.append(low->x() <= high->x() ? *high : *low);
            top = std::max(top, high->y());
        }
        series[k]->replace(points);
        const int firstIteration = history_[first].iteration;
        // At least one iteration wide, as a single sample would otherwise give a range with equal
        // ends.
        stepAxis[k]->setRange(firstIteration, std::max(history_.back().iteration, firstIteration + 1));
        // Moved only when the top changes its round number: an axis costs more to set
        // than the points.
        // A count keeps whole numbers at its three ticks.
        const double axisTop = measures[k].decimals == 0 ? 2 * std::max(1.0, std::ceil(top / 2)) : roundedUp(top);
        // A highest count of 5 gives a top of 2 * 3 = 6 and ticks at 0, 3 and 6; a spread of 37
        // gives a top of 50.
        if (!measures[k].unitRange && valueAxis[k]->max() != axisTop)
            valueAxis[k]->setRange(0, axisTop);
        values[k]->setText(numberShown(measureOf(history_.back().measures, k), measures[k].decimals));
    }
    const MetricsSample& last = history_.back();
    LabelStep->setText(QString("Iteration %1   Rule %2   Population %3")
                           .arg(TForm1::intText(last.iteration), TForm1::intText(last.rule),
                                TForm1::intText(last.population)));
}

void MetricsWindow::ButtonPauseClick()
{
    paused_ = !paused_;
    ButtonPause->setText(paused_ ? "Resume" : "Pause");
    // Draws at once instead of waiting for the next tick.
    if (!paused_)
        redraw();
}

// Calls drawHistory and not redraw, so that the charts empty even during a pause.
void MetricsWindow::ButtonClearClick()
{
    history_.clear();
    drawHistory();
}

QByteArray MetricsWindow::csvText() const
{
    std::string text = csvHeader();
    const RadioGroup* rules = form_.RadioGroupRules;
    // A rule index outside the group's buttons, such as -1, gets an empty caption instead of a
    // lookup past the end.
    for (const MetricsSample& s : history_) {
        const std::string caption =
            s.rule >= 0 && s.rule < rules->count() ? rules->button(s.rule)->text().toStdString() : std::string();
        text += csvRow(s, caption);
    }
    return QByteArray(text.data(), qsizetype(text.size()));
}

void MetricsWindow::ButtonExportClick()
{
    const std::optional<QString> path = form_.dialogs.saveFile("Export CSV", ".csv", "CSV|*.csv");
    if (!path)
        return;
    QString reason;
    // The text is built only once a path is chosen, so it holds the history as it stands now, and
    // a cancelled dialog costs nothing.
    if (!writeWholeFile(*path, csvText(), reason))
        form_.dialogs.showError(QString("Cannot save file \"%1\". %2").arg(QDir::toNativeSeparators(*path), reason));
}

void MetricsWindow::keyPressEvent(QKeyEvent* event)
{
    // Some desktops give a tool window no title bar to close it by.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}

void MetricsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Forces a draw at the first tick even if the flock is standing still.
    stale_ = true;
    redrawTimer_.start();
}

void MetricsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    redrawTimer_.stop();
}
