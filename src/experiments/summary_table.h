#pragma once

#include "experiments/experiment_file.h"
#include "experiments/window_statistics.h"

#include <string>
#include <vector>

/// A setting point of the summary: its setting columns' fields, already written as CSV
/// (comma-separated), and what each of its whole runs gave over the window.
struct SummaryPoint {
    std::string settings;
    std::vector<RunAverages> runs;
};

/// summary.csv's header, after the settings' header (comma-separated, no line end).
std::string summaryHeader(const std::string& settingsHeader);

/// summary.csv's line for a point, without the line end.
std::string summaryLine(const SummaryPoint& point);

/// windows.csv's header after the run's own columns and its settings' (comma-separated,
/// no line end): what each run's window gave, as the summary's points take it.
std::string windowsHeader();

/// A run's fields of windows.csv, each after a comma.
std::string windowFields(const RunAverages& run);

/// One line naming the points of DIR/summary.csv with a run whose window had not settled,
/// as the varied settings tell them apart; empty when every run had or none could be checked.
std::string unsettledNote(const Experiment& experiment, const std::string& dir);
