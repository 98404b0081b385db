#pragma once

#include "experiments/experiment_file.h"

#include <string>
#include <vector>

/// Draws DIR/summary-MEASURE.png and .svg for each measure of DIR/summary.csv, the
/// susceptibility and Binder cumulant included: the mean with a band of one standard
/// deviation against the first varied setting, a line for each combination of the others.
/// Needs the application object; draws nothing on screen. False with `error` when a
/// picture cannot be written; an experiment that varies nothing has no pictures.
bool plotSummary(const Experiment& experiment, const std::string& dir, std::string& error);

/// Draws DIR/series-MEASURE.png and .svg for each measure of DIR/table.csv: against the
/// iteration, the mean over the repetitions with a band of one standard deviation, a line
/// for each combination (a dozen of them at most), so that one sees whether the runs
/// settled. Needs the application object. False with `error` when a picture cannot be
/// written.
bool plotSeries(const Experiment& experiment, const std::vector<ExperimentRun>& runs, const std::string& dir,
                std::string& error);
