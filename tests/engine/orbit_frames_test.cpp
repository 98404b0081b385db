#include "engine/movement.h"
#include "engine/orbits.h"
#include "engine/rules.h"
#include "engine/step.h"
#include "render/frame.h"
#include "render/glyphs.h"
#include "render/screen.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr int fieldWidth = 240, fieldHeight = 180;
constexpr int crowd = 16, steps = 200;
constexpr QRgb yellow = 0xFFFFFF00;

// The straight way to draw an orbit rule's step, kept as the reference for the
// step's own: every agent's turn draws the bodies' discs, so that each turn's discs
// cover the glyphs drawn and erased before, and the agent drawn next covers them.
void referenceStep(World& w)
{
    countUp(w.iteration);
    countUp(w.colourClock);
    w.frameBitmap.canvas().penWidth = w.penWidthItem + 1;
    for (w.currentAgent = 0; w.currentAgent < w.population; ++w.currentAgent) {
        Agent& a = w.agents[w.currentAgent];
        if (!w.trailsEnabled)
            eraseAgentGlyph(w, a);
        applyRule(w);
        drawBodies(w, w.ruleIndex);
        moveAgent(w, a);
    }
}

struct Case {
    int rule;
    int space; // 1 toroidal, 2 infinite
    bool trails;
    bool stereo;
};

std::string name(const Case& c)
{
    return "rule " + std::to_string(c.rule) + (c.space == 1 ? ", toroidal" : ", infinite") +
           (c.trails ? ", trails" : "") + (c.stereo ? ", stereo" : "");
}

// A crowd scattered over a small field under a gentle pull, so that it lingers round
// the bodies; the last agent, the only one whose glyph stays over a disc in the
// finished frame, circles just inside the rim of the (first) sun's disc.
std::unique_ptr<World> scene(const Case& c)
{
    auto w = makeWorld(fieldWidth, fieldHeight, 27);
    World& s = *w;
    s.ruleIndex = c.rule;
    s.spaceMode = c.space;
    s.trailsEnabled = c.trails;
    s.stereoMode = c.stereo;
    s.colourMode = c.stereo ? 11 : 1;
    s.penWidthItem = c.stereo ? 1 : 0;
    s.gravitation = 20;
    s.colourRange = 3000;
    for (int i = 0; i < crowd - 1; ++i) {
        Agent& a = place(s, i, random(s, fieldWidth), random(s, fieldHeight), (random(s, 1000) - 500) * 0.002L,
                         (random(s, 1000) - 500) * 0.002L);
        a.z = random(s, fieldHeight);
        a.dz = (random(s, 1000) - 500) * 0.002L;
    }
    const Agent& sun = c.rule == 19 ? s.twinSunLeft : s.sun;
    place(s, crowd - 1, sun.x + 8, sun.y, 0, std::sqrt(s.gravitation / 8)).z = fieldHeight / 3;
    redrawGlyphs(s);
    return w;
}

/// Whether something other than the disc shows inside the first body's disc.
bool discCovered(const World& w, const QImage& frame)
{
    const Agent& body = w.ruleIndex == 19 ? w.twinSunLeft : w.sun;
    const int cx = truncToInt(body.x), cy = truncToInt(body.y);
    for (int y = cy - 6; y <= cy + 6; ++y)
        for (int x = cx - 6; x <= cx + 6; ++x)
            if (frame.pixel(x, y) != yellow)
                return true;
    return false;
}

TEST(OrbitFrames, EveryStepsFrameIsTheOneDrawingTheDiscsAtEveryTurnGives)
{
    NullScreen screen;
    for (int rule = 18; rule <= 21; ++rule)
        for (int space : {1, 2})
            for (bool trails : {false, true})
                for (bool stereo : {false, true}) {
                    const Case c{rule, space, trails, stereo};
                    SCOPED_TRACE(name(c));
                    auto fast = scene(c);
                    auto reference = scene(c);
                    int covered = 0;
                    for (int k = 1; k <= steps; ++k) {
                        step(*fast, screen);
                        referenceStep(*reference);
                        const QImage& frame = fast->frameBitmap.image();
                        if (frame != reference->frameBitmap.image()) {
                            ADD_FAILURE() << "the frames differ after step " << k;
                            break;
                        }
                        covered += discCovered(*fast, frame);
                    }
                    // Without glyphs over the disc the order would not show.
                    EXPECT_GT(covered, steps / 10);
                }
}

} // namespace
