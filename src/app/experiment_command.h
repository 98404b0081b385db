#pragma once

#include "app/command_line.h"

#include <cstdio>
#include <optional>

/// Carries out an --experiment command line: runs the experiment here, lists its runs,
/// collects them, or writes the Slurm script. For --run I it leaves the run itself to the
/// caller: `single` gets the run's headless options. Returns the exit status.
int runExperimentCommand(const Options& options, std::optional<Options>& single, std::FILE* progress);
