#pragma once

#include "experiments/experiment_file.h"

#include <functional>
#include <string>
#include <vector>

/// This machine's name, as experiment.json lists the hosts.
std::string hostName();

/// A run whose file is there but is not the run's, and why.
struct DamagedRun {
    int run;
    std::string fault;
};

/// Writes DIR/table.csv, DIR/windows.csv, DIR/summary.csv and DIR/experiment.json from the whole run
/// files there; returns the runs with no file yet and those whose file is damaged,
/// which the tables leave out. False with `error` when a file could not be read or
/// written, and without writing anything once `stopped` says so.
bool collectRuns(const Experiment& experiment, const std::vector<ExperimentRun>& runs, const std::string& dir,
                 std::vector<int>& missing, std::vector<DamagedRun>& damaged, std::string& error,
                 const std::function<bool()>& stopped);
