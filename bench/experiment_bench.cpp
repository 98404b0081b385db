// Whole experiments and headless runs of the real program, in processes of their own as
// an experiment runs them; the figures include the machine's load, so compare the two
// halves of one iteration, which run back to back.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

/// Runs the program with `args`, its output dropped; the seconds it took, or -1 on failure.
double timed(const std::vector<std::string>& args)
{
    std::vector<char*> argv = {const_cast<char*>(FLOCKWORK_PROGRAM)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int status = 1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&files);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

struct Scratch {
    Scratch()
    {
        std::string name = (std::filesystem::temp_directory_path() / "flockwork-bench-XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string path;
};

} // namespace

// Eight 700-agent runs of 1,000 steps with one worker, then with two: the seconds of each
// and the ratio of two workers' time to one's.
static void BM_ExperimentJobs(benchmark::State& state)
{
    const Scratch scratch;
    const std::string file = scratch.path + "/bench.toml";
    std::ofstream(file) << "steps = 1000\nrepetitions = 4\nmeasure = \"end\"\n[scene]\nrule = 2\npopulation = 700\n"
                           "[vary]\nradius = [100, 200]\n";
    double one = 0, two = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string dir = scratch.path + "/" + std::to_string(round++);
        const double a = timed({"--experiment", file, "--out", dir + "-1", "--jobs", "1"});
        const double b = timed({"--experiment", file, "--out", dir + "-2", "--jobs", "2"});
        if (a < 0 || b < 0) {
            state.SkipWithError("the experiment failed");
            return;
        }
        one += a;
        two += b;
    }
    state.counters["jobs1_s"] = benchmark::Counter(one, benchmark::Counter::kAvgIterations);
    state.counters["jobs2_s"] = benchmark::Counter(two, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = two / one;
}
BENCHMARK(BM_ExperimentJobs)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A worker's set-up before its first step against a whole 1,000-step 700-agent run of one
// worker, and its share of that run. Both are read off experiments of one and of nine runs
// on one worker, so that what an experiment does once (reading its file, the tables and
// pictures) drops out: a run's share is the nine runs' time less the one run's, over eight.
static void BM_RunStart(benchmark::State& state)
{
    const Scratch scratch;
    const auto experiment = [&](int steps, int runs) {
        const std::string file = scratch.path + "/" + std::to_string(steps) + "-" + std::to_string(runs) + ".toml";
        std::ofstream(file) << "steps = " << steps << "\nrepetitions = " << runs
                            << "\nmeasure = \"end\"\n[scene]\nrule = 2\npopulation = 700\n";
        return file;
    };
    int round = 0;
    const auto perRun = [&](int steps) {
        const std::string dir = scratch.path + "/out" + std::to_string(round++);
        const double one = timed({"--experiment", experiment(steps, 1), "--out", dir + "-1", "--jobs", "1"});
        const double nine = timed({"--experiment", experiment(steps, 9), "--out", dir + "-9", "--jobs", "1"});
        return one < 0 || nine < 0 ? -1.0 : (nine - one) / 8;
    };
    double start = 0, whole = 0;
    for (auto _ : state) {
        const double a = perRun(0);
        const double b = perRun(1000);
        if (a < 0 || b < 0) {
            state.SkipWithError("the experiment failed");
            return;
        }
        start += a;
        whole += b;
    }
    state.counters["start_s"] = benchmark::Counter(start, benchmark::Counter::kAvgIterations);
    state.counters["run_s"] = benchmark::Counter(whole, benchmark::Counter::kAvgIterations);
    state.counters["start_share"] = start / whole;
}
BENCHMARK(BM_RunStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A 700-agent headless run of 1,000 steps that draws (it writes a picture at the end)
// against the same run with no picture, which skips the drawing: steps per second of both.
static void BM_HeadlessUndrawn(benchmark::State& state)
{
    const Scratch scratch;
    const std::vector<std::string> scene = {"--headless", "--rule", "2",        "--population", "700",
                                            "--seed",     "1",      "--steps",  "1000",         "--one-core"};
    double drawn = 0, undrawn = 0;
    for (auto _ : state) {
        auto args = scene;
        const double a = timed(args);
        args.insert(args.end(), {"--picture", scratch.path + "/end.bmp"});
        const double b = timed(args);
        if (a < 0 || b < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        undrawn += a;
        drawn += b;
    }
    state.counters["undrawn_steps_per_s"] = benchmark::Counter(1000.0 * double(state.iterations()) / undrawn);
    state.counters["drawn_steps_per_s"] = benchmark::Counter(1000.0 * double(state.iterations()) / drawn);
    state.counters["speedup"] = drawn / undrawn;
}
BENCHMARK(BM_HeadlessUndrawn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The README's example experiment as its reader runs it, on two workers: the seconds it
// takes, and the processor seconds it and its workers spend, which a machine busy with
// other work does not inflate as much.
static void BM_ExampleExperiment(benchmark::State& state)
{
    const Scratch scratch;
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    double seconds = 0;
    int round = 0;
    for (auto _ : state) {
        const double s = timed({"--experiment", FLOCKWORK_EXAMPLES "/order-vs-radius.toml", "--out",
                                scratch.path + "/" + std::to_string(round++), "--jobs", "2"});
        if (s < 0) {
            state.SkipWithError("the experiment failed");
            return;
        }
        seconds += s;
    }
    getrusage(RUSAGE_CHILDREN, &after);
    const auto cpu = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    state.counters["seconds"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
    state.counters["cpu_s"] = benchmark::Counter(cpu(after) - cpu(before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExampleExperiment)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
