#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

/// The program's own file, as built beside the tests.
std::string programFile();

/// What a finished command gave.
struct Finished {
    int status = -1;
    std::string out, err;
};

/// Runs `args` (the first is the program) and waits for it.
Finished runCommand(const std::vector<std::string>& args);

/// Starts `args` without waiting; its output goes nowhere. With `ownGroup`, in a process
/// group of its own, as a shell starts a job.
pid_t startCommand(const std::vector<std::string>& args, bool ownGroup = false);

/// The status the started command ends with: its exit status, or 128 + the signal.
int waitFor(pid_t pid);

/// A file's bytes; empty when it cannot be read.
std::string fileText(const std::string& path);

/// A fresh folder under the temporary folder, removed with its contents at the end.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
};
