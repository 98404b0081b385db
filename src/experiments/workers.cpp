#include "experiments/workers.h"

#include "experiments/collect.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) { stopSignal = signal; }

/// Progress of the runs: a bar redrawn in place on a terminal, one line at the end anywhere.
class RunProgress {
public:
    RunProgress(std::FILE* out, int total) : out_(out), total_(total), terminal_(out && isatty(fileno(out))) {}

    void update(int done, bool force = false)
    {
        const double now = seconds();
        if (!terminal_ || (now - shownAt_ < 0.2 && !force))
            return;
        shownAt_ = now;
        const int width = 30;
        const int filled = total_ > 0 ? done * width / total_ : width;
        const double rate = now > 0 ? done / now : 0;
        const long long left = rate > 0 ? (long long)((total_ - done) / rate) : 0;
        std::fprintf(out_, "\r[%s%s] %d/%d runs  %.2f runs/s  %lld:%02lld left ", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), done, total_, rate, left / 60, left % 60);
        std::fflush(out_);
    }

    void finish(int done, int skipped)
    {
        if (!out_)
            return;
        if (terminal_) {
            update(done, true);
            std::fputc('\n', out_);
        }
        const double s = seconds();
        std::fprintf(out_, "flockwork: %d of %d runs in %.1f s, %.2f runs/s", done, total_, s, s > 0 ? done / s : 0);
        if (skipped > 0)
            std::fprintf(out_, ", %d done before", skipped);
        std::fputc('\n', out_);
    }

private:
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

    std::FILE* out_;
    int total_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double shownAt_ = -1;
};

/// Forks a worker in a process group of its own, so that a Ctrl+C meant for the
/// experiment reaches the workers once, from the experiment, and has it run `args` with
/// `runHere`; -1 when it cannot.
pid_t startWorker(const std::vector<std::string>& args, const std::string& log,
                  const std::function<int(const std::vector<std::string>&)>& runHere)
{
    // What the parent has buffered would otherwise be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // As a program started anew: the stop signals at their defaults until the run
    // catches them, none blocked, output to the log only.
    setpgid(0, 0);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY),
              errors = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || errors < 0)
        _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errors, 2);
    for (int fd : {in, out, errors})
        if (fd > 2)
            close(fd);
    const int status = runHere(args);
    std::fflush(nullptr);
    _exit(status);
}

} // namespace

int availableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return CPU_COUNT(&cores);
    return std::max(1u, std::thread::hardware_concurrency());
}

int runLocally(const Experiment& experiment, const std::vector<ExperimentRun>& runs, const std::string& dir,
               int jobs, std::FILE* progressOut, const std::function<int(const std::vector<std::string>&)>& runHere)
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C while the workers are being waited for must not end the wait with
    // no status, which would count a stopped run as done.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);

    std::vector<const ExperimentRun*> waiting;
    for (const ExperimentRun& run : runs)
        if (!runDone(dir, run.number))
            waiting.push_back(&run);
    const int skipped = int(runs.size() - waiting.size());
    RunProgress progress(progressOut, int(waiting.size()));
    std::map<pid_t, int> working;
    std::size_t next = 0;
    int done = 0;
    bool failed = false;
    const auto log = [&](int run) { return dir + "/runs/" + std::to_string(run) + ".log"; };
    while ((next < waiting.size() || !working.empty())) {
        if (stopSignal) {
            for (const auto& [pid, run] : working)
                kill(pid, SIGTERM);
            for (const auto& [pid, run] : working) {
                int status = 0;
                waitpid(pid, &status, 0);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    ++done;
                std::remove(log(run).c_str());
            }
            progress.finish(done, skipped);
            std::fprintf(stderr, "flockwork: stopped by signal %d; %d of %zu runs are done, the others run on the "
                                 "same command\n",
                         int(stopSignal), done + skipped, runs.size());
            return 128 + stopSignal;
        }
        while (next < waiting.size() && int(working.size()) < jobs && !stopSignal) {
            const ExperimentRun& run = *waiting[next++];
            const pid_t pid = startWorker(headlessArguments(experiment, run, dir), log(run.number), runHere);
            if (pid < 0) {
                std::fprintf(stderr, "flockwork: cannot start run %d: %s\n", run.number, std::strerror(errno));
                failed = true;
                continue;
            }
            working[pid] = run.number;
        }
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            progress.update(done);
            continue;
        }
        const auto worker = working.find(ended);
        if (worker == working.end())
            continue;
        const int run = worker->second;
        working.erase(worker);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && runDone(dir, run)) {
            ++done;
            std::remove(log(run).c_str());
        } else {
            failed = true;
            std::fprintf(stderr, "flockwork: run %d failed (%s %d); its errors are in %s\n", run,
                         WIFEXITED(status) ? "status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                         log(run).c_str());
        }
        progress.update(done, true);
    }
    progress.finish(done, skipped);
    return failed ? 1 : 0;
}
