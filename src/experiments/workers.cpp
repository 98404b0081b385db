#include "experiments/workers.h"

#include "experiments/run_folder.h"
#include "platform/file_writing.h"
#include "platform/progress.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) { stopSignal = signal; }

/// The workers' process groups, for the pause handlers: 0 where no worker is. Kept
/// out of reach of the terminal's Ctrl+Z, the workers are paused and continued from here.
volatile pid_t* workerGroups = nullptr;
volatile int workerSlots = 0;

void signalWorkers(int signal)
{
    for (int i = 0; i < workerSlots; ++i)
        if (const pid_t group = workerGroups[i])
            kill(-group, signal);
}

/// Stops the workers, then this process as the terminal meant to, and continues the
/// workers when this process is continued (fg, bg, SIGCONT).
void onPause(int)
{
    const int saved = errno;
    signalWorkers(SIGSTOP);
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t pause;
    sigemptyset(&pause);
    sigaddset(&pause, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &pause, nullptr);
    // Stops here, in the handler; a process group that no shell can continue is not
    // stopped, and the workers then go on at once.
    raise(SIGTSTP);
    std::signal(SIGTSTP, onPause);
    signalWorkers(SIGCONT);
    errno = saved;
}

} // namespace

void catchExperimentStops()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C while the workers are being waited for must not end the wait with
    // no status, which would count a stopped run as done.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    action.sa_handler = onPause;
    sigaction(SIGTSTP, &action, nullptr);
}

int experimentStopSignal() { return stopSignal; }

namespace {

/// The runs' progress, and one line at the end anywhere.
class RunProgress : public Progress {
public:
    RunProgress(std::FILE* out, int total) : Progress(out, total, "run", "runs", 2), total_(total) {}

    void finish(int done, int skipped)
    {
        if (!out())
            return;
        endBar(done);
        std::fprintf(out(), "flockwork: %d of %d runs in %.1f s, %s", done, total_, seconds(), rate(done).c_str());
        if (skipped > 0)
            std::fprintf(out(), ", %d done before", skipped);
        std::fputc('\n', out());
    }

private:
    int total_;
};

/// A worker as the experiment sees it: its run, and its errors as they come.
struct Worker {
    const ExperimentRun* run = nullptr;
    int errors = -1;
    std::string said;
};

/// Forks a worker in a process group of its own, so that a Ctrl+C meant for the
/// experiment reaches the workers once, from the experiment, and has it run `args` with
/// `runHere`. Its errors come to the experiment through `errors`, since a full disk may
/// keep them from a log. -1 when it cannot.
pid_t startWorker(const std::vector<std::string>& args, int& errors,
                  const std::function<int(const std::vector<std::string>&)>& runHere)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    // What the parent has buffered would otherwise be written twice.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return -1;
    }
    if (pid > 0) {
        // Here as well as in the worker, so that the group is there before either goes on.
        setpgid(pid, pid);
        close(pipeEnds[1]);
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        errors = pipeEnds[0];
        return pid;
    }
    // A worker whose experiment is gone, however it went, has no one to run for. The
    // experiment may have died before the request was made.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(128 + SIGKILL);
    // As a program started anew: the stop signals at their defaults until the run
    // catches them, none blocked, output to the log only.
    setpgid(0, 0);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGCONT})
        std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0)
        _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(pipeEnds[1], 2);
    for (int fd : {in, out, pipeEnds[0], pipeEnds[1]})
        if (fd > 2)
            close(fd);
    const int status = runHere(args);
    std::fflush(nullptr);
    _exit(status);
}

/// Takes in what the worker has written so far; true once it has closed its end.
bool drain(Worker& worker)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(worker.errors, buffer, sizeof buffer);
        if (n > 0) {
            // The start and the end of a flood of errors say enough.
            if (worker.said.size() < 65536)
                worker.said.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0;
    }
}

/// What a failed run said, kept in DIR/runs/N.log; the message names the log, or says the
/// reason itself when the run said nothing or the log cannot be written.
std::string failureNote(const std::string& log, const std::string& said)
{
    QString reason;
    if (!said.empty() && writeWholeFile(QString::fromStdString(log), QByteArray::fromStdString(said), reason))
        return "; its errors are in " + log;
    std::string last = said;
    while (!last.empty() && last.back() == '\n')
        last.pop_back();
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    if (last.starts_with("flockwork: "))
        last.erase(0, 11);
    if (said.empty())
        return "; it wrote no error";
    return ": " + last + " (" + log + " cannot be written: " + reason.toStdString() + ")";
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
    std::vector<pid_t> groups(std::size_t(std::max(jobs, 1)), 0);
    workerGroups = groups.data();
    workerSlots = int(groups.size());
    catchExperimentStops();
    const auto endPauses = [] {
        workerSlots = 0;
        workerGroups = nullptr;
    };
    const auto track = [&](pid_t pid, bool working) {
        for (pid_t& slot : groups)
            if (slot == (working ? 0 : pid)) {
                slot = working ? pid : 0;
                return;
            }
    };

    std::vector<const ExperimentRun*> waiting;
    for (const ExperimentRun& run : runs) {
        const RunFileState state = readRunFile(experiment, run, dir);
        if (state.kind == RunFileState::Whole)
            continue;
        if (state.kind == RunFileState::Damaged)
            setAsideDamaged(dir, run.number, state.fault);
        waiting.push_back(&run);
    }
    const int skipped = int(runs.size() - waiting.size());
    RunProgress progress(progressOut, int(waiting.size()));
    std::map<pid_t, Worker> working;
    std::size_t next = 0;
    int done = 0;
    bool failed = false;
    // Waits a little for what the workers write, and takes it in.
    const auto listen = [&] {
        std::vector<pollfd> errors;
        for (const auto& [pid, worker] : working)
            errors.push_back({worker.errors, POLLIN, 0});
        poll(errors.data(), errors.size(), 20);
        for (auto& [pid, worker] : working)
            drain(worker);
    };
    const auto log = [&](int run) { return runFiles(experiment, dir, run).log; };
    while ((next < waiting.size() || !working.empty())) {
        if (stopSignal) {
            for (const auto& [pid, worker] : working) {
                kill(pid, SIGTERM);
                // A paused worker must go on to take its stop.
                kill(-pid, SIGCONT);
            }
            // The pipes are read on while the workers finish their files: a worker that
            // wrote its stop line to a closed pipe would die of SIGPIPE half-way.
            while (!working.empty()) {
                listen();
                int status = 0;
                const pid_t ended = waitpid(-1, &status, WNOHANG);
                const auto found = ended > 0 ? working.find(ended) : working.end();
                if (found == working.end())
                    continue;
                close(found->second.errors);
                working.erase(found);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    ++done;
            }
            endPauses();
            progress.finish(done, skipped);
            std::fprintf(stderr, "flockwork: stopped by signal %d; %d of %zu runs are done, the others run on the "
                                 "same command\n",
                         int(stopSignal), done + skipped, runs.size());
            return 128 + stopSignal;
        }
        while (next < waiting.size() && int(working.size()) < jobs && !stopSignal) {
            const ExperimentRun& run = *waiting[next++];
            Worker worker;
            worker.run = &run;
            // Held back until the worker has its place in the list, which a Ctrl+Z reads, and
            // has put this process's handlers away, which would take a stop meant for it.
            sigset_t held, before;
            sigemptyset(&held);
            for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP})
                sigaddset(&held, signal);
            sigprocmask(SIG_BLOCK, &held, &before);
            const pid_t pid = startWorker(headlessArguments(experiment, run, dir), worker.errors, runHere);
            if (pid > 0)
                track(pid, true);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            if (pid < 0) {
                std::fprintf(stderr, "flockwork: cannot start run %d: %s\n", run.number, std::strerror(errno));
                failed = true;
                continue;
            }
            working[pid] = std::move(worker);
        }
        listen();
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended <= 0) {
            progress.update(done);
            continue;
        }
        const auto found = working.find(ended);
        if (found == working.end())
            continue;
        track(ended, false);
        Worker worker = std::move(found->second);
        working.erase(found);
        // What it wrote last, unless something it started still holds its end.
        drain(worker);
        close(worker.errors);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && runDone(experiment, *worker.run, dir)) {
            ++done;
        } else {
            failed = true;
            std::fprintf(stderr, "flockwork: run %d failed (%s %d)%s\n", worker.run->number,
                         WIFEXITED(status) ? "status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                         failureNote(log(worker.run->number), worker.said).c_str());
        }
        progress.update(done, {}, true);
    }
    endPauses();
    progress.finish(done, skipped);
    return failed ? 1 : 0;
}
