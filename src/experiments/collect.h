#pragma once

#include "experiments/experiment_file.h"

#include <QByteArray>

#include <string>
#include <vector>

/// Makes `dir` and its runs folder and ties them to the experiment's bytes: the first
/// time a copy of the file goes to DIR/experiment.toml, later the file must equal it.
/// False with `error` when it cannot, or when the folder belongs to another experiment.
bool prepareDirectory(const Experiment& experiment, const std::string& dir, std::string& error);

/// This machine's name, as experiment.json lists the hosts.
std::string hostName();

/// Whether the run's file is there: it appears only whole.
bool runDone(const std::string& dir, int run);

/// Writes DIR/table.csv, DIR/summary.csv and DIR/experiment.json from the run files
/// there; returns the runs with no file yet. False with `error` when a file could not
/// be read or written.
bool collectRuns(const Experiment& experiment, const std::vector<ExperimentRun>& runs, const std::string& dir,
                 std::vector<int>& missing, std::string& error);

/// The measures' columns, as the metrics file names them.
const std::vector<std::string>& measureColumns();

/// The lines of a CSV file split into fields, quotes taken off.
std::vector<std::vector<std::string>> readCsv(const QByteArray& bytes);
