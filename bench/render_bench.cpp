/*
 * Times drawing alone, with no simulation step in the loop. Each benchmark builds one crowd before
 * timing starts and reuses it, so the agents stay where they were placed and iterations repeat the
 * same work. finishDrawing comes last inside the timed loop, so that pixels still pending are
 * charged to the iteration that asked for them.
 */
#include "render/screen.h"
#include "render/frame.h"
#include "render/glyphs.h"
#include "scenes/scenes.h"

#include <benchmark/benchmark.h>

namespace {

/// 700 agents scattered over a full-HD field, speeds 0.2 to 2, every heading.
std::unique_ptr<World> crowd(int penWidth)
{
    auto w = makeWorld(1920, 1080, 7);
    // Each velocity component is a draw shifted by 500 and scaled: 750 gives (750 - 500) * 0.004 =
    // 1, and 0 gives -2.
    for (int i = 0; i < 700; ++i)
        place(*w, i, random(*w, 1920), random(*w, 1080), (random(*w, 1000) - 500) * 0.004L,
              (random(*w, 1000) - 500) * 0.004L);
    w->glyphShape = 0;
    w->glyphSize = 10;
    w->frameBitmap.canvas().penWidth = penWidth;
    return w;
}

/// What the step does for drawing: every live agent erased at its last place, then drawn.
void BM_DrawAndErase700FixedTriangles(benchmark::State& state)
{
    auto w = crowd(int(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < w->population; ++i)
            drawAgentGlyph(*w, w->agents[i]);
        for (int i = 0; i < w->population; ++i)
            eraseAgentGlyph(*w, w->agents[i]);
        w->frameBitmap.finishDrawing();
        benchmark::ClobberMemory();
    }
    // One item is an agent both drawn and erased, not a single glyph call.
    state.SetItemsProcessed(state.iterations() * w->population);
}
BENCHMARK(BM_DrawAndErase700FixedTriangles)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_StereoPairs700(benchmark::State& state)
{
    auto w = crowd(2);
    w->stereoMode = true;
    // Depths are drawn after the crowd is placed, so they leave its positions and speeds
    // unchanged.
    for (int i = 0; i < w->population; ++i)
        w->agents[i].z = random(*w, 1080);
    for (auto _ : state) {
        for (int i = 0; i < w->population; ++i)
            drawAgentGlyph(*w, w->agents[i]);
        for (int i = 0; i < w->population; ++i)
            eraseAgentGlyph(*w, w->agents[i]);
        w->frameBitmap.finishDrawing();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StereoPairs700)->Unit(benchmark::kMicrosecond);

/// A full redraw: clearing 1920x1080 dominates.
void BM_RedrawAll700(benchmark::State& state)
{
    auto w = crowd(1);
    NullScreen screen;
    for (auto _ : state) {
        redrawAll(*w, screen);
        w->frameBitmap.finishDrawing();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RedrawAll700)->Unit(benchmark::kMicrosecond);

} // namespace
