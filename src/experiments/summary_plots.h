#pragma once

#include "experiments/experiment_file.h"

#include <string>

/// Draws DIR/summary-MEASURE.png for each measure from DIR/summary.csv: the mean with a
/// band of one standard deviation against the first varied setting, a line for each
/// value of the second. Needs the application object; draws nothing on screen. False
/// with `error` when a picture cannot be written; an experiment that varies nothing has
/// no pictures.
bool plotSummary(const Experiment& experiment, const std::string& dir, std::string& error);
