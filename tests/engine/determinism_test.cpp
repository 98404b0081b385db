#include "engine/orbits.h"
#include "render/screen.h"
#include "engine/step.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

constexpr int agentsInScene = 200;
constexpr int stepsPerRule = 10;
constexpr int ruleCount = 22;
constexpr int spaceCount = 6;

struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::uint64_t v)
    {
        for (int k = 0; k < 8; ++k) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    // The long double in two doubles, so that no bit of its 64-bit mantissa is lost
    // and its padding bytes never reach the hash.
    void add(long double v)
    {
        const double high = double(v);
        add(std::bit_cast<std::uint64_t>(high));
        add(std::bit_cast<std::uint64_t>(double(v - high)));
    }
};

// Agents the engine must cope with, put back at the start of every rule: exactly
// on the cursor, on the suns and where Mars will be at their next turn, one beyond
// the range of a double moving at 1e300 pixels per step, and two that are already
// NaN and infinite. The last three sit where no query can pick them, so the
// crowd's velocities are a fair check that nothing non-finite leaks in.
void placeEdgeAgents(World& s)
{
    const int n = agentsInScene;
    place(s, n - 7, 450, 350, 0.5L, 0); // the cursor, the single sun and the Sun
    place(s, n - 6, s.twinSunLeft.x, s.twinSunLeft.y, 0, 0.5L);
    ++s.iteration;
    placePlanets(s);
    place(s, n - 5, s.solarBodies[1].x, s.solarBodies[1].y, 0.25L, 0.25L);
    place(s, n - 4, s.solarBodies[2].x, s.solarBodies[2].y, 0, 0);
    --s.iteration;
    placePlanets(s);
    place(s, n - 3, 1e310L, -1e310L, 1e300L, -1e300L);
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    place(s, n - 2, nan, nan, nan, nan);
    place(s, n - 1, inf, -inf, -inf, inf);
}

std::unique_ptr<World> scene(int space)
{
    auto w = makeWorld(900, 700, 20240611);
    World& s = *w;
    s.spaceMode = space;
    s.stereoMode = space % 2 == 0;
    s.colourMode = s.stereoMode ? 11 : 1;
    s.sightRadius = 80;
    s.variance = 30;
    s.glyphSize = 2;
    s.agentZeroFollowsCursor = space % 3 == 0;
    s.obstaclesEnabled = true;
    s.obstacles[0] = {300, 200, 200, 150, true};
    s.cursorX = 450;
    s.cursorY = 350;
    for (int i = 0; i < agentsInScene; ++i) {
        Agent& a = place(s, i, random(s, 900) - 1, random(s, 700) - 1, (random(s, 1000) - 500) * 0.002L,
                         (random(s, 1000) - 500) * 0.002L);
        a.z = random(s, 700) - 1;
        a.dz = (random(s, 1000) - 500) * 0.002L;
        a.target = random(s, agentsInScene - 3);
        a.colour = Colour(random(s, 0xFFFFFF));
    }
    return w;
}

struct Outcome {
    std::uint64_t hash;
    bool crowdFinite;
};

Outcome runEveryRuleEverySpace()
{
    Fnv fnv;
    bool finite = true;
    NullScreen screen;
    for (int space = 0; space < spaceCount; ++space) {
        auto w = scene(space);
        for (int rule = 0; rule < ruleCount; ++rule) {
            w->ruleIndex = rule;
            // As the rule selector presets them: the orbits pull with G = 1000.
            w->independence = rule >= 18 ? 1000 : 300;
            w->gravitation = w->independence;
            w->colourRange = rule >= 18 ? 3000 : 500;
            placeEdgeAgents(*w);
            for (int k = 0; k < stepsPerRule; ++k)
                step(*w, screen);
            for (int i = 0; i < agentsInScene - 2; ++i) {
                const Agent& a = w->agents[i];
                finite = finite && std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.dx) &&
                         std::isfinite(a.dy) && std::isfinite(a.dz);
            }
        }
        for (int i = 0; i < w->population; ++i) {
            const Agent& a = w->agents[i];
            for (long double v : {a.x, a.y, a.z, a.dx, a.dy, a.dz})
                fnv.add(v);
        }
        fnv.add(std::uint64_t(w->evolvedAgents));
        fnv.add(std::uint64_t(w->iteration));
    }
    return {fnv.h, finite};
}

// The recorded hash of the run above on x86-64 (80-bit long double, glibc's libm).
// It may change only with a reason stated in the commit that changes it: a
// deliberate change of the engine's arithmetic or of its order of random draws,
// or of this scene. Any other change of it is a fault.
//
// glibc picks its double sin, cos and atan2 by the processor: the FMA variants
// round differently in the last place now and then, and over 1320 steps of
// flocking that reaches the hash. The build runs the test with those variants
// masked (pinnedMathTunables), so that every x86-64 machine takes the same
// baseline code and this one value holds on all of them.
constexpr std::uint64_t recordedHash = 0x860fa3e19574add5;
constexpr const char* pinnedMathTunables = "glibc.cpu.hwcaps=-AVX2,-FMA";

TEST(Determinism, EveryRuleEverySpace)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    ASSERT_TRUE(tunables && std::string_view(tunables) == pinnedMathTunables)
        << "run with GLIBC_TUNABLES=" << pinnedMathTunables << " (ctest sets it)";
    const Outcome first = runEveryRuleEverySpace();
    const Outcome second = runEveryRuleEverySpace();
    EXPECT_EQ(first.hash, second.hash) << "two runs from the same seed differ";
    EXPECT_TRUE(first.crowdFinite) << "a finite agent became non-finite";
    EXPECT_EQ(first.hash, recordedHash) << std::hex << "0x" << first.hash;
}

} // namespace
