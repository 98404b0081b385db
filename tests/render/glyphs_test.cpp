/*
 * Pins down what drawAgentGlyph stores in an agent and paints in the frame, for the shapes, the
 * stereo pair, the pen modes and hidden, musician and tracked agents. Expected vertices are worked
 * out from position, velocity and glyphSize, and some pixel checks then read the frame at the
 * stored vertices. Several tests draw into one world again and again, so settings and remembered
 * colours carry over from one step to the next and the order of the steps matters.
 */
#include "render/glyphs.h"

#include "render/pixels.h"
#include "scenes/scenes.h"

#include <array>
#include <gtest/gtest.h>

namespace {

using Tri = std::array<Point, 3>;

// std::array compares its points one by one, where comparing two raw arrays would compare their
// addresses.
Tri tri(const Point* p) { return {p[0], p[1], p[2]}; }

} // namespace

TEST(Glyphs, VerticesOfEachShape)
{
    auto w = makeWorld(300, 300);
    w->glyphSize = 10;
    Agent& a = place(*w, 0, 100, 100, 3, 4);

    w->glyphShape = 0;
    drawAgentGlyph(*w, a);
    // The scale is size over speed, 10 / 5 = 2, which turns the velocity into (6, 8). The nose
    // lies that far ahead. The rear corners lie as far behind and half as far to each side: 100 -
    // 6 + 4 = 98 and 100 - 8 - 3 = 89 for one, 90 and 95 for the other.
    EXPECT_EQ(a.glyphScale, 2.0f);
    EXPECT_EQ(tri(a.triangle), (Tri{{{106, 108}, {98, 89}, {90, 95}}}));

    w->glyphShape = 1;
    // 7 is only a marker that a write to the scale would replace.
    a.glyphScale = 7;
    drawAgentGlyph(*w, a);
    // Same construction with glyphSize itself as the factor, so the length grows with the speed:
    // the nose is at 100 + 30 and 100 + 40.
    EXPECT_EQ(tri(a.triangle), (Tri{{{130, 140}, {90, 45}, {50, 75}}}));
    EXPECT_EQ(a.glyphScale, 7.0f) << "the variable triangle leaves the scale alone";

    w->glyphShape = 2;
    drawAgentGlyph(*w, a);
    // The square ignores the velocity and reaches glyphSize to each side. Its first corner is the
    // one with the largest x and y.
    EXPECT_EQ(a.square[0], (Point{110, 110}));
    EXPECT_EQ(a.square[1], (Point{90, 110}));
    EXPECT_EQ(a.square[2], (Point{90, 90}));
    EXPECT_EQ(a.square[3], (Point{110, 90}));

    // Truncation toward zero: -0.7 gives 0, 12.9 gives 12, -7.1 gives -7.
    place(*w, 0, 2.9L, 9.3L, 3, 4);
    drawAgentGlyph(*w, a);
    EXPECT_EQ(a.square[0], (Point{12, 19}));
    EXPECT_EQ(a.square[2], (Point{-7, 0}));

    // The fixed triangle keeps its length whatever the speed, through a scale kept
    // in single precision: 0.2f is a little above 0.2, so 100 - 10 * s truncates to 97.
    w->glyphShape = 0;
    place(*w, 0, 100, 100, 30, 40);
    drawAgentGlyph(*w, a);
    EXPECT_EQ(a.glyphScale, 0.2f);
    EXPECT_EQ(tri(a.triangle), (Tri{{{106, 108}, {97, 88}, {89, 94}}}));
}

TEST(Glyphs, AnAgentAtRestPointsRight)
{
    auto w = makeWorld(100, 100);
    w->glyphSize = 10;
    Agent& a = place(*w, 0, 50, 50, 0, 0);
    w->glyphShape = 0;
    drawAgentGlyph(*w, a);
    // Without a velocity the agent is drawn as if it moved at (1, 0), so the scale is 10 / 1 and
    // nothing is divided by zero.
    EXPECT_EQ(tri(a.triangle), (Tri{{{60, 50}, {40, 45}, {40, 55}}}));
    EXPECT_EQ(a.glyphScale, 10.0f);
    EXPECT_GT(countOther(*w, 0), 50);

    w->glyphShape = 1; // collapses onto the agent
    drawAgentGlyph(*w, a);
    EXPECT_EQ(tri(a.triangle), (Tri{{{50, 50}, {50, 50}, {50, 50}}}));

    // Stereo uses the fixed triangle although shape 1 is still selected, so the glyph no longer
    // collapses.
    w->stereoMode = true;
    drawAgentGlyph(*w, a);
    EXPECT_EQ(tri(a.triangle), (Tri{{{60, 50}, {40, 45}, {40, 55}}}));
}

TEST(Glyphs, StereoPairIsOffsetByDepth)
{
    struct Case {
        long double z;
        int depth;
        int shift;
    };
    // The shift is half the field size minus z, divided by the depth: (450 - 250) / 40 = 5, and
    // (450 - 460) / -5 = 2. For z = 449 it is 0.025, which truncation hides.
    const Case cases[] = {{450, 40, 0}, {250, 40, 5}, {460, -5, 2}, {650, 40, -5}, {449, 40, 0}};
    auto w = makeWorld(900, 900);
    w->stereoMode = true;
    w->glyphSize = 10;
    Agent& a = place(*w, 0, 100, 100, 3, 4);
    for (const Case& c : cases) {
        a.z = c.z;
        w->stereoDepth = c.depth;
        drawAgentGlyph(*w, a);
        EXPECT_EQ(tri(a.triangle), (Tri{{{106, 108}, {98, 89}, {90, 95}}}));
        EXPECT_EQ(tri(a.stereoTriangle), (Tri{{{106 + c.shift, 108}, {98 + c.shift, 89}, {90 + c.shift, 95}}}))
            << "z " << (double)c.z << " depth " << c.depth;
    }
    // The shift joins the column before truncation: 106.99 + 0.025 gives 107.
    place(*w, 0, 100.99L, 100, 3, 4);
    a.z = 449;
    drawAgentGlyph(*w, a);
    EXPECT_EQ(a.stereoTriangle[0].x, 107);
    EXPECT_EQ(a.triangle[0].x, 106);
}

TEST(Glyphs, StereoPairIsARedAndASecondEyeOutline)
{
    auto w = makeWorld(200, 200);
    w->stereoMode = true;
    w->glyphSize = 20;
    w->stereoRightColour = 0xD3D300;
    w->brushColour = 0x123456;
    w->previousBrushColour = 0x654321;
    Agent& a = place(*w, 0, 100, 100, 1, 0);
    a.z = 100 - 10 * 40; // shift +10
    drawAgentGlyph(*w, a);
    // This corner, (80, 90), belongs to the first triangle alone, and the nose tested next, (130,
    // 100), to the second alone. Neither outline can cover the other there.
    EXPECT_EQ(w->frameBitmap.pixel(a.triangle[1].x, a.triangle[1].y), 0x0000FFu);
    EXPECT_EQ(w->frameBitmap.pixel(a.stereoTriangle[0].x, a.stereoTriangle[0].y), 0xD3D300u);
    EXPECT_EQ(w->frameBitmap.pixel(95, 100), 0u) << "outline only: the inside stays background";
    // The pair has its own colours, so the brush and the colour remembered for outline mode 2 must
    // come through unchanged.
    EXPECT_EQ(w->brushColour, 0x123456u);
    EXPECT_EQ(w->previousBrushColour, 0x654321u);
}

TEST(Glyphs, AHiddenAgentChangesNothing)
{
    auto w = makeWorld(100, 100);
    Agent& a = place(*w, 0, 50, 50, 1, 1);
    // Recognisable vertices, so that any write to them shows.
    const Point old[3] = {{1, 2}, {3, 4}, {5, 6}};
    std::copy(old, old + 3, a.triangle);
    a.hidden = true;
    w->brushColour = 0x010203;
    w->previousBrushColour = 0x040506;
    for (int shape = 0; shape < 4; ++shape) {
        for (bool stereo : {false, true}) {
            w->glyphShape = shape;
            w->stereoMode = stereo;
            drawAgentGlyph(*w, a);
            EXPECT_EQ(countOther(*w, 0), 0);
            EXPECT_EQ(tri(a.triangle), tri(old));
            EXPECT_EQ(a.glyphScale, 0.0f);
            EXPECT_EQ(w->brushColour, 0x010203u);
            EXPECT_EQ(w->previousBrushColour, 0x040506u);
        }
    }
}

TEST(Glyphs, PenModesOutlineInBlackTheFillOrThePreviousFill)
{
    auto w = makeWorld(200, 100);
    w->colourMode = 0;
    w->glyphShape = 2;
    w->glyphSize = 10;
    Agent& a = place(*w, 0, 50, 50);
    Agent& b = place(*w, 1, 150, 50);
    a.colour = 0x0000FF;
    b.colour = 0x00FF00;
    // The corner comes from the stored vertices, so a glyph has to be drawn before its outline is
    // read.
    const auto outline = [&](const Agent& g) { return w->frameBitmap.pixel(g.square[0].x, g.square[0].y); };
    const auto inside = [&](const Agent& g) { return w->frameBitmap.pixel(truncToInt(g.x), truncToInt(g.y)); };

    // On a gray frame a black outline can be told from the background.
    fillFrame(*w, 0x808080);
    w->outlineMode = 0;
    drawAgentGlyph(*w, a);
    EXPECT_EQ(outline(a), 0x000000u);
    EXPECT_EQ(inside(a), 0x0000FFu);

    w->outlineMode = 1;
    drawAgentGlyph(*w, a);
    EXPECT_EQ(outline(a), 0x0000FFu);

    w->outlineMode = 2;
    // White stands in for an earlier glyph. Drawing a uses it and leaves red behind, and b is then
    // outlined in red and leaves green.
    w->previousBrushColour = 0xFFFFFF;
    drawAgentGlyph(*w, a);
    drawAgentGlyph(*w, b);
    EXPECT_EQ(outline(a), 0xFFFFFFu);
    EXPECT_EQ(outline(b), 0x0000FFu) << "the colour of the glyph drawn before";
    EXPECT_EQ(inside(b), 0x00FF00u);
    EXPECT_EQ(w->previousBrushColour, 0x00FF00u);

    // A hidden agent in between is not a glyph drawn before.
    b.hidden = true;
    drawAgentGlyph(*w, b);
    drawAgentGlyph(*w, a);
    EXPECT_EQ(outline(a), 0x00FF00u);
}

TEST(Glyphs, MusiciansAreFilledWhiteKeepingTheirOutline)
{
    auto w = makeWorld(200, 100);
    w->colourMode = 0;
    w->glyphShape = 2;
    w->outlineMode = 1;
    w->playerAgent1 = 3;
    w->playerAgent2 = 15;
    Agent& a = place(*w, 0, 50, 50);
    // The match is on the tag, not on the slot, which is 0 here.
    a.tag = 15;
    a.colour = 0x0000FF;
    for (bool music : {false, true}) {
        w->musicEnabled = music;
        drawAgentGlyph(*w, a);
        EXPECT_EQ(w->frameBitmap.pixel(50, 50), music ? 0xFFFFFFu : 0x0000FFu);
        EXPECT_EQ(w->frameBitmap.pixel(a.square[0].x, a.square[0].y), 0x0000FFu);
        // White is used for this fill only. The brush keeps the agent's colour, which also gives
        // the outline.
        EXPECT_EQ(w->brushColour, 0x0000FFu);
    }
}

TEST(Glyphs, TrackingDrawsOthersOnceMore)
{
    auto w = makeWorld(200, 100);
    w->glyphShape = 2;
    w->trackingEnabled = true;
    w->trackedAgent = 1;
    Agent& other = place(*w, 0, 50, 50, 1, 0);
    Agent& tracked = place(*w, 1, 150, 50, 1, 0);
    drawAgentGlyph(*w, other);
    drawAgentGlyph(*w, tracked);
    // The first drawing hides an agent that is not tracked, so it stays in the frame as a still
    // picture.
    EXPECT_TRUE(other.hidden);
    EXPECT_FALSE(tracked.hidden);
    EXPECT_NE(w->frameBitmap.pixel(50, 50), 0u);

    fillFrame(*w, 0);
    other.x = 60;
    drawAgentGlyph(*w, other);
    EXPECT_EQ(countOther(*w, 0), 0);
    // The corner is at 50 + 10. A new drawing at x = 60 would have stored 70.
    EXPECT_EQ(other.square[0], (Point{60, 60})) << "vertices of the last drawing kept";
}

TEST(Glyphs, ThinLineRunsFromThePreviousPositionInThePenColour)
{
    auto w = makeWorld(100, 100);
    w->glyphShape = 3;
    w->colourMode = 0;
    // In mode 0 the pen would be black and the line could not be seen on the black frame.
    w->outlineMode = 1;
    Agent& a = place(*w, 0, 80, 60);
    a.prevX = 10.9L;
    a.prevY = 20;
    a.colour = 0x00FFFF;
    drawAgentGlyph(*w, a);
    EXPECT_EQ(w->frameBitmap.pixel(10, 20), 0x00FFFFu);
    // Halfway along: 35 of 70 columns and 20 of 40 rows from the start at (10, 20).
    EXPECT_EQ(w->frameBitmap.pixel(45, 40), 0x00FFFFu);
    EXPECT_EQ(w->frameBitmap.pixel(80, 60), 0u) << "the end point is left out";
    EXPECT_EQ(countOther(*w, 0), 70) << "one pixel per column";

    // An agent that has not moved since its last move, as in a full redraw, draws nothing.
    for (int pen = 1; pen <= 4; ++pen) {
        fillFrame(*w, 0);
        // A wide pen could leave a dot even for a line without length, so each width is tried.
        w->frameBitmap.canvas().penWidth = pen;
        a.prevX = a.x;
        a.prevY = a.y;
        drawAgentGlyph(*w, a);
        EXPECT_EQ(countOther(*w, 0), 0) << "pen width " << pen;
    }
}
