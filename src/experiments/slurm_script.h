#pragma once

#include "experiments/experiment_file.h"

#include <string>
#include <vector>

/// The job array indices as Slurm's --array takes them: "0-3,5,7-9".
std::string arrayIndices(const std::vector<int>& runs);

/// The memory one run needs, in megabytes, with room to spare.
int runMemoryMegabytes(const Experiment& experiment);

/// A Slurm batch script whose array tasks run `runs` with `program`, one core each; the
/// experiment file is read where it is (a changed file is refused), output files go to `dir`.
std::string slurmScript(const Experiment& experiment, const std::vector<int>& runs, const std::string& dir,
                        const std::string& program);

/// Shell commands that submit DIR/experiment.sbatch and then a job that collects the
/// runs once every array task has ended well.
std::string slurmSubmission(const Experiment& experiment, const std::string& dir, const std::string& program);
