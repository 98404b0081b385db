#pragma once

#include "platform/file_writing.h"

#include <string>
#include <utility>
#include <vector>

struct World;

/// A global attribute of the trajectory file: a whole number or a text.
struct TrajectoryAttribute {
    std::string name;
    std::string text;
    /// Stored as a 64-bit integer when set, else as text.
    bool whole = false;
    long long number = 0;
};

/// Every live agent's place and velocity at chosen steps, as a NetCDF-4 file with
/// dimensions time and agent and the variables iteration(time) and x, y, z, dx, dy
/// (time × agent, double, a chunk a step, compressed). It is written to a temporary file
/// beside its name, which takes the name only when finished whole: a run that fails
/// leaves an earlier file of that name as it was, and no half file.
class TrajectoryFile {
public:
    TrajectoryFile() = default;
    TrajectoryFile(const TrajectoryFile&) = delete;
    TrajectoryFile& operator=(const TrajectoryFile&) = delete;
    /// An unfinished file is removed.
    ~TrajectoryFile();

    /// Creates the temporary file with its variables and `attributes`; false with
    /// `reason` when it cannot. `agentsPerChunk` is the flock's size at the start.
    bool open(const std::string& path, const std::vector<TrajectoryAttribute>& attributes, int agentsPerChunk,
              std::string& reason);

    /// Adds the world's live agents as the next time. After the first failure nothing
    /// more is written and finish reports it.
    void addStep(const World& world);

    /// Closes the file and, when `keep` and all went well, gives it its name; else the
    /// temporary file goes. False with `reason` on the first failure.
    bool finish(bool keep, std::string& reason);

private:
    int id_ = -1;
    int iterationVar_ = -1;
    int vars_[5] = {-1, -1, -1, -1, -1};
    std::size_t steps_ = 0;
    FileBeside file_;
    /// The first failure's reason; empty while none.
    std::string failure_;
    std::vector<double> buffer_;
};

/// The number of times the trajectory file at `path` holds, read back through the
/// library; false with `reason` when it cannot be opened or read as one (missing, cut off).
bool trajectoryTimes(const std::string& path, std::size_t& times, std::string& reason);
