#pragma once

// The plain uniform-grid step that flock steps are timed against, and the counter both
// benchmarks report. The anchor is a program of its own: its main is renamed, never
// called, and returns nothing; each file that includes this keeps its own copy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wreturn-type"
namespace {
namespace gridAnchor {
#define main gridAnchorMain
#include "grid_anchor.cpp"
#undef main
} // namespace gridAnchor

void countAgentSteps(benchmark::State& state, int agents)
{
    state.counters["agent_steps_per_s"] =
        benchmark::Counter(double(agents), benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace
#pragma GCC diagnostic pop
