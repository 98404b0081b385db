#pragma once

#include <cstdint>
#include <string>

/// The kinds of file the program reads, each with the most it takes of one. A file
/// larger than its kind ever is was given by mistake (a disk image, a log), and
/// reading it whole would only fill the memory.
enum class InputKind { Scene, Experiment, AgentData, Table, Note, Output };

/// The most bytes a file of `kind` may hold.
std::uint64_t largestInput(InputKind kind);

/// The bytes of the regular file at `path`, read whole. A folder, a pipe or a device is
/// refused before it is opened (opening some has effects of their own, reading a pipe
/// may wait for ever), and so is a file larger than its kind allows. False with
/// `reason`, one line, when it cannot be read.
bool readInputFile(const std::string& path, InputKind kind, std::string& bytes, std::string& reason);

/// Whether the file at `path` could be read as `kind` now: the same checks without the
/// reading, for a file that a run reads later. False with `reason` when not.
bool checkInputFile(const std::string& path, InputKind kind, std::string& reason);

/// The file at `path` opened for reading after the same checks, for a reader that takes
/// only parts of a large file; the descriptor, which the caller closes, or -1 with
/// `reason`. `size` gets the file's size.
int openInputFile(const std::string& path, InputKind kind, std::uint64_t& size, std::string& reason);
