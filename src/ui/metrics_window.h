#pragma once

#include "metrics/flock_metrics.h"
#include "platform/controls.h"

#include <QTimer>
#include <QWidget>

#include <deque>

class QChart;
class QLabel;
class QLineSeries;
class QValueAxis;
class TForm1;

/// "Flock Metrics": a tool window over the main window that measures the flock at
/// every presented step while it is open, and plots the measures over the last
/// steps since the last reset, against the iteration. Each step is measured into the
/// history; the charts follow at a modest rate, so that plotting never holds up the flock.
class MetricsWindow : public QWidget {
public:
    explicit MetricsWindow(TForm1& form);

    /// The measures in chart order, each with its caption.
    static constexpr int measureCount = 6;
    /// Steps the history keeps; older ones are dropped.
    static constexpr std::size_t historyLimit = 100000;
    /// Steps the charts show, the latest ones.
    static constexpr int shownSteps = 2000;
    /// Points a chart's series holds at most: the lowest and highest of each run of steps.
    static constexpr int chartPoints = 400;
    /// Between two redraws of the charts.
    static constexpr int redrawIntervalMs = 200;

    /// Measures the world into the history; does nothing while the window is closed.
    void sampleStep();
    /// Brings the charts and the numbers up to the history, unless paused.
    void redraw();

    const std::deque<MetricsSample>& history() const { return history_; }
    bool paused() const { return paused_; }

    void ButtonPauseClick();
    void ButtonClearClick();
    void ButtonExportClick();

    Button* ButtonPause;
    Button* ButtonClear;
    Button* ButtonExport;
    QLineSeries* series[measureCount];
    QValueAxis* stepAxis[measureCount];
    QValueAxis* valueAxis[measureCount];
    /// The latest value of each measure, as a number.
    QLabel* values[measureCount];
    /// Iteration, rule and population of the latest sample.
    QLabel* LabelStep;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// The last shownSteps samples into the charts, the latest as numbers.
    void drawHistory();
    /// The whole history as CSV text.
    QByteArray csvText() const;
    TForm1& form_;
    std::deque<MetricsSample> history_;
    bool paused_ = false;
    /// Samples came in since the last redraw.
    bool stale_ = false;
    QTimer redrawTimer_;
};
