/*
 * Launches child processes for the tests and collects how they end. A blocking run sends both
 * output streams to files in a scratch folder, waits, then reads them back; a background start
 * discards output and leaves the caller to pass the pid to the wait function. A failed launch
 * travels as pid -1 and comes out as status -1.
 */
#include "experiments/program.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err, bool ownGroup = false)
{
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the spawn call.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means the child's own pid becomes its group id, so a signal to `-pid` reaches
        // the whole group.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

} // namespace

std::string programFile() { return FLOCKWORK_PROGRAM; }

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int waitFor(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // A child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Finished runCommand(const std::vector<std::string>& args)
{
    // Must outlive both reads below, since its destructor deletes the files.
    const ScratchDir scratch;
    Finished f;
    f.status = waitFor(spawn(args, scratch.path + "/out", scratch.path + "/err"));
    f.out = fileText(scratch.path + "/out");
    f.err = fileText(scratch.path + "/err");
    return f;
}

pid_t startCommand(const std::vector<std::string>& args, bool ownGroup)
{
    return spawn(args, "/dev/null", "/dev/null", ownGroup);
}

ScratchDir::ScratchDir()
{
    // mkdtemp overwrites the X's in place, hence a writable string.
    std::string name = (std::filesystem::temp_directory_path() / "flockwork-XXXXXX").string();
    path = mkdtemp(name.data());
}

ScratchDir::~ScratchDir()
{
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
