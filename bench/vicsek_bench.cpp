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
// at 10^4, 10^5 and 10^6 agents, on one thread, two and every thread, about 15 others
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

/// Mean number of others within the radius of an agent, nearest image, by the step's
/// own cell list (cells at least a radius wide): what the flock's clustering has made
/// of the density the field was sized for.
double meanOthersInSight(const World& w)
{
    const VicsekFlock& f = w.vicsek;
    const double width = w.fieldWidth, height = w.fieldHeight, squared = double(w.sightRadius) * w.sightRadius;
    const auto image = [](double e, double side) { return e > side / 2 ? e - side : e < -side / 2 ? e + side : e; };
    long long pairs = 0;
    const CellList& list = f.cells;
    const int n = int(f.sortedX.size()), columns = list.count[0], rows = list.count[1];
    for (int k = 0; k < n; ++k) {
        const int column = list.along(0, f.sortedX[k]), row = list.along(1, f.sortedY[k]);
        for (int r = -1; r <= 1; ++r)
            for (int c = -1; c <= 1; ++c) {
                const int cell = list.cellAt((column + c + columns) % columns, (row + r + rows) % rows);
                for (int m = list.start[cell]; m < list.start[cell + 1]; ++m) {
                    const double ex = image(f.sortedX[m] - f.sortedX[k], width), ey = image(f.sortedY[m] - f.sortedY[k], height);
                    pairs += m != k && ex * ex + ey * ey < squared;
                }
            }
    }
    return double(pairs) / n;
}

/// A flock in the ordered phase gathers into bands: a thousand steps give a 10^4 flock
/// three times the others in sight it started with, and a small flock gets through
/// that many within the benchmark's time where a big one does not. So every size is
/// timed over the same first steps from the same kind of start, uniform and in cell
/// order, at the density the field was sized for.
constexpr int stepsPerFlock = 20;

void BM_Vicsek(benchmark::State& state)
{
    const int agents = int(state.range(0));
    const int threads = state.range(1) == 0 ? machineThreads() : int(state.range(1));
    auto w = textbookFlock(agents, threads);
    ++w->iteration;
    advanceVicsek(*w);
    const VicsekFlock start = w->vicsek;
    const int startIteration = w->iteration;
    double inSight = 0;
    int flocks = 0;
    for (auto _ : state) {
        if (w->iteration - startIteration == stepsPerFlock) {
            state.PauseTiming();
            inSight += meanOthersInSight(*w);
            ++flocks;
            w->vicsek = start;
            w->iteration = startIteration;
            state.ResumeTiming();
        }
        ++w->iteration;
        advanceVicsek(*w);
        benchmark::DoNotOptimize(w->vicsek.x[0]);
    }
    countAgentSteps(state, agents);
    state.counters["threads"] = threads;
    // At the end of each flock's steps: the most the timed steps met.
    state.counters["in_sight"] = flocks > 0 ? inSight / flocks : meanOthersInSight(*w);
}
// threads 0: every thread the machine has.
BENCHMARK(BM_Vicsek)
    ->ArgNames({"agents", "threads"})
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 2, 0}})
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
    state.counters["in_sight"] = double(flock.neighbourPairs) / (double(agents) * double(state.iterations()));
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
