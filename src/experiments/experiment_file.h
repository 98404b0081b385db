#pragma once

#include "files/scene_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// One setting of a run as the headless runner takes it: the option's name without the
/// dashes, its value as written on the command line, and the line of the experiment file
/// that sets it (0 for one from the scene file, set before them all).
using RunSetting = SceneSetting;

/// A varied setting with its values in the order they are run.
struct VariedSetting {
    std::string name;
    std::vector<std::string> values;
    int line = 0;
};

/// What an experiment file asks for, checked in full.
struct Experiment {
    /// The file as given, and its bytes: a run directory belongs to exactly these bytes.
    std::string path;
    std::string content;
    /// The scene file the settings start from, and its bytes, which belong to the experiment too.
    std::string scenePath, sceneContent;
    std::string name;
    long long steps = 1000;
    int fieldWidth = 1920;
    int fieldHeight = 1080;
    std::uint64_t seed = 0;
    int repetitions = 1;
    /// A measurement every this many presented steps; 0 for the last step only.
    int measureEvery = 1;
    /// The summary's window: the rows of the last this many steps of each run; 0 for
    /// each run's last row only.
    long long summaryLast = 0;
    /// Fixed settings: the scene file's that the experiment file does not name, then its own in file order.
    std::vector<RunSetting> scene;
    /// Varied settings in file order; the first varies slowest.
    std::vector<VariedSetting> vary;
    /// Settings that vary together, all with as many values: the i-th values of each make
    /// one point, and the points vary slower than every setting of `vary`.
    std::vector<VariedSetting> together;
    bool picture = false;
    bool video = false;
    bool agents = false;
    /// The time limit of each run on a cluster, in seconds; 0 when the file gives none.
    long long timeLimit = 0;
    bool trajectories = false;
    /// Whether the plots carry a title; a paper's figure has a caption instead.
    bool plotTitles = false;
};

/// One headless run of an experiment.
struct ExperimentRun {
    int number = 0;
    /// Which product of the varied values it runs, counted like `number` without repetitions.
    int combination = 0;
    int repetition = 0;
    std::uint32_t seed = 0;
    /// The varied settings' values for this run, in the order of variedSettings.
    std::vector<std::string> varied;
};

/// Reads and checks the file; nullopt with `error` ("FILE:LINE: key: what is wrong")
/// for a file that cannot be run as it is.
std::optional<Experiment> readExperiment(const std::string& path, std::string& error);

/// The settings that take more than one value: those of [together], then those of [vary],
/// each in file order, as ExperimentRun::varied holds their values.
std::vector<const VariedSetting*> variedSettings(const Experiment& experiment);

/// Every run of the experiment in run-number order: the points of [together] crossed with
/// the product of the [vary] values, each repeated, repetitions of one combination next
/// to each other.
std::vector<ExperimentRun> runList(const Experiment& experiment);

/// Every value `name` takes in the experiment's runs, with the scene file, [scene], [vary]
/// and [together] merged; the experiment's own field when nothing else sets the field;
/// empty when nothing sets it.
std::vector<std::string> settingValues(const Experiment& experiment, const std::string& name);

/// The value run `run` has for `name` as the experiment sets it (the experiment's own field
/// when nothing else sets the field); nullopt when the run starts from the program's own.
std::optional<std::string> runValue(const Experiment& experiment, const ExperimentRun& run, const std::string& name);

/// Each set of values that the settings `names` take together in the experiment's runs,
/// merged as for settingValues; other settings are left out, so a set may stand for many runs.
void forEachValueSet(const Experiment& experiment, const std::vector<std::string>& names,
                     const std::function<void(const SettingLookup&)>& visit);

/// How many runs the experiment has.
std::size_t runCount(const Experiment& experiment);

/// Run `number` of runList, made without building the others.
ExperimentRun runAt(const Experiment& experiment, int number);

/// Each run of runList in turn, made once: an experiment may have more runs than a list holds.
void forEachRun(const Experiment& experiment, const std::function<void(const ExperimentRun&)>& visit);

/// SplitMix64's output for the given state: consecutive states give unrelated numbers.
std::uint64_t splitMix64(std::uint64_t state);

/// The headless runner's arguments (without the program's name) that run `run` and
/// write its files under `dir`/runs; `dir` should be absolute so that they run anywhere.
std::vector<std::string> headlessArguments(const Experiment& experiment, const ExperimentRun& run,
                                           const std::string& dir);

/// The files of run `run` under `dir`/runs; an output the experiment does not ask for is empty.
struct RunFiles {
    /// The measurements, which also mark the run as done.
    std::string metrics;
    std::string picture, video, agents, trajectories;
    /// What a failed run said, and the host it ran on.
    std::string log, host;
};
RunFiles runFiles(const Experiment& experiment, const std::string& dir, int run);

/// The run's measurements file, which also marks it as done.
std::string runFile(const std::string& dir, int run);

/// The run's value for each of settingColumns(), given or not.
std::vector<std::string> runSettingValues(const Experiment& experiment, const ExperimentRun& run);
