#include "engine/counter_random.h"
#include "engine/reset.h"
#include "engine/step.h"
#include "engine/vicsek.h"
#include "files/agent_data.h"
#include "metrics/flock_metrics.h"
#include "render/screen.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

std::unique_ptr<World> textbookWorld(int width, int height, int radius)
{
    auto w = makeWorld(width, height);
    w->frameBitmap.release();
    w->model = FlockModel::vicsek;
    w->spaceMode = 1;
    w->sightRadius = radius;
    w->agentSpeed = 0.5;
    w->variance = 0;
    return w;
}

/// Opens agents as a saved file gives them: "index x y dx dy" a line.
void openAgents(World& w, const std::string& lines, int population)
{
    std::istringstream file(std::to_string(population) + "\n2\n0\n0\n" + lines);
    ASSERT_TRUE(readAgentData(file, w, [&](int n) {
        w.population = n;
        reset(w);
    }));
}

TEST(Vicsek, OneStepWorkedByHand)
{
    auto w = textbookWorld(100, 100, 10);
    // 0 and 1 see each other across the left edge, 4.1 apart by the nearest image.
    // 2 lies 7 and 7.5 from 0 along the axes, inside a sight square but 10.26 away.
    // 3 is alone and crosses the bottom edge by 0.3. The speeds in the file are
    // ignored: every agent flies at the one speed.
    openAgents(*w,
               "0 2 2 3 0\n"
               "1 98 3 0 0.1\n"
               "2 9 9.5 0 -2\n"
               "3 50 99.8 0 1\n",
               4);
    NullScreen screen;
    step(*w, screen);
    const double d = 0.5 / std::sqrt(2.0);
    struct Expected {
        double x, y, dx, dy;
    } expected[] = {
        // Both from the headings before the step: (1, 0) + (0, 1).
        {2 + d, 2 + d, d, d},
        {98 + d, 3 + d, d, d},
        {9, 9, 0, -0.5},
        {50, 0.3, 0, 0.5},
    };
    for (int i = 0; i < 4; ++i) {
        const Agent& a = w->agents[i];
        EXPECT_NEAR(double(a.x), expected[i].x, 1e-12) << "agent " << i;
        EXPECT_NEAR(double(a.y), expected[i].y, 1e-12) << "agent " << i;
        EXPECT_NEAR(double(a.dx), expected[i].dx, 1e-12) << "agent " << i;
        EXPECT_NEAR(double(a.dy), expected[i].dy, 1e-12) << "agent " << i;
    }
}

/// The textbook arrays in the agents' order.
struct ByAgent {
    std::vector<double> x, y, headingX, headingY;
};

ByAgent byAgent(const VicsekFlock& f)
{
    const std::size_t n = f.x.size();
    ByAgent a{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    for (std::size_t k = 0; k < n; ++k) {
        a.x[f.agent[k]] = f.x[k];
        a.y[f.agent[k]] = f.y[k];
        a.headingX[f.agent[k]] = f.headingX[k];
        a.headingY[f.agent[k]] = f.headingY[k];
    }
    return a;
}

/// The flock after `steps` steps, every place and heading as bits.
std::vector<double> stepped(int threads, int agents, int width, int height, int radius, NoiseKind noise,
                            int steps)
{
    auto w = textbookWorld(width, height, radius);
    w->population = agents;
    w->variance = noise == NoiseKind::angular ? 1500 : 400;
    w->noise = noise;
    w->threads = threads;
    reset(*w);
    NullScreen screen;
    for (int s = 0; s < steps; ++s)
        step(*w, screen);
    const ByAgent flock = byAgent(w->vicsek);
    std::vector<double> all;
    for (const auto* v : {&flock.x, &flock.y, &flock.headingX, &flock.headingY})
        all.insert(all.end(), v->begin(), v->end());
    return all;
}

TEST(Vicsek, SameBitsWhateverTheThreads)
{
    for (NoiseKind noise : {NoiseKind::angular, NoiseKind::vectorial}) {
        const std::vector<double> one = stepped(1, 20000, 1400, 1400, 10, noise, 4);
        for (int threads : {2, 7}) {
            const std::vector<double> many = stepped(threads, 20000, 1400, 1400, 10, noise, 4);
            ASSERT_EQ(one.size(), many.size());
            EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(double)))
                << threads << " threads, noise " << int(noise);
        }
    }
}

/// Every agent's new heading from a scan of all agents by the nearest image, against
/// the cell list's on fields of many cells, of three and of one or two a side.
TEST(Vicsek, CellListFindsWhatAFullScanFinds)
{
    struct Case {
        int width, height, radius;
    } cases[] = {{300, 200, 12}, {36, 500, 12}, {20, 30, 12}, {25, 25, 40}};
    for (const Case& c : cases) {
        auto w = textbookWorld(c.width, c.height, c.radius);
        w->population = 300;
        w->variance = 800;
        reset(*w);
        NullScreen screen;
        step(*w, screen);
        const ByAgent before = byAgent(w->vicsek);
        step(*w, screen);
        const ByAgent after = byAgent(w->vicsek);
        const double r2 = double(c.radius) * c.radius;
        for (int i = 0; i < w->population; ++i) {
            double sx = 0, sy = 0;
            for (int j = 0; j < w->population; ++j) {
                double ex = before.x[j] - before.x[i], ey = before.y[j] - before.y[i];
                ex -= c.width * std::round(ex / c.width);
                ey -= c.height * std::round(ey / c.height);
                if (ex * ex + ey * ey < r2)
                    sx += before.headingX[j], sy += before.headingY[j];
            }
            const double u = unitInterval(counterRandom(i, w->iteration, 0, 0, w->seed, 0));
            const double turn = (u - 0.5) * 0.8 + std::atan2(sy, sx);
            ASSERT_NEAR(after.headingX[i], std::cos(turn), 1e-9)
                << "agent " << i << " on " << c.width << "x" << c.height;
            ASSERT_NEAR(after.headingY[i], std::sin(turn), 1e-9) << "agent " << i;
        }
    }
}

/// The generator's published known answers.
TEST(Vicsek, CounterRandomGivesPhiloxKnownAnswers)
{
    const CounterRandom zero = counterRandom(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(zero.word[0], 0x6627e8d5u);
    EXPECT_EQ(zero.word[1], 0xe169c58du);
    EXPECT_EQ(zero.word[2], 0xbc57ac4cu);
    EXPECT_EQ(zero.word[3], 0x9b00dbd8u);
    const CounterRandom pi =
        counterRandom(0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344, 0xa4093822, 0x299f31d0);
    EXPECT_EQ(pi.word[0], 0xd16cfe09u);
    EXPECT_EQ(pi.word[1], 0x94fdccebu);
    EXPECT_EQ(pi.word[2], 0x5001e420u);
    EXPECT_EQ(pi.word[3], 0x24126ea1u);
}

/// Polarisations over `steps` steps of N = 400 at one agent per 100 square pixels.
std::vector<double> polarisations(int variation, int steps)
{
    auto w = textbookWorld(200, 200, 20);
    w->population = 400;
    w->variance = variation;
    reset(*w);
    NullScreen screen;
    std::vector<double> seen;
    for (int s = 0; s < steps; ++s) {
        step(*w, screen);
        seen.push_back(measureFlock(*w).polarisation.value_or(-1));
    }
    return seen;
}

TEST(Vicsek, NoNoiseOrdersTheFlock)
{
    EXPECT_GT(polarisations(0, 1500).back(), 0.99);
}

TEST(Vicsek, FullAngularNoiseLeavesTheRandomHeadingFloor)
{
    // Every heading uniform and new each step: the mean polarisation of N random unit
    // vectors is sqrt(pi / 4N), its spread sqrt((4 - pi) / 4N) a step.
    const std::vector<double> seen = polarisations(6283, 400);
    double mean = 0;
    for (double p : seen)
        mean += p;
    mean /= seen.size();
    const double floor = std::sqrt(M_PI / 1600), error = std::sqrt((4 - M_PI) / 1600 / seen.size());
    EXPECT_NEAR(mean, floor, 4 * error);
}

} // namespace
