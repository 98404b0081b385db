#include "experiments/collect.h"

#include "experiments/run_folder.h"
#include "experiments/window_statistics.h"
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

std::string number(double v)
{
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    return std::string(digits, end);
}

bool write(const std::string& path, const std::string& text, std::string& error)
{
    QString reason;
    if (writeWholeFile(q(path), QByteArray::fromStdString(text), reason))
        return true;
    error = path + ": " + reason.toStdString();
    return false;
}

/// Mean, standard deviation (of a sample), least and greatest of the values there are.
std::string statistics(const std::vector<double>& values)
{
    if (values.empty())
        return ",,,";
    const WindowStatistics s = windowStatistics(values);
    return number(s.mean) + "," + (s.sd ? number(*s.sd) : "") + "," + number(s.min) + "," + number(s.max);
}

std::string optionalNumber(const std::optional<double>& v) { return v ? number(*v) : ""; }

/// The rows of a run that its summary takes: the last, or those of the last steps.
std::vector<const std::vector<std::string>*> windowRows(const Experiment& e, const RunRows& rows)
{
    std::vector<const std::vector<std::string>*> taken;
    if (e.summaryLast == 0) {
        if (!rows.empty())
            taken.push_back(&rows.back());
        return taken;
    }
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
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

bool collectRuns(const Experiment& e, const std::vector<ExperimentRun>& runs, const std::string& dir,
                 std::vector<int>& missing, std::vector<DamagedRun>& damaged, std::string& error,
                 const std::function<bool()>& stopped)
{
    std::string table = "run,repetition,seed" + settingsHeader() + ",iteration";
    for (const std::string& m : measureColumns())
        table.append(",").append(m);
    table += lineEnd;

    const std::size_t measures = measureColumns().size();
    // Per combination, each measure's values in the runs' windows, pooled.
    std::vector<std::vector<std::vector<double>>> pooled;
    std::vector<int> repetitionsDone;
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
        if (std::size_t(run.combination) >= pooled.size()) {
            pooled.resize(run.combination + 1, std::vector<std::vector<double>>(measures));
            repetitionsDone.resize(run.combination + 1);
        }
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
        const std::string prefix = std::to_string(run.number) + "," + std::to_string(run.repetition) + ","
                                   + std::to_string(run.seed) + settingsFields(e, run);
        for (const auto& row : rows) {
            table += prefix;
            for (const std::string& field : row)
                table.append(",").append(csvField(field));
            table += lineEnd;
        }
        ++repetitionsDone[run.combination];
        for (const std::vector<std::string>* row : windowRows(e, rows))
            for (std::size_t m = 0; m < measures; ++m) {
                const std::string& field = (*row)[m + 1];
                double v = 0;
                if (!field.empty() && std::from_chars(field.data(), field.data() + field.size(), v).ec == std::errc())
                    pooled[run.combination][m].push_back(v);
            }
    }

    std::string summary = settingsHeader().substr(1) + ",repetitions";
    for (const std::string& m : measureColumns())
        for (const char* s : {"_mean", "_sd", "_min", "_max"})
            summary.append(",").append(m + s);
    summary += ",polarisation_susceptibility,polarisation_binder";
    summary += lineEnd;
    const std::vector<std::string> columns = settingColumns();
    const std::size_t populationColumn =
        std::size_t(std::find(columns.begin(), columns.end(), "population") - columns.begin());
    for (std::size_t c = 0; c < pooled.size(); ++c) {
        const ExperimentRun& first = runs[c * std::size_t(e.repetitions)];
        summary += settingsFields(e, first).substr(1) + "," + std::to_string(repetitionsDone[c]);
        for (std::size_t m = 0; m < measures; ++m)
            summary.append(",").append(statistics(pooled[c][m]));
        // Polarisation is the first measure.
        const std::vector<double>& phi = pooled[c][0];
        const double population = std::stod(runSettingValues(e, first)[populationColumn]);
        summary.append(",").append(optionalNumber(susceptibility(phi, population)));
        summary.append(",").append(optionalNumber(binderCumulant(phi)));
        summary += lineEnd;
    }

    const QFileInfo started(q(dir + "/experiment.toml"));
    // This host, and those that ran single runs (--run, as array tasks do) and said so.
    QStringList hosts{QString::fromStdString(hostName())};
    for (const ExperimentRun& run : runs) {
        std::string named, why;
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
    // What is written from here on is written whole, so that the three tables agree.
    if (stopped())
        return stop();
    return write(dir + "/table.csv", table, error) && write(dir + "/summary.csv", summary, error)
           && write(dir + "/experiment.json", QJsonDocument(about).toJson().toStdString(), error);
}
