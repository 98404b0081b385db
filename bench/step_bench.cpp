#include "engine/reset.h"
#include "render/screen.h"
#include "engine/step.h"
#include "scenes/scenes.h"

#include <benchmark/benchmark.h>

namespace {

// A full population on a 1680 x 1050 field, scattered as a reset does.
void stepWithRule(benchmark::State& state, int rule)
{
    auto w = makeWorld(1680, 1050, 7);
    w->population = 700;
    w->ruleIndex = rule;
    reset(*w);
    NullScreen screen;
    for (auto _ : state) {
        step(*w, screen);
        w->frameBitmap.finishDrawing();
        benchmark::DoNotOptimize(w->agents[0].x);
    }
    state.SetItemsProcessed(state.iterations() * w->population);
}

// Rule 2: population^2 neighbour tests per step, the engine's heaviest load.
void BM_StepAverageNeighbours(benchmark::State& state) { stepWithRule(state, 2); }
// Rule 0: movement and drawing alone.
void BM_StepIgnoreEveryone(benchmark::State& state) { stepWithRule(state, 0); }

BENCHMARK(BM_StepAverageNeighbours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepIgnoreEveryone)->Unit(benchmark::kMillisecond);

} // namespace
