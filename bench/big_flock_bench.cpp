#include "engine/reset.h"
#include "engine/step.h"
#include "render/screen.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Big flocks as a headless run has them: nothing drawn, one core, flat, rule 2 at the
// default sight radius of 200, on a square field sized so that an agent has about 15
// others in its sight square. Beside it, in the same run, a plain uniform-grid
// alignment step in doubles: the figure the engine's cost per agent is read against.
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

void countAgentSteps(benchmark::State& state, int agents)
{
    state.counters["agent_steps_per_s"] =
        benchmark::Counter(double(agents), benchmark::Counter::kIsIterationInvariantRate);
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

/// The same flock as plain arrays of doubles in a uniform grid of cells a sight radius
/// wide, rebuilt every step; each agent in index order sums the velocities in its
/// sight square, turns by the same blend and moves on the torus.
struct PlainFlock {
    std::vector<double> x, y, dx, dy;
    std::vector<int> cellStart, members;
    double side = 0;
    int cells = 0;
    std::minstd_rand rng{7};

    explicit PlainFlock(int agents) : x(agents), y(agents), dx(agents), dy(agents)
    {
        side = fieldSide(agents);
        cells = std::max(1, int(side / sightRadius));
        std::uniform_real_distribution<double> place(0, side), speed(-1, 1);
        for (int i = 0; i < agents; ++i)
            x[i] = place(rng), y[i] = place(rng), dx[i] = speed(rng), dy[i] = speed(rng);
        cellStart.resize(std::size_t(cells) * cells + 1);
        members.resize(agents);
    }

    int cellOf(double v) const { return std::min(cells - 1, std::max(0, int(v / side * cells))); }

    void step()
    {
        const int n = int(x.size());
        std::fill(cellStart.begin(), cellStart.end(), 0);
        for (int i = 0; i < n; ++i)
            ++cellStart[cellOf(y[i]) * cells + cellOf(x[i]) + 1];
        for (std::size_t c = 1; c < cellStart.size(); ++c)
            cellStart[c] += cellStart[c - 1];
        std::vector<int> fill(cellStart.begin(), cellStart.end() - 1);
        for (int i = 0; i < n; ++i)
            members[fill[cellOf(y[i]) * cells + cellOf(x[i])]++] = i;
        const double independence = 300;
        for (int i = 0; i < n; ++i) {
            const int cx = cellOf(x[i]), cy = cellOf(y[i]);
            double sx = 0, sy = 0;
            int count = 0;
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    const int c = (cy + oy + cells) % cells * cells + (cx + ox + cells) % cells;
                    for (int m = cellStart[c]; m < cellStart[c + 1]; ++m) {
                        const int j = members[m];
                        if (j != i && std::fabs(x[j] - x[i]) < sightRadius && std::fabs(y[j] - y[i]) < sightRadius) {
                            sx += dx[j];
                            sy += dy[j];
                            ++count;
                        }
                    }
                }
            const double bx = (independence * dx[i] + sx) / (count + independence);
            const double by = (independence * dy[i] + sy) / (count + independence);
            const double heading = std::atan2(by, bx), s = std::sqrt(dx[i] * dx[i] + dy[i] * dy[i]);
            dx[i] = std::cos(heading) * s;
            dy[i] = std::sin(heading) * s;
            x[i] += dx[i];
            y[i] += dy[i];
            if (x[i] > side)
                x[i] = 0;
            if (x[i] < 0)
                x[i] = side;
            if (y[i] > side)
                y[i] = 0;
            if (y[i] < 0)
                y[i] = side;
        }
    }
};

void BM_BigFlockPlainGrid(benchmark::State& state)
{
    const int agents = int(state.range(0));
    PlainFlock flock(agents);
    for (auto _ : state) {
        flock.step();
        benchmark::DoNotOptimize(flock.dx[0]);
    }
    countAgentSteps(state, agents);
}
BENCHMARK(BM_BigFlockPlainGrid)->ArgName("agents")->Arg(700)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2);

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
