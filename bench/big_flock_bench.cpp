#include "engine/reset.h"
#include "engine/step.h"
#include "render/screen.h"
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


// Big flocks as a headless run has them: nothing drawn, one core, flat, rule 2 at the
// default sight radius of 200, on a square field sized so that an agent has about 15
// others in its sight square. Beside it, in the same run, a plain uniform-grid step in
// doubles: the figure the engine's cost per agent is read against.
//   flockwork_bench --benchmark_filter=BigFlock

namespace {

constexpr double othersInSight = 15;
constexpr int sightRadius = 200;

int fieldSide(int agents)
{
    const double square = 4.0 * sightRadius * sightRadius;
    return int(std::sqrt(agents * square / othersInSight));
}

std::unique_ptr<World> bigFlock(int agents, int rule)
{
    Bitmap::drawOnCallersThread();
    auto w = std::make_unique<World>();
    w->rng.seed(7);
    const int side = fieldSide(agents);
    sizeWorld(*w, side, side, false);
    w->population = agents;
    w->ruleIndex = rule;
    flatten(*w);
    reset(*w);
    return w;
}

void BM_BigFlock(benchmark::State& state)
{
    const int agents = int(state.range(0));
    auto w = bigFlock(agents, 2);
    NullScreen screen;
    for (auto _ : state) {
        step(*w, screen);
        benchmark::DoNotOptimize(w->agents[0].dx);
    }
    countAgentSteps(state, agents);
}
BENCHMARK(BM_BigFlock)->ArgName("agents")->Arg(700)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2);

/// The yardstick: the team's plain uniform-grid step (bench/anchor/grid_anchor.cpp, a copy
/// of the one the speed comparisons run), compiled in here so that both figures come from
/// one run: doubles in arrays, the agents sorted by cell every step, every agent from the
/// previous step's state, about 15 others within a round sight.
void BM_BigFlockGridStep(benchmark::State& state)
{
    const int agents = int(state.range(0));
    const double sight = 1, side = std::sqrt(agents * 3.141592653589793 * sight * sight / 15.0);
    gridAnchor::Flock flock(agents, side, sight);
    for (auto _ : state) {
        flock.step();
        benchmark::DoNotOptimize(flock.vx[0]);
    }
    countAgentSteps(state, agents);
}
BENCHMARK(BM_BigFlockGridStep)->ArgName("agents")->Arg(700)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2);

/// Every rule at 100,000 agents: none may cost the square of the flock.
void BM_BigFlockRule(benchmark::State& state)
{
    constexpr int agents = 100000;
    auto w = bigFlock(agents, int(state.range(0)));
    NullScreen screen;
    for (auto _ : state) {
        step(*w, screen);
        benchmark::DoNotOptimize(w->agents[0].dx);
    }
    countAgentSteps(state, agents);
    state.counters["steps_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BigFlockRule)->ArgName("rule")->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace
