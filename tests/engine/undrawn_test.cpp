#include "engine/step.h"
#include "metrics/flock_metrics.h"
#include "metrics/metrics_csv.h"
#include "render/screen.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

namespace {

/// Everything a run leaves in an agent, in bytes, with no padding: long doubles as two
/// doubles. The glyph's vertices and scale are left out: only drawing reads them, and
/// an undrawn run does not work them out.
std::string agentBytes(const Agent& a)
{
    std::string bytes;
    const auto add = [&](const auto& v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (long double v : {a.prevX, a.prevY, a.x, a.y, a.z, a.dx, a.dy, a.dz}) {
        const double high = double(v);
        add(high);
        add(double(v - high));
    }
    add(a.colour);
    add(a.hidden);
    for (int v : {a.tag, a.target, a.nearestNeighbour, a.followedAgent, a.age, a.sex, a.hunger, a.wealth, a.alive})
        add(v);
    add(a.followDistance);
    add(a.previousFollowDistance);
    return bytes;
}

/// A run of `rule` in `space` with every drawing option in turn; with `drawn` false the
/// frame has no pixels, as a headless run that writes no picture and no video has it.
std::string run(int rule, int space, bool drawn)
{
    auto w = makeWorld(640, 480, 7u + unsigned(rule * 6 + space));
    World& s = *w;
    s.ruleIndex = rule;
    s.spaceMode = space;
    s.stereoMode = space == 1;
    s.colourMode = s.stereoMode ? 11 : (rule + space) % 14;
    s.glyphShape = (rule + space) % 4;
    s.trailsEnabled = rule % 3 == 0;
    s.outlineMode = space % 3;
    s.sightRadius = 90;
    s.variance = 40;
    s.independence = rule >= 18 ? 1000 : 300;
    s.gravitation = s.independence;
    s.colourRange = rule >= 18 ? 3000 : 500;
    s.obstaclesEnabled = true;
    s.obstacles[0] = {200, 150, 120, 90, true};
    s.cursorX = 320;
    s.cursorY = 240;
    for (int i = 0; i < 80; ++i) {
        Agent& a = place(s, i, random(s, 640) - 1, random(s, 480) - 1, (random(s, 1000) - 500) * 0.004L,
                         (random(s, 1000) - 500) * 0.004L);
        a.z = random(s, 480) - 1;
        a.target = random(s, 77);
        a.colour = Colour(random(s, 0xFFFFFF));
    }
    if (!drawn)
        s.frameBitmap.release();
    NullScreen screen;
    std::string result;
    for (int k = 0; k < 40; ++k) {
        step(s, screen);
        result += csvRow(sampleFlock(s));
    }
    for (int i = 0; i < s.population; ++i)
        result += agentBytes(s.agents[i]);
    // The next number the generator gives: drawing must take none of them.
    result += std::to_string(random(s, 1 << 30));
    result += std::to_string(s.evolvedAgents);
    return result;
}

} // namespace

// A headless run that writes no picture and no video leaves the frame without pixels;
// the agents, the generator and the measures must come out the same to the bit.
TEST(Undrawn, EveryRuleInEverySpaceRunsTheSameWithoutPixels)
{
    for (int rule = 0; rule < 22; ++rule)
        for (int space = 0; space < 6; ++space)
            EXPECT_TRUE(run(rule, space, true) == run(rule, space, false)) << "rule " << rule << ", space " << space;
}
