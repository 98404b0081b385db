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

// How this process computes the maths the run depends on: a hash of the results
// of every library function the engine calls whose last bit the floating-point
// standard leaves open (sqrt, floor and the like are exact, so they cannot
// differ). The long-double atan2 is the x87 FPATAN instruction, whose last
// bit differs between processor makers; the double sin, cos and atan2 are picked
// by glibc from the processor's features. Computed here, in the process that runs
// the scene and under its GLIBC_TUNABLES, so it describes what the run used.
std::uint64_t arithmeticFingerprint()
{
    constexpr int samples = 4096;
    // Inputs from integers, exact in both formats, so that only the functions vary:
    // full 63-bit mantissas for the long-double ones, where FPATAN's last bit shows.
    // Read at run time, so that the compiler cannot work the results out itself.
    volatile std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    std::uint64_t state = seed;
    const auto next = [&state] {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    // Magnitudes from 1/8 to some thousands: the scene's velocities and angles, and
    // the orbit angles after many steps.
    const auto scaled = [&](std::int64_t mantissa, int lowestScale) {
        const int scale = lowestScale + int(next() % 16);
        const std::int64_t sign = (next() & 1) ? 1 : -1;
        return std::ldexp((long double)(sign * mantissa), scale);
    };
    const auto wideLong = [&] { return scaled(std::int64_t(next() >> 1), -66); };
    const auto wideDouble = [&] { return double(scaled(std::int64_t(next() >> 11), -56)); };
    Fnv fnv;
    for (int k = 0; k < samples; ++k) {
        const long double ly = wideLong(), lx = wideLong(), la = wideLong();
        fnv.add(std::atan2(ly, lx));
        fnv.add(std::sin(la));
        fnv.add(std::cos(la));
        const double dy = wideDouble(), dx = wideDouble(), da = wideDouble();
        fnv.add(std::bit_cast<std::uint64_t>(std::atan2(dy, dx)));
        fnv.add(std::bit_cast<std::uint64_t>(std::sin(da)));
        fnv.add(std::bit_cast<std::uint64_t>(std::cos(da)));
        fnv.add(std::bit_cast<std::uint64_t>(std::tan(da)));
    }
    return fnv.h;
}

// The recorded hash of the run above for each arithmetic it was recorded under.
// A hash may change only with a reason stated in the commit that changes it: a
// deliberate change of the engine's arithmetic or of its order of random draws,
// or of this scene. Any other change of it is a fault.
//
// glibc picks its double sin, cos and atan2 by the processor: the FMA variants
// round differently in the last place now and then, and over 1320 steps of
// flocking that reaches the hash. The build runs the test with those variants
// masked (pinnedMathTunables), so that most x86-64 machines take the same
// baseline code. No tunable reaches the x87 atan2, though, so another processor
// may still round differently and rightly arrive at another hash: where the
// fingerprint is not in the table the hash cannot be judged, and the test skips,
// printing the line that records it.
//
// FLOCKWORK_FINGERPRINT_OVERRIDE, when set, stands in for this machine's
// fingerprint, to see that face of the test without another processor.
struct Recorded {
    std::uint64_t fingerprint;
    std::uint64_t hash;
};
constexpr Recorded recordedHashes[] = {
    {0x8dcc655a68871963, 0xe6f4d4c68d3a3d3f}, // AMD EPYC, glibc 2.36
    // Intel Xeon, glibc 2.36: the hash first recorded on an Intel processor, before
    // fingerprints were taken.
    {0xec281471eb49a3a8, 0x860fa3e19574add5},
};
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

    std::uint64_t fingerprint = arithmeticFingerprint();
    if (const char* forced = std::getenv("FLOCKWORK_FINGERPRINT_OVERRIDE"))
        fingerprint = std::strtoull(forced, nullptr, 0);
    const Recorded* recorded = nullptr;
    for (const Recorded& r : recordedHashes)
        if (r.fingerprint == fingerprint)
            recorded = &r;
    if (!recorded)
        GTEST_SKIP() << std::hex << "no hash recorded for this machine's arithmetic; to record it, add\n"
                     << "    {0x" << fingerprint << ", 0x" << first.hash << "},";
    EXPECT_EQ(first.hash, recorded->hash) << std::hex << "0x" << first.hash;
}

} // namespace
