#pragma once

#include "experiments/experiment_file.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/// From now on SIGINT, SIGTERM and SIGHUP only ask the experiment to stop (see
/// experimentStopSignal), and Ctrl+Z (SIGTSTP) pauses the workers with it.
void catchExperimentStops();

/// The signal that asked the experiment to stop; 0 while none did.
int experimentStopSignal();

/// Runs every run of `runs` not yet done, each in a process of its own, at most `jobs`
/// at a time; a run whose file is damaged is set aside and run again. A run's errors go
/// to DIR/runs/N.log when it fails. SIGINT, SIGTERM and SIGHUP stop the workers;
/// what they were running leaves no file. A worker ends when the experiment dies. Progress goes to `progress` (a bar on a
/// terminal, else one line at the end). Returns 0 when every run is done, 1 when one
/// failed or could not start, 128 + the signal when stopped.
///
/// Each worker is a fork of this process that calls `runHere` with the run's headless
/// arguments and ends with what it returns: the same run as `flockwork` started with
/// them, without loading the program's libraries again for every run.
int runLocally(const Experiment& experiment, const std::vector<ExperimentRun>& runs, const std::string& dir, int jobs,
               std::FILE* progress, const std::function<int(const std::vector<std::string>&)>& runHere);

/// The cores this process may run on.
int availableCores();
