#pragma once

#include <optional>
#include <string>

/// What the command line asks for.
struct Options {
    bool help = false;
    bool version = false;
    std::optional<unsigned> seed;
    /// Set when the command line cannot be run; says what is wrong.
    std::string error;
};

/// The text --help prints.
extern const char* const usage;

/// Reads the whole command line before Qt starts, so that a mistake is reported the same
/// way with a display or without one. Qt's own options are let through for Qt to take.
Options readOptions(int argc, char** argv);
