#include "engine/reset.h"
#include "render/screen.h"
#include "engine/step.h"
#include "scenes/scenes.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int referenceRule = 2;

/// A full population on a full-HD field, scattered as a reset does, with the
/// settings the rule selector gives the orbit rules.
std::unique_ptr<World> fullField(int rule)
{
    auto w = makeWorld(1920, 1080, 7);
    w->population = 700;
    w->ruleIndex = rule;
    w->independence = rule >= 18 ? 1000 : 300;
    w->gravitation = w->independence;
    w->colourRange = rule >= 18 ? 3000 : 500;
    reset(*w);
    return w;
}

/// One step and its drawing, waited for as showing the frame would.
double timedStep(World& w, NullScreen& screen)
{
    const auto start = std::chrono::steady_clock::now();
    step(w, screen);
    w.frameBitmap.finishDrawing();
    benchmark::DoNotOptimize(w.agents[0].x);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration steps the rule's world and a rule-2 world one after the other, so
// that `vs_rule2` (the rule's time over rule 2's) compares steps taken under the
// same load; the reported time is the rule's alone.
void BM_StepEveryRule(benchmark::State& state)
{
    const int rule = int(state.range(0));
    auto w = fullField(rule);
    auto reference = fullField(referenceRule);
    NullScreen screen;
    double ruleSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        const double t = timedStep(*w, screen);
        ruleSeconds += t;
        referenceSeconds += timedStep(*reference, screen);
        state.SetIterationTime(t);
    }
    state.counters["vs_rule2"] = referenceSeconds > 0 ? ruleSeconds / referenceSeconds : 0;
}

BENCHMARK(BM_StepEveryRule)->ArgName("rule")->DenseRange(0, 21)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
