#include "engine/neighbour_index.h"
#include "engine/neighbourhood.h"
#include "engine/reset.h"
#include "render/screen.h"
#include "engine/step.h"
#include "scenes/scenes.h"

#include <benchmark/benchmark.h>

// Each benchmark runs twice in one go, with the index (scans:0) and with the
// plain scans it replaces (scans:1): the ratio of the two is the figure to read.
//   flockwork_bench --benchmark_filter='Neighbour|Nearest|StepRule' --benchmark_repetitions=5

namespace {

// A full population scattered over a full-HD field as a reset leaves it, glyphs drawn.
std::unique_ptr<World> crowd(bool scans)
{
    auto w = makeWorld(1920, 1080, 7);
    w->population = 700;
    w->referenceScans = scans;
    reset(*w);
    return w;
}

/// Steps from a freshly reset crowd. The count of steps is fixed, and the index
/// changes no result, so both variants time the same 200 worlds.
void BM_StepRule(benchmark::State& state)
{
    auto w = crowd(state.range(1) != 0);
    w->ruleIndex = int(state.range(0));
    NullScreen screen;
    for (auto _ : state) {
        step(*w, screen);
        // As a presented step would: the frame's pixels all drawn.
        w->frameBitmap.finishDrawing();
        benchmark::DoNotOptimize(w->agents[0].dx);
    }
}
// Rule 0 asks no query: what is left of a step when the queries cost nothing.
BENCHMARK(BM_StepRule)
    ->ArgNames({"rule", "scans"})
    ->ArgsProduct({{2, 8, 14}, {0, 1}})
    ->Args({0, 0})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

/// The queries of one step under rule 2, the index built once as a step builds it.
void BM_NeighbourSums(benchmark::State& state)
{
    auto w = crowd(state.range(0) != 0);
    for (auto _ : state) {
        beginIndexedQueries(*w);
        for (int i = 0; i < w->population; ++i) {
            sumNeighbours(*w, i);
            benchmark::DoNotOptimize(w->steerX);
        }
        endIndexedQueries(*w);
    }
}
BENCHMARK(BM_NeighbourSums)->ArgName("scans")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// The queries of one step under rule 8, one per agent (rule 14 asks three times).
void BM_NearestNeighbours(benchmark::State& state)
{
    auto w = crowd(state.range(0) != 0);
    for (auto _ : state) {
        beginIndexedQueries(*w);
        for (int i = 0; i < w->population; ++i)
            benchmark::DoNotOptimize(findNearest(*w, i));
        endIndexedQueries(*w);
    }
}
BENCHMARK(BM_NearestNeighbours)->ArgName("scans")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
