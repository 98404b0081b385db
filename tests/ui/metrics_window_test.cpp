/*
 * Follows the flock measures from the simulation step to the charts and the exported file. The
 * fixture opens the metrics window from the main window's menu; clicks on Step or Run then add
 * samples to its history, and a redraw, by timer or by direct call, brings them into the series.
 * The history and the charts are checked separately, since pausing, thinning and resets affect
 * only what is plotted. Export tests read the CSV back with a small parser and compare it with the
 * history.
 */
#include "ui/metrics_window.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <QWindow>

#include <charconv>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

/// The main window shown, its metrics window opened from the popup menu.
struct MetricsWindowTest : ::testing::Test {
    MetricsWindowTest()
    {
        // Both dialogs are replaced before anything can open them, so no test waits for a user.
        // The request is recorded and the prepared answer returned.
        form.dialogs.saveFile = [this](const QString& title, const QString& ext, const QString& filter) {
            asked = {title, ext, filter};
            return saveAnswer;
        };
        form.dialogs.showError = [this](const QString& message) { errors << message; };
        form.show();
        // Lets the main window really appear before the menu item opens a second window on top of
        // it.
        QApplication::processEvents();
        form.FlockMetrics1->trigger();
        QApplication::processEvents();
    }

    // Valid because the constructor has already opened the window; closing it hides it but keeps
    // the object and its history.
    MetricsWindow& window() { return *form.metricsWindow; }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            form.ButtonStep->click();
    }
    int points(int measure) { return int(window().series[measure]->count()); }

    TForm1 form{QSize(800, 600), 9u};
    // Empty stands for a cancelled save dialog, which is the state at the start of each test.
    std::optional<QString> saveAnswer;
    QStringList asked, errors;
};

/// Fields of RFC 4180 records: quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> parseCsv(const std::string& text)
{
    // Begins with one row holding one empty field, so there is always a current field to append
    // to.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Fetched anew for each character, because adding a field or row may move the strings in
        // memory.
        std::string& field = rows.back().back();
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote: "a""b" reads as a"b. The second
            // of the pair is skipped, or it would end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // Starts an empty field at once, so a trailing comma still yields a last, empty
            // column.
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CR followed by LF ends a record; either one alone is kept as text.
            ++i;
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    // The line end after the last record has opened one more row with a single empty field, which
    // is no record. Empty input gives no rows for the same reason.
    if (rows.back().size() == 1 && rows.back()[0].empty())
        rows.pop_back();
    return rows;
}

// An empty field gives no value, which equals a measure the sample lacks. A field that is not a
// number through to its end fails the test but still returns, so the remaining fields are compared
// too.
std::optional<double> number(const std::string& field)
{
    if (field.empty())
        return std::nullopt;
    double v = 0;
    // Ignores the locale, so the file must use a decimal point wherever the tests run.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (error != std::errc() || end != field.data() + field.size())
        ADD_FAILURE() << "not a number: " << field;
    return v;
}

} // namespace

TEST_F(MetricsWindowTest, OpensFromTheMenuAsAToolWindowAboveTheMainWindow)
{
    ASSERT_NE(form.metricsWindow, nullptr);
    EXPECT_EQ(form.PopupMenu1->actions().back(), form.FlockMetrics1);
    EXPECT_EQ(form.FlockMetrics1->text(), "Flock Metrics...");
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().windowType(), Qt::Tool);
    EXPECT_EQ(window().windowTitle(), "Flock Metrics");
    EXPECT_FALSE(window().isModal());
    EXPECT_EQ(window().windowHandle()->transientParent(), form.windowHandle()) << "kept above the field";

    // Opening again shows the same window, history and all.
    steps(2);
    form.FlockMetrics1->trigger();
    // A fresh window would start with an empty history instead of these two samples.
    EXPECT_EQ(window().history().size(), 2u);

    form.close();
    EXPECT_FALSE(window().isVisible()) << "goes with the main window";
}

TEST_F(MetricsWindowTest, MeasuresEveryPresentedStepUntilClosed)
{
    steps(3);
    ASSERT_EQ(window().history().size(), 3u);
    EXPECT_EQ(window().history().back().iteration, 3);
    EXPECT_EQ(window().history().back().population, 300);
    EXPECT_EQ(window().history().back().rule, 2);

    // The charts catch up at their own pace, on the window's timer.
    EXPECT_EQ(points(0), 0);
    // Three intervals give the timer room to fire at least once, even on a slow machine.
    QTest::qWait(3 * MetricsWindow::redrawIntervalMs);
    for (int k = 0; k < MetricsWindow::measureCount; ++k)
        EXPECT_EQ(points(k), 3) << "measure " << k;
    EXPECT_EQ(window().values[4]->text(), QString::number(window().history().back().measures.groups));

    // Only presented steps are measured.
    form.RadioGroupRenderInterval->setItemIndex(1);
    steps(20);
    // Twenty steps add only two samples to the three, as this setting presents one step in ten.
    EXPECT_EQ(window().history().size(), 5u);

    // A new population resets the world; the measures follow it.
    form.RadioGroupRenderInterval->setItemIndex(0);
    form.TrackBarPopulation->setPosition(50);
    steps(1);
    // The reset puts the iteration back to zero, so one step later it is 1, although the history
    // goes on growing.
    EXPECT_EQ(window().history().back().iteration, 1);
    EXPECT_EQ(window().history().back().population, 50);

    // While running, the series grow.
    QTimer::singleShot(400, [&] { form.ButtonStop->click(); });
    // Blocks until the timer above clicks Stop, so the history is complete when the next line
    // reads its size.
    form.ButtonRun->click();
    const std::size_t ran = window().history().size();
    EXPECT_GT(ran, 10u);
    window().redraw();
    // The latest steps, thinned to what a chart can show, their extremes all kept.
    const std::size_t shown = std::min<std::size_t>(ran, MetricsWindow::shownSteps);
    EXPECT_LE(points(0), MetricsWindow::chartPoints);
    double lowest = 1e300, highest = -1e300, lowestShown = 1e300, highestShown = -1e300;
    // From the population's reset on: the charts start again there.
    std::size_t from = ran - shown;
    for (std::size_t i = from + 1; i < ran; ++i)
        if (window().history()[i].iteration < window().history()[i - 1].iteration)
            from = i;
    // Thinning may drop samples, but not below half the point limit, or below the number of
    // samples when that is smaller.
    EXPECT_GE(points(0), int(std::min<std::size_t>(ran - from, MetricsWindow::chartPoints / 2)));
    for (std::size_t i = from; i < ran; ++i) {
        lowest = std::min(lowest, *window().history()[i].measures.polarisation);
        highest = std::max(highest, *window().history()[i].measures.polarisation);
    }
    for (const QPointF& p : window().series[0]->points()) {
        lowestShown = std::min(lowestShown, p.y());
        highestShown = std::max(highestShown, p.y());
    }
    // Exact equality is meant: thinning has to keep original samples, not averages, or short peaks
    // would vanish from the chart.
    EXPECT_EQ(lowestShown, lowest);
    EXPECT_EQ(highestShown, highest);

    window().close();
    steps(4);
    EXPECT_EQ(window().history().size(), ran) << "closed, it measures nothing";
}

TEST_F(MetricsWindowTest, PauseHoldsThePlotAndClearEmptiesIt)
{
    steps(3);
    window().redraw();
    ASSERT_EQ(points(0), 3);

    window().ButtonPause->click();
    EXPECT_EQ(window().ButtonPause->text(), "Resume");
    steps(2);
    window().redraw();
    EXPECT_EQ(points(0), 3) << "the plot holds";
    EXPECT_EQ(window().history().size(), 5u) << "the measuring goes on";

    window().ButtonPause->click();
    EXPECT_EQ(window().ButtonPause->text(), "Pause");
    // Resuming redraws by itself: the two steps made during the pause show up without a call to
    // redraw.
    EXPECT_EQ(points(0), 5);

    window().ButtonClear->click();
    EXPECT_TRUE(window().history().empty());
    EXPECT_EQ(points(0), 0);
    steps(1);
    window().redraw();
    ASSERT_EQ(points(0), 1);
    // After 3 + 2 + 1 steps this is 6, not 1, so clearing the history does not restart the axis.
    EXPECT_EQ(window().series[0]->at(0).x(), form.world.iteration) << "the axis is the iteration";
}

TEST_F(MetricsWindowTest, ExportedCsvReadsBackAsTheHistory)
{
    steps(2);
    // A caption with commas, which the CSV must quote.
    form.RadioGroupRules->button(20)->click();
    steps(2);
    form.RadioGroupRules->button(0)->click();
    steps(1);

    QTemporaryDir dir;
    const QString path = dir.filePath("flock.csv");
    // No answer has been prepared yet, so this export counts as cancelled and must leave no file.
    window().ButtonExport->click();
    EXPECT_EQ(asked, QStringList({"Export CSV", ".csv", "CSV|*.csv"}));
    EXPECT_FALSE(QFile::exists(path)) << "cancelled";

    saveAnswer = path;
    window().ButtonExport->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto rows = parseCsv(file.readAll().toStdString());
    const auto& history = window().history();
    // One row for the header, so sample i is found in row i + 1.
    ASSERT_EQ(rows.size(), history.size() + 1);
    EXPECT_EQ(rows[0][0], "iteration");
    for (std::size_t i = 0; i < history.size(); ++i) {
        const std::vector<std::string>& r = rows[i + 1];
        const MetricsSample& s = history[i];
        ASSERT_EQ(r.size(), 10u) << "row " << i;
        EXPECT_EQ(r[0], std::to_string(s.iteration));
        EXPECT_EQ(r[1], std::to_string(s.rule));
        EXPECT_EQ(r[2], form.RadioGroupRules->button(s.rule)->text().toStdString());
        EXPECT_EQ(r[3], std::to_string(s.population));
        // Compared without tolerance, so the file must carry enough digits to give back the same
        // double.
        EXPECT_EQ(number(r[4]), s.measures.polarisation);
        EXPECT_EQ(number(r[5]), s.measures.milling);
        EXPECT_EQ(number(r[6]), s.measures.meanSpeed);
        EXPECT_EQ(number(r[7]), s.measures.nearestDistance);
        EXPECT_EQ(r[8], std::to_string(s.measures.groups));
        EXPECT_EQ(number(r[9]), s.measures.spread);
    }
    // Two samples precede the rule change, so row 3 is the first under rule 20. Its commas arrive
    // in one field only if the caption was quoted.
    EXPECT_EQ(rows[3][2], "20 Orbit Sun, Mars, Jupiter 1");
    EXPECT_TRUE(errors.isEmpty());
}

// The label under the charts says "Iteration": so does their axis, which starts again with
// the iteration at a reset while the history and its CSV keep the steps before it.
TEST_F(MetricsWindowTest, TheChartsAxisIsTheIterationSinceTheLastReset)
{
    steps(6);
    form.ButtonReset->click();
    steps(2);
    form.ButtonReset->click();
    steps(4);
    window().redraw();

    QTemporaryDir dir;
    saveAnswer = dir.filePath("flock.csv");
    window().ButtonExport->click();
    QFile file(*saveAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto rows = parseCsv(file.readAll().toStdString());
    // The header goes first, since its text would make the conversion to numbers throw.
    rows.erase(rows.begin());
    ASSERT_GE(rows.size(), 12u) << "the CSV keeps the steps before the resets";
    std::vector<long long> iterations;
    for (const auto& r : rows)
        iterations.push_back(std::stoll(r[0]));
    // A reset shows as a fall in the iteration. For 1 to 6, 1, 2, 1 to 4 the falls are at indexes
    // 6 and 8; the last one is kept, which leaves 12 - 8 = 4 points to plot.
    std::size_t lastReset = 0;
    for (std::size_t i = 1; i < iterations.size(); ++i)
        if (iterations[i] < iterations[i - 1])
            lastReset = i;
    // Without a reset in the file the checks below would hold trivially.
    ASSERT_GT(lastReset, 0u);
    for (int k = 0; k < MetricsWindow::measureCount; ++k) {
        EXPECT_EQ(window().stepAxis[k]->min(), iterations[lastReset]) << "measure " << k;
        EXPECT_EQ(window().stepAxis[k]->max(), iterations.back()) << "measure " << k;
        for (const QPointF& p : window().series[k]->points())
            EXPECT_GE(p.x(), iterations[lastReset]) << "measure " << k << ": a point from before the reset";
    }
    EXPECT_EQ(window().series[0]->count(), qsizetype(iterations.size() - lastReset));
}

TEST_F(MetricsWindowTest, EscapeClosesIt)
{
    ASSERT_TRUE(window().isVisible());
    // The key goes to the metrics window itself, and the main window must stay open.
    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MetricsWindowTest, ExportThatCannotBeWrittenSaysWhy)
{
    steps(1);
    QTemporaryDir dir;
    // The folder named here does not exist, so opening the file for writing fails.
    saveAnswer = dir.filePath("missing/flock.csv");
    window().ButtonExport->click();
    // Comparing the whole list also checks that the failure is reported exactly once.
    EXPECT_EQ(errors, QStringList({QString("Cannot save file \"%1\". No such file or directory")
                                       .arg(QDir::toNativeSeparators(*saveAnswer))}));
}
