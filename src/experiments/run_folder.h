#pragma once

#include "experiments/experiment_file.h"

#include <string>
#include <vector>

/// Makes `dir` and its runs folder; false with `error` saying why it cannot.
bool makeRunFolder(const std::string& dir, std::string& error);

/// Claims `dir` for this process until it ends. Alone: no other command may use the
/// folder meanwhile (a local experiment, a collect). Shared: others that share it may
/// (single runs, as a job array's tasks run many at once). False with
/// "DIR is in use by process P" when the folder is held the other way.
enum class FolderUse { Alone, Shared };
bool claimFolder(const std::string& dir, FolderUse use, std::string& error);

/// Ties `dir` to the experiment's bytes: the first command puts a copy of the file at
/// DIR/experiment.toml, and of its scene file at DIR/scene.toml (one command wins when
/// several start at once); every later one must find them equal. False with `error` when it cannot, or when the folder belongs to
/// another experiment.
bool prepareDirectory(const Experiment& experiment, const std::string& dir, std::string& error);

/// Removes what killed runs left under DIR/runs: the temporary files (N.csv.XXXXXX and
/// the like) that a finished run renames. Only run `only`'s when it is not negative.
void removeLeftovers(const std::string& dir, int only = -1);

/// A run's measurements as its file holds them, a row for each measured step.
using RunRows = std::vector<std::vector<std::string>>;

/// What DIR/runs/N.csv says about run N.
struct RunFileState {
    enum Kind { Missing, Whole, Damaged } kind = Missing;
    /// Why a damaged file is not the run's.
    std::string fault;
};

/// Reads the run's file and checks that it is whole: the metrics header, exactly the
/// rows the run's steps, render interval and measure give, at the iterations they
/// give, every line ended and every field a number (or empty where a measure may be);
/// and that every other output asked for is whole too.
/// `rows`, when given, gets each row's iteration and measures.
RunFileState readRunFile(const Experiment& experiment, const ExperimentRun& run, const std::string& dir,
                         RunRows* rows = nullptr);

/// Why an output the experiment asks for besides the measures (trajectories, picture,
/// video, agent file) is not whole for the run; empty when all are. `measuredSteps` is
/// the number of rows its measures have, which the trajectories must have as well.
std::string runOutputFault(const Experiment& experiment, const ExperimentRun& run, const std::string& dir,
                           std::size_t measuredSteps);

/// Whether the run's file is there and whole.
bool runDone(const Experiment& experiment, const ExperimentRun& run, const std::string& dir);

/// Before a damaged run is run again: its file goes to DIR/runs/N.csv.damaged, where it
/// can still be looked at. Says so on stderr with the fault.
void setAsideDamaged(const std::string& dir, int run, const std::string& fault);
