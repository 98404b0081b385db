#pragma once

#include "experiments/experiment_file.h"

#include <string>
#include <vector>

/// The job array indices as Slurm's --array takes them: "0-3,5,7-9".
std::string arrayIndices(const std::vector<int>& runs);

/// The memory one run needs, in megabytes, with room to spare.
int runMemoryMegabytes(const Experiment& experiment);

/// A generous estimate of the longest run's time on one core, in seconds, for an
/// experiment file that gives no time limit.
long long runSecondsEstimate(const Experiment& experiment);

/// A time in seconds as Slurm's --time takes it: "HH:MM:SS" or "D-HH:MM:SS".
std::string slurmTime(long long seconds);

/// Why the script cannot name the folder `dir` in its #SBATCH lines; empty when it can.
std::string slurmFolderProblem(const std::string& dir);

/// One job array: its tasks run runs `base` + index.
struct SlurmArray {
    int base = 0;
    std::vector<int> indices;
};

/// The runs in arrays whose indices stay below the cluster's MaxArraySize, as Slurm
/// requires of every index.
std::vector<SlurmArray> slurmArrays(const std::vector<int>& runs, int maxArraySize);

/// The MaxArraySize of the cluster this machine submits to; Slurm's default, 1001, when
/// it cannot be asked.
int clusterMaxArraySize();

/// A Slurm batch script whose array tasks run the first array's runs with `program`, one
/// core each (the others are submitted with the same script), each within the file's time
/// limit or an estimate; the experiment file is read where it is (a changed file is
/// refused), output files go to `dir`, which slurmFolderProblem must have passed.
std::string slurmScript(const Experiment& experiment, const std::vector<SlurmArray>& arrays, const std::string& dir,
                        const std::string& program);

/// Shell commands that submit DIR/experiment.sbatch once for each array and then a job
/// that collects the runs once every array task has ended well.
std::string slurmSubmission(const Experiment& experiment, const std::vector<SlurmArray>& arrays,
                            const std::string& dir, const std::string& program);
