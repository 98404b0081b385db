#include "engine/reset.h"
#include "engine/step.h"
#include "engine/vicsek.h"
#include "metrics/flock_metrics.h"
#include "render/screen.h"
#include "scenes/scenes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

// What measuring every presented step costs the flock: a full population under
// rule 2, stepped as the window steps it, with and without the measures.
//   flockwork_bench --benchmark_filter=Metrics --benchmark_repetitions=5

namespace {

std::unique_ptr<World> crowd()
{
    auto w = makeWorld(1920, 1080, 7);
    w->population = 700;
    w->ruleIndex = 2;
    reset(*w);
    return w;
}

void presentedStep(World& w, Screen& screen)
{
    step(w, screen);
    // As a presented step would: the frame's pixels all drawn.
    w.frameBitmap.finishDrawing();
}

/// Runs `step` then the flock's measures each iteration, timing the two apart so that
/// the machine's load falls on both alike, and reports their times in `unit` (us or
/// ms, as Ratio says) and `share`, the measures' time over the step's.
template <class Ratio, class Step> void timeStepThenMeasures(benchmark::State& state, World& w, const char* unit, Step step)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration stepping{}, measuring{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        step();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(measureFlock(w));
        const auto t2 = Clock::now();
        stepping += t1 - t0;
        measuring += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters[std::string("step_") + unit] = std::chrono::duration<double, Ratio>(stepping).count() / n;
    state.counters[std::string("measures_") + unit] = std::chrono::duration<double, Ratio>(measuring).count() / n;
    state.counters["share"] = double(measuring.count()) / double(stepping.count());
}

/// The same 500 steps from a fresh reset, measured after each (measures:1) or not.
void BM_MetricsStep(benchmark::State& state)
{
    auto w = crowd();
    const bool measured = state.range(0) != 0;
    NullScreen screen;
    for (auto _ : state) {
        presentedStep(*w, screen);
        if (measured)
            benchmark::DoNotOptimize(measureFlock(*w));
        benchmark::DoNotOptimize(w->agents[0].dx);
    }
}
BENCHMARK(BM_MetricsStep)->ArgName("measures")->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMillisecond);

/// Both parts timed apart within each iteration, so the machine's load falls on
/// both alike: `share` is the measures' time over the step's. stereo:1 measures in
/// depth too, as the stereo colour mode does.
void BM_MetricsShareOfAStep(benchmark::State& state)
{
    auto w = crowd();
    w->stereoMode = state.range(0) != 0;
    NullScreen screen;
    timeStepThenMeasures<std::micro>(state, *w, "us", [&] { presentedStep(*w, screen); });
}
BENCHMARK(BM_MetricsShareOfAStep)->ArgName("stereo")->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMillisecond);

/// The measures alone of the window's flock some steps after a reset: spread out still
/// after 20, gathered into groups after 300. flat:0 with the hidden depth, stereo:1
/// measured in depth too.
void BM_MetricsWindowFlock(benchmark::State& state)
{
    auto w = crowd();
    const bool flat = state.range(0) != 0, stereo = state.range(1) != 0;
    if (flat)
        flatten(*w);
    w->stereoMode = stereo;
    NullScreen screen;
    for (int i = 0; i < state.range(2); ++i)
        step(*w, screen);
    for (auto _ : state)
        benchmark::DoNotOptimize(measureFlock(*w));
}
BENCHMARK(BM_MetricsWindowFlock)
    ->ArgNames({"flat", "stereo", "steps"})
    ->ArgsProduct({{0}, {0, 1}, {20, 300}})
    ->Args({1, 0, 20})
    ->Args({1, 0, 300})
    ->Unit(benchmark::kMicrosecond);

/// The measures of a big flock fresh from a reset, spread over the field: the groups'
/// and the nearest distance's cells at their busiest. space 0 is the default model on
/// a flat field (flat:1) or with its hidden depth (flat:0), space 1 the textbook model's
/// torus.
void BM_MetricsBigFlock(benchmark::State& state)
{
    const int agents = int(state.range(0));
    const bool textbook = state.range(1) != 0, flat = state.range(2) != 0;
    // About 15 others in a sight square of radius 20.
    const int side = int(std::sqrt(agents * 1600.0 / 15));
    auto w = std::make_unique<World>();
    w->seed = 3;
    w->rng.seed(3);
    sizeWorld(*w, side, side, false);
    w->population = agents;
    w->sightRadius = 20;
    if (textbook) {
        w->model = FlockModel::vicsek;
        w->spaceMode = 1;
    }
    if (flat || textbook)
        flatten(*w);
    reset(*w);
    for (auto _ : state)
        benchmark::DoNotOptimize(measureFlock(*w));
}
BENCHMARK(BM_MetricsBigFlock)
    ->ArgNames({"agents", "textbook", "flat"})
    ->Args({100000, 0, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 1})
    ->Args({1000000, 0, 1})
    ->Unit(benchmark::kMillisecond);

/// The textbook model at one agent per 100 px², radius 20, its
/// step (arrays and agent table) and the measures after it timed apart within each
/// iteration on the same threads: `share` is the measures' time over the step's.
void BM_MetricsTextbookShare(benchmark::State& state)
{
    const int agents = int(state.range(0));
    const int side = int(std::sqrt(agents * 100.0));
    auto w = std::make_unique<World>();
    w->seed = 7;
    w->rng.seed(7);
    sizeWorld(*w, side, side, false);
    w->population = agents;
    w->model = FlockModel::vicsek;
    w->spaceMode = 1;
    w->sightRadius = 20;
    w->agentSpeed = 0.5;
    w->variance = 2000;
    w->threads = int(state.range(1));
    flatten(*w);
    reset(*w);
    loadVicsekFlock(*w);
    timeStepThenMeasures<std::milli>(state, *w, "ms", [&] {
        ++w->iteration;
        advanceVicsek(*w);
        storeVicsekFlock(*w);
    });
}
BENCHMARK(BM_MetricsTextbookShare)
    ->ArgNames({"agents", "threads"})
    ->ArgsProduct({{100000, 1000000}, {1, 2}})
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
