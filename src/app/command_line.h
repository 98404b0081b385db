#pragma once

#include "files/scene_file.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

/// What the command line asks for.
struct Options {
    bool help = false;
    bool version = false;
    /// Run the scene without a window and exit.
    bool headless = false;
    std::optional<unsigned> seed;
    /// Panel settings: those of the scene file that the command line does not name, then
    /// the command line's in the order given. Each is checked against its control's range
    /// once the panel exists.
    std::vector<SceneSetting> scene;
    /// The scene file the settings start from.
    std::string sceneFile;
    /// Every agent at depth 0, moving in the plane.
    bool flat = false;
    std::string openAgents;
    long long steps = 1000;
    int fieldWidth = 1920;
    int fieldHeight = 1080;
    /// The rate of every recorded video.
    int framesPerSecond = 60;
    std::string record;
    std::string picture;
    std::string saveAgents;
    std::string saveScene;
    std::string metrics;
    /// Every agent's track at the measured steps, as NetCDF.
    std::string trajectories;
    /// A metrics row every this many presented steps; 0 for one row after the last step.
    int measureEvery = 1;
    /// The metrics and trajectory files appear whole when every step ran, else not at all.
    bool atomic = false;
    /// The run keeps to one core: no drawing thread, and the textbook model on one thread.
    bool oneCore = false;
    /// Threads of the textbook model's step; 0 for one a core.
    int threads = 0;
    /// An experiment file and the folder of its runs and tables.
    std::string experiment;
    std::string out;
    /// Worker processes of a local experiment; 0 for one a core.
    int jobs = 0;
    bool list = false;
    std::optional<int> run;
    bool collect = false;
    bool slurm = false;
    bool submit = false;
    /// The film's notes as a Standard MIDI File.
    std::string midi;
    /// Set when the command line cannot be run; says what is wrong.
    std::string error;
    /// The error is in a file the command line names, not in the command line itself.
    bool errorInFile = false;
};

/// The text --help prints; it lists the panel's rules, spaces, colour modes and shapes.
std::string usage();

/// What is wrong with `text` as the value of the setting `spec`, the option `name` ("--radius
/// needs a whole number, not 'x'"); empty when nothing is. A panel setting's whole number is
/// checked against its control's range once the panel exists.
std::string valueMistake(const std::string& name, const SettingSpec& spec, const std::string& text);

/// Reads the whole command line before Qt starts, so that a mistake is reported the same
/// way with a display or without one. Qt's own options are let through for Qt to take.
Options readOptions(int argc, char** argv);

/// The run's settings once merged, for runConflict: the last word on each, the command
/// line's or the scene file's, with the field of a headless run (a window's is its
/// screen). It reads `options` when asked, which must outlive it.
SettingLookup mergedSettings(const Options& options);

/// The arguments to hand to Qt. A headless run draws into memory whatever platform is
/// asked for, so Qt's -platform and its value are left out of it.
std::vector<char*> qtArguments(int argc, char** argv, bool headless);
