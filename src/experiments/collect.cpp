/*
 * Gathers the result files of an experiment's runs into three CSV tables and a JSON record in the
 * experiment's folder. One pass over the runs sorts them into whole, missing and damaged; a whole
 * run adds its rows to the full table, its window averages to the windows table and the same
 * averages to its combination's point, from which the summary is made afterwards. All text is
 * built in memory first, so a stop or a bad run file is met before any of the four outputs is
 * touched.
 */
#include "experiments/collect.h"

#include "experiments/run_folder.h"
#include "experiments/summary_table.h"
#include "metrics/metrics_csv.h"
#include "platform/file_reading.h"
#include "platform/file_writing.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <optional>
#include <unistd.h>

#ifndef FLOCKWORK_VERSION
#define FLOCKWORK_VERSION "unknown"
#endif

namespace {

constexpr std::string_view lineEnd = "\r\n";

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string csvField(const std::string& text)
{
    std::string field;
    appendCsvText(field, text);
    return field;
}

} // namespace

namespace {

bool write(const std::string& path, const std::string& text, std::string& error)
{
    QString reason;
    if (writeWholeFile(q(path), QByteArray::fromStdString(text), reason))
        return true;
    error = path + ": " + reason.toStdString();
    return false;
}

/// The rows of a run that its summary takes: the last, or those of the last steps.
std::vector<const std::vector<std::string>*> windowRows(const Experiment& e, const RunRows& rows)
{
    std::vector<const std::vector<std::string>*> taken;
    if (e.summaryLast == 0) {
        if (!rows.empty())
            taken.push_back(&rows.back());
        return taken;
    }
    // The bound is exclusive: with 1000 steps and summaryLast 200, iterations 801 to 1000 are
    // taken. A row whose first field is not a number is left out.
    for (const auto& row : rows) {
        long long iteration = 0;
        const std::string& field = row[0];
        if (std::from_chars(field.data(), field.data() + field.size(), iteration).ec == std::errc()
            && iteration > e.steps - e.summaryLast)
            taken.push_back(&row);
    }
    return taken;
}

/// The settings' columns, for the header.
std::string settingsHeader()
{
    std::string header;
    for (const std::string& name : settingColumns())
        header.append(",").append(csvField(name));
    return header;
}

/// The run's settings' fields, each after a comma.
std::string settingsFields(const Experiment& e, const ExperimentRun& run)
{
    std::string fields;
    for (const std::string& value : runSettingValues(e, run))
        fields.append(",").append(csvField(value));
    return fields;
}

} // namespace

std::string hostName()
{
    // Zeroed, with the last byte withheld from gethostname, so that a name cut short still ends in
    // a null.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// Missing and damaged runs do not make this fail: they are reported through their lists and the
// tables are made from the rest. False means that it was stopped or that a file could not be
// written, with the reason in error.
bool collectRuns(const Experiment& e, const std::vector<ExperimentRun>& runs, const std::string& dir,
                 std::vector<int>& missing, std::vector<DamagedRun>& damaged, std::string& error,
                 const std::function<bool()>& stopped)
{
    // What a row's run was asked for beyond its settings, so that the row alone can be run
    // again and its run's window taken again.
    std::string table = "run,repetition,seed" + settingsHeader() + ",steps,measure,summary,iteration";
    // For 1000 steps, measureEvery 10 and summaryLast 200 this is ",1000,every 10,last 200"; a
    // zero in either of the last two gives "end".
    const std::string howRun = "," + std::to_string(e.steps) + ","
                               + (e.measureEvery ? "every " + std::to_string(e.measureEvery) : "end") + ","
                               + (e.summaryLast ? "last " + std::to_string(e.summaryLast) : "end");
    for (const std::string& m : measureColumns())
        table.append(",").append(m);
    table += lineEnd;
    std::string windows = "run,repetition,seed" + settingsHeader() + "," + windowsHeader() + std::string(lineEnd);

    const std::size_t measures = measureColumns().size();
    // Per combination, what each whole run gave over its window.
    std::vector<SummaryPoint> points;
    const std::vector<std::string> columns = settingColumns();
    // The index found among the column names is later used on runSettingValues(), so both must
    // keep the same order.
    const std::size_t populationColumn =
        std::size_t(std::find(columns.begin(), columns.end(), "population") - columns.begin());
    QJsonArray runList;
    missing.clear();
    damaged.clear();
    const auto stop = [&] {
        error = "stopped";
        return false;
    };
    for (const ExperimentRun& run : runs) {
        if (stopped())
            return stop();
        // Combinations count from 0 and index points directly, so the vector grows to the highest
        // one met, even if that run turns out to be missing.
        if (std::size_t(run.combination) >= points.size())
            points.resize(run.combination + 1);
        RunRows rows;
        const RunFileState state = readRunFile(e, run, dir, &rows);
        const char* status = state.kind == RunFileState::Whole ? "done"
                             : state.kind == RunFileState::Missing ? "missing"
                                                                   : "damaged";
        runList.append(QJsonObject{{"run", run.number}, {"seed", qint64(run.seed)}, {"status", status}});
        if (state.kind == RunFileState::Missing)
            missing.push_back(run.number);
        if (state.kind == RunFileState::Damaged)
            damaged.push_back({run.number, state.fault});
        if (state.kind != RunFileState::Whole)
            continue;
        const std::string which = std::to_string(run.number) + "," + std::to_string(run.repetition) + ","
                                  + std::to_string(run.seed) + settingsFields(e, run);
        const std::string prefix = which + howRun;
        for (const auto& row : rows) {
            table += prefix;
            for (const std::string& field : row)
                table.append(",").append(csvField(field));
            table += lineEnd;
        }
        std::vector<std::vector<double>> window(measures);
        const std::vector<const std::vector<std::string>*> taken = windowRows(e, rows);
        for (const std::vector<std::string>* row : taken)
            for (std::size_t m = 0; m < measures; ++m) {
                // Field 0 is the iteration, so measure m sits at m + 1. An empty or unreadable
                // field adds nothing, and one measure's window can be shorter than another's.
                const std::string& field = (*row)[m + 1];
                double v = 0;
                if (!field.empty() && std::from_chars(field.data(), field.data() + field.size(), v).ec == std::errc())
                    window[m].push_back(v);
            }
        // The mean spacing of the rows taken: 20 rows from iteration 810 to 1000 give 190 / 19 =
        // 10 steps. A single row has no spacing and gives 0.
        const double stepsPerRow =
            taken.size() > 1 ? (std::stod(taken.back()->at(0)) - std::stod(taken.front()->at(0))) / double(taken.size() - 1)
                             : 0;
        points[run.combination].runs.push_back(
            runAverages(window, std::stod(runSettingValues(e, run)[populationColumn]), stepsPerRow));
        windows += which + windowFields(points[run.combination].runs.back()) + std::string(lineEnd);
    }

    std::string summary = summaryHeader(settingsHeader().substr(1)) + std::string(lineEnd);
    for (std::size_t c = 0; c < points.size(); ++c) {
        // Relies on runs being ordered by combination, with all repetitions of one side by side:
        // with 5 repetitions, combination 2 starts at index 10. The substr drops the leading comma
        // that settingsFields() puts before its first value.
        points[c].settings = settingsFields(e, runs[c * std::size_t(e.repetitions)]).substr(1);
        summary += summaryLine(points[c]) + std::string(lineEnd);
    }

    // The file's modification time stands for the start of the experiment, so rewriting it in this
    // folder would move the recorded start.
    const QFileInfo started(q(dir + "/experiment.toml"));
    // This host, and those that ran single runs (--run, as array tasks do) and said so.
    QStringList hosts{QString::fromStdString(hostName())};
    for (const ExperimentRun& run : runs) {
        std::string named, why;
        // A host note that cannot be read is passed over without an error, and a name already
        // listed is not added again.
        if (readInputFile(runFiles(e, dir, run.number).host, InputKind::Note, named, why)) {
            const QString host = QString::fromStdString(named).trimmed();
            if (!host.isEmpty() && !hosts.contains(host))
                hosts.append(host);
        }
    }
    QJsonObject about{
        {"name", q(e.name)},
        {"file", q(e.path)},
        {"content", q(e.content)},
        {"program", "flockwork"},
        {"version", FLOCKWORK_VERSION},
        {"started", started.lastModified().toUTC().toString(Qt::ISODate)},
        {"finished", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {"hosts", QJsonArray::fromStringList(hosts)},
        {"runs", runList},
    };
    if (!e.scenePath.empty())
        about.insert("scene", QJsonObject{{"file", q(e.scenePath)}, {"content", q(e.sceneContent)}});
    // What is written from here on is written whole, so that the tables agree.
    if (stopped())
        return stop();
    // The chain ends at the first write that fails, leaving the files before it in place;
    // experiment.json is written only after all three tables have been.
    return write(dir + "/table.csv", table, error) && write(dir + "/windows.csv", windows, error)
           && write(dir + "/summary.csv", summary, error)
           && write(dir + "/experiment.json", QJsonDocument(about).toJson().toStdString(), error);
}
