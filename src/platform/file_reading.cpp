#include "platform/file_reading.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::uint64_t largestInput(InputKind kind)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    switch (kind) {
    // A scene names each of some forty settings once.
    case InputKind::Scene: return 1 * MiB;
    // Lists of values under [vary] and [together] may be long, but not this long.
    case InputKind::Experiment: return 16 * MiB;
    // A million agents at about a hundred bytes a line.
    case InputKind::AgentData: return 512 * MiB;
    // A run's measures, a row of about 150 bytes a measured step, or the tables made of them.
    case InputKind::Table: return 2048 * MiB;
    // A word or a line, such as the host a run ran on.
    case InputKind::Note: return 4096;
    // A picture or a video checked for being whole, of which only the framing is read.
    case InputKind::Output: return std::uint64_t(1) << 62;
    }
    return 0;
}

namespace {

std::string sizeText(std::uint64_t bytes)
{
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB" : std::to_string(bytes) + " bytes";
}

const char* kindName(InputKind kind)
{
    switch (kind) {
    case InputKind::Scene: return "a scene file";
    case InputKind::Experiment: return "an experiment file";
    case InputKind::AgentData: return "an agent data file";
    case InputKind::Table: return "a table";
    case InputKind::Note: return "a note";
    case InputKind::Output: return "an output";
    }
    return "a file";
}

std::string tooLarge(InputKind kind)
{
    return "Larger than " + sizeText(largestInput(kind)) + ", more than " + kindName(kind) + " holds";
}

} // namespace

namespace {

/// The file opened for reading once it is known to be one that may be read; -1 with
/// `reason` when it is not.
int openChecked(const std::string& path, InputKind kind, struct stat& status, std::string& reason)
{
    const std::uint64_t largest = largestInput(kind);
    const auto acceptable = [&] {
        if (S_ISDIR(status.st_mode))
            reason = std::strerror(EISDIR);
        else if (!S_ISREG(status.st_mode))
            reason = "Not a regular file";
        else if (std::uint64_t(status.st_size) > largest)
            reason = tooLarge(kind);
        else
            return true;
        return false;
    };
    // Looked at before it is opened, then again through the descriptor: what is read is the
    // very file that was checked, never a pipe put in its place meanwhile.
    if (::stat(path.c_str(), &status) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!acceptable())
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (!acceptable()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int openInputFile(const std::string& path, InputKind kind, std::uint64_t& size, std::string& reason)
{
    struct stat status {};
    const int fd = openChecked(path, kind, status, reason);
    size = fd >= 0 ? std::uint64_t(status.st_size) : 0;
    return fd;
}

bool checkInputFile(const std::string& path, InputKind kind, std::string& reason)
{
    struct stat status {};
    const int fd = openChecked(path, kind, status, reason);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

bool readInputFile(const std::string& path, InputKind kind, std::string& bytes, std::string& reason)
{
    bytes.clear();
    struct stat status {};
    const int fd = openChecked(path, kind, status, reason);
    if (fd < 0)
        return false;
    bytes.reserve(std::size_t(status.st_size));
    bool ok = true;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = std::strerror(errno);
            ok = false;
        }
        if (n <= 0)
            break;
        bytes.append(buffer, std::size_t(n));
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() > largestInput(kind)) {
            reason = tooLarge(kind);
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}
