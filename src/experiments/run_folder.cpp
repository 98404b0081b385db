#include "experiments/run_folder.h"

#include "files/trajectory_file.h"
#include "metrics/metrics_csv.h"
#include "platform/file_reading.h"
#include "platform/file_writing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

bool isInteger(const std::string& field)
{
    long long v = 0;
    const char* end = field.data() + field.size();
    const auto [at, fault] = std::from_chars(field.data(), end, v);
    return !field.empty() && fault == std::errc() && at == end;
}

bool isNumberOrEmpty(const std::string& field)
{
    double v = 0;
    const char* end = field.data() + field.size();
    const auto [at, fault] = std::from_chars(field.data(), end, v);
    return field.empty() || (fault == std::errc() && at == end);
}

std::string quoted(std::string text)
{
    if (text.size() > 20)
        text = text.substr(0, 20) + "...";
    return "'" + text + "'";
}

/// The bytes at `offset` of the open file, all `count` of them or none.
bool readAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t count)
{
    return ::pread(fd, into, count, off_t(offset)) == ssize_t(count);
}

/// Why the picture at `path` is not whole: a PNG ends with its IEND chunk.
std::string pictureFault(int fd, std::uint64_t size)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const unsigned char end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    unsigned char first[8], last[12];
    if (size < sizeof signature + sizeof end || !readAt(fd, 0, first, sizeof first)
        || std::memcmp(first, signature, sizeof signature) != 0)
        return "no PNG picture";
    if (!readAt(fd, size - sizeof last, last, sizeof last) || std::memcmp(last, end, sizeof end) != 0)
        return "the picture is cut off";
    return {};
}

/// Why the video at `path` is not whole: its boxes must fill the file exactly, and one
/// of them hold the film's description.
std::string videoFault(int fd, std::uint64_t size)
{
    bool described = false;
    for (std::uint64_t at = 0; at < size;) {
        unsigned char head[16];
        if (size - at < 8 || !readAt(fd, at, head, 8))
            return "the video is cut off";
        std::uint64_t length = (std::uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        if (length == 1) {
            if (size - at < 16 || !readAt(fd, at + 8, head + 8, 8))
                return "the video is cut off";
            length = 0;
            for (int i = 8; i < 16; ++i)
                length = (length << 8) | head[i];
        } else if (length == 0) {
            length = size - at;
        }
        if (length < 8)
            return "no MP4 video";
        if (length > size - at)
            return "the video is cut off";
        described = described || std::memcmp(head + 4, "moov", 4) == 0;
        at += length;
    }
    return described ? std::string() : "no MP4 video";
}

/// Why the agent file is not whole: the population on its first line, and a line for
/// each agent after the counters.
std::string agentsFault(const std::string& bytes)
{
    long long population = 0;
    const auto [end, fault] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), population);
    if (fault != std::errc() || end == bytes.data() || population < 0)
        return "no agent data file";
    const auto lines = std::count(bytes.begin(), bytes.end(), '\n');
    if (!bytes.ends_with('\n') || lines < 4 + population)
        return "the agent file is cut off";
    return {};
}

} // namespace

std::string runOutputFault(const Experiment& e, const ExperimentRun& run, const std::string& dir,
                           std::size_t measuredSteps)
{
    const std::string base = dir + "/runs/" + std::to_string(run.number);
    const std::string shown = "runs/" + std::to_string(run.number);
    const struct {
        bool asked;
        const char* extension;
    } outputs[] = {{e.trajectories, ".nc"}, {e.picture, ".png"}, {e.video, ".mp4"}, {e.agents, ".txt"}};
    for (const auto& [asked, extension] : outputs) {
        if (!asked)
            continue;
        const std::string path = base + extension, named = shown + extension + ": ";
        std::string why;
        if (std::string_view(extension) == ".nc") {
            std::size_t times = 0;
            if (!trajectoryTimes(path, times, why))
                return named + why;
            if (times != measuredSteps)
                return named + std::to_string(times) + " steps where the measures have " + std::to_string(measuredSteps);
            continue;
        }
        if (std::string_view(extension) == ".txt") {
            std::string bytes;
            if (!readInputFile(path, InputKind::AgentData, bytes, why))
                return named + why;
            if (const std::string fault = agentsFault(bytes); !fault.empty())
                return named + fault;
            continue;
        }
        // Pictures and videos may be large: only their framing is read.
        std::uint64_t size = 0;
        const int fd = openInputFile(path, InputKind::Output, size, why);
        if (fd < 0)
            return named + why;
        why = std::string_view(extension) == ".png" ? pictureFault(fd, size) : videoFault(fd, size);
        ::close(fd);
        if (!why.empty())
            return named + why;
    }
    return {};
}

bool makeRunFolder(const std::string& dir, std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(dir + "/runs", made);
    if (made) {
        error = dir + ": cannot make the folder: " + made.message();
        return false;
    }
    return true;
}

bool claimFolder(const std::string& dir, FolderUse use, std::string& error)
{
    const std::string path = dir + "/experiment.lock";
    // Held until the process ends, whatever way it ends: the kernel lets go of the lock.
    // A record lock, not flock, because the kernel names a process that holds it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + reasonOf(errno);
        return false;
    }
    struct flock want {};
    want.l_type = use == FolderUse::Alone ? F_WRLCK : F_RDLCK;
    want.l_whence = SEEK_SET;
    // The holder may let go between the two calls; then the claim is tried again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::fcntl(fd, F_SETLK, &want) == 0)
            return true;
        if (errno != EACCES && errno != EAGAIN) {
            // A file system without locks (some network and user-space ones) should not
            // stop every experiment on it; the user is told what is not guarded.
            std::fprintf(stderr, "flockwork: %s: %s; nothing keeps another command from using %s at the same time\n",
                         path.c_str(), reasonOf(errno).c_str(), dir.c_str());
            return true;
        }
        struct flock holder = want;
        if (::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
            error = dir + " is in use by process " + std::to_string(holder.l_pid);
            ::close(fd);
            return false;
        }
    }
    error = dir + " is in use";
    ::close(fd);
    return false;
}

namespace {

/// Puts `content` at `copy` unless a file is there, which must then hold it; false with
/// `error` when it does not, naming the folder as another experiment's.
bool keepCopy(const std::string& copy, const std::string& content, const std::string& dir, InputKind kind,
              const char* what, std::string& error)
{
    const auto sameFile = [&] {
        std::string kept, why;
        if (!readInputFile(copy, kind, kept, why)) {
            error = copy + ": " + why;
            return false;
        }
        if (kept != content)
            error = dir + " holds the runs of another " + what + " (" + copy + "); give another --out";
        return kept == content;
    };
    struct stat st {};
    if (::lstat(copy.c_str(), &st) == 0)
        return sameFile();
    FileBeside file;
    int failure = 0;
    const int fd = file.open(copy, failure);
    for (std::size_t done = 0; fd >= 0 && failure == 0 && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno != EINTR)
            failure = errno;
        if (n > 0)
            done += std::size_t(n);
    }
    if (fd >= 0 && ::close(fd) != 0 && failure == 0)
        failure = errno;
    // Placed only where no file is, so of two commands that start at once on a new
    // folder exactly one puts its copy there, whole, and the other compares with it.
    if (failure == 0)
        failure = file.keep(false);
    if (failure == 0)
        return true;
    if (failure != EEXIST) {
        error = copy + ": " + FileBeside::reason(failure);
        return false;
    }
    return sameFile();
}

} // namespace

bool prepareDirectory(const Experiment& e, const std::string& dir, std::string& error)
{
    // The scene file's bytes make the runs as much as the experiment file's do.
    return keepCopy(dir + "/experiment.toml", e.content, dir, InputKind::Experiment, "experiment file", error)
           && (e.scenePath.empty() || keepCopy(dir + "/scene.toml", e.sceneContent, dir, InputKind::Scene, "scene file", error));
}

void removeLeftovers(const std::string& dir, int only)
{
    std::error_code none;
    const std::string prefix = only >= 0 ? std::to_string(only) + "." : std::string();
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/runs", none)) {
        const std::string name = entry.path().filename().string();
        // N.EXTENSION.XXXXXX, the names that temporary files beside a run's files get.
        const std::size_t first = name.find('.'), last = name.rfind('.');
        const auto allOf = [&](std::size_t from, std::size_t to, const char* set) {
            return from < to && name.substr(from, to - from).find_first_not_of(set) == std::string::npos;
        };
        const char* digits = "0123456789";
        const char* letters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        if (first == std::string::npos || first == last || name.size() - last != 7 || !allOf(0, first, digits)
            || !allOf(first + 1, last, letters) || !allOf(last + 1, name.size(), letters) || !name.starts_with(prefix))
            continue;
        std::filesystem::remove(entry.path(), none);
    }
}

RunFileState readRunFile(const Experiment& e, const ExperimentRun& run, const std::string& dir, RunRows* rows)
{
    const std::string path = runFile(dir, run.number);
    const std::string shownPath = "runs/" + std::to_string(run.number) + ".csv";
    const auto damaged = [&](const std::string& fault) { return RunFileState{RunFileState::Damaged, shownPath + fault}; };
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return {};
    std::string bytes, why;
    if (!readInputFile(path, InputKind::Table, bytes, why))
        return damaged(": " + why);
    const std::string header = csvHeader();
    if (!bytes.starts_with(header))
        return damaged(": the first line is not the metrics header");
    // A value cut at its end would still read as a number.
    if (!bytes.ends_with("\r\n"))
        return damaged(": the last line is cut off");
    const std::vector<std::vector<std::string>> lines = readCsv(bytes);

    const long long steps = e.steps;
    const long long interval = std::stoll(runValue(e, run, "render-interval").value_or("1"));
    const long long every = e.measureEvery;
    // A run that opens an agent file starts from the file's iteration (or from 0 on a
    // new population), and the show resets the world now and then: their rows are not
    // at iterations known beforehand.
    const bool fromAgentFile = runValue(e, run, "open-agents").has_value();
    const bool show = runValue(e, run, "auto-run") == "true";
    const std::size_t found = lines.size() - 1;
    const auto rowsGiven = [&](long long presented) { return every == 0 ? 1 : presented / every; };
    const long long fewest = rowsGiven(steps / interval), most = rowsGiven((steps + interval - 1) / interval);
    if (every == 0 || !(fromAgentFile || show)) {
        if ((long long)found != fewest)
            return damaged(" has " + std::to_string(found) + " rows where the run gives " + std::to_string(fewest));
    } else if (!show && ((long long)found < fewest || (long long)found > most)) {
        return damaged(" has " + std::to_string(found) + " rows where the run gives " + std::to_string(fewest)
                       + (most != fewest ? " or " + std::to_string(most) : std::string()));
    }

    const std::size_t fields = lines[0].size();
    long long previous = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string>& line = lines[i];
        const std::string at = ":" + std::to_string(i + 1);
        if (line.size() != fields)
            return damaged(at + ": " + std::to_string(line.size()) + " fields where the header has "
                           + std::to_string(fields));
        for (std::size_t f = 0; f < fields; ++f) {
            const std::string& name = lines[0][f];
            const bool whole = name == "iteration" || name == "rule" || name == "population" || name == "groups";
            const bool measure = std::find(measureColumns().begin(), measureColumns().end(), name)
                                 != measureColumns().end();
            if ((whole && !isInteger(line[f])) || (measure && !isNumberOrEmpty(line[f])))
                return damaged(at + ": " + name + " is " + quoted(line[f]) + ", no number");
        }
        const long long iteration = std::stoll(line[0]);
        if (!fromAgentFile && !show) {
            const long long expected = every == 0 ? steps : (long long)i * every * interval;
            if (iteration != expected)
                return damaged(at + ": iteration " + std::to_string(iteration) + " where the run gives "
                               + std::to_string(expected));
        } else if (!show && i > 1 && iteration - previous != every * interval) {
            return damaged(at + ": iteration " + std::to_string(iteration) + " after " + std::to_string(previous));
        }
        previous = iteration;
    }
    // The measures are written last: a run is done only when all it was asked for is whole.
    if (const std::string fault = runOutputFault(e, run, dir, found); !fault.empty())
        return {RunFileState::Damaged, fault};
    if (rows) {
        rows->clear();
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> row = {lines[i][0]};
            for (const std::string& m : measureColumns())
                row.push_back(lines[i][std::size_t(std::find(lines[0].begin(), lines[0].end(), m) - lines[0].begin())]);
            rows->push_back(std::move(row));
        }
    }
    return {RunFileState::Whole, {}};
}

bool runDone(const Experiment& e, const ExperimentRun& run, const std::string& dir)
{
    return readRunFile(e, run, dir).kind == RunFileState::Whole;
}

void setAsideDamaged(const std::string& dir, int run, const std::string& fault)
{
    const std::string path = runFile(dir, run);
    const std::string kept = path + ".damaged";
    if (std::rename(path.c_str(), kept.c_str()) == 0)
        std::fprintf(stderr, "flockwork: run %d is damaged (%s); it runs again, the damaged file is kept as %s\n", run,
                     fault.c_str(), kept.c_str());
}
