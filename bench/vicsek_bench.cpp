#include "engine/reset.h"
#include "engine/vicsek.h"
#include "engine/worker_threads.h"
#include "world/world.h"

#include "anchor/grid_anchor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

// The textbook model's step on its arrays alone (nothing drawn, no agent table written)
// at 10^4, 10^5 and 10^6 agents, on one thread and on every thread, about 15 others
// in sight (radius 20 on a square field), beside the plain uniform-grid step that is
// the yardstick for a flock step's speed (bench/anchor/grid_anchor.cpp), at the same
// agents in sight:
//   flockwork_bench --benchmark_filter='Vicsek|GridAnchor'
// Wall-clock time, since the threads' time is the point.


namespace {

constexpr double othersInSight = 15;
constexpr int radius = 20;

std::unique_ptr<World> textbookFlock(int agents, int threads)
{
    auto w = std::make_unique<World>();
    w->rng.seed(7);
    w->seed = 7;
    const int side = int(std::sqrt(agents * M_PI * radius * radius / othersInSight));
    sizeWorld(*w, side, side, false);
    w->population = agents;
    w->model = FlockModel::vicsek;
    w->spaceMode = 1;
    w->sightRadius = radius;
    w->agentSpeed = 0.5;
    w->variance = 1000;
    w->threads = threads;
    flatten(*w);
    reset(*w);
    loadVicsekFlock(*w);
    return w;
}

void BM_Vicsek(benchmark::State& state)
{
    const int agents = int(state.range(0));
    const int threads = state.range(1) == 0 ? machineThreads() : int(state.range(1));
    auto w = textbookFlock(agents, threads);
    for (auto _ : state) {
        ++w->iteration;
        advanceVicsek(*w);
        benchmark::DoNotOptimize(w->vicsek.x[0]);
    }
    countAgentSteps(state, agents);
    state.counters["threads"] = threads;
}
// threads 0: every thread the machine has.
BENCHMARK(BM_Vicsek)
    ->ArgNames({"agents", "threads"})
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

void BM_GridAnchor(benchmark::State& state)
{
    const int agents = int(state.range(0));
    const double sight = 1.0, side = std::sqrt(agents * M_PI * sight * sight / othersInSight);
    gridAnchor::Flock flock(agents, side, sight);
    for (auto _ : state) {
        flock.step();
        benchmark::DoNotOptimize(flock.vx[0]);
    }
    countAgentSteps(state, agents);
}
BENCHMARK(BM_GridAnchor)
    ->ArgName("agents")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

} // namespace
