/*
 * Checks that glyphs can be taken off the frame again, that the redraw functions leave the right
 * picture, and that saving writes an image others can load. The erase and redraw tests draw into a
 * black frame and count the pixels that are not black. Erasing works from the vertices stored by
 * the last drawing, not from the agent's present position, so several tests move an agent or
 * change its settings between the two.
 */
#include "render/frame.h"

#include "render/screen.h"
#include "render/glyphs.h"
#include "render/pixels.h"
#include "scenes/scenes.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

/// Agents in every direction, some overlapping each other and the field's edges.
void placeCrowd(World& w)
{
    // Mixes straight, diagonal and fractional velocities with one agent at rest, because the
    // triangles turn with the velocity.
    const long double v[][2] = {{3, 4}, {-1, 0}, {0, 2}, {-2.5L, -0.5L}, {0.3L, -0.9L}, {1, 1}, {0, 0}, {-4, 3}};
    int i = 0;
    for (auto& d : v) {
        place(w, i, 15 + 13 * i, 20 + 11 * i, d[0], d[1]);
        ++i;
    }
    // These two sit on a corner and an edge of a 120 by 120 field, so parts of their glyphs are
    // clipped.
    place(w, i++, 0, 0, 1, -1);
    place(w, i++, 119, 3, -0.2L, 0.1L);
    Agent& deep = place(w, i++, 60, 60, 2, 1);
    // The shift is half the field size minus z, divided by the stereo depth: z is -60, and (60 +
    // 60) / 40 = 3.
    deep.z = 60 - 3 * 40; // second eye three columns to the right
}

// Logs the screen calls in order and measures the frame at the moment of the copy, so a test can
// tell whether the drawing came first. Set world before use, because copyFrame dereferences it.
struct RecordingScreen : NullScreen {
    std::vector<std::string> calls;
    World* world = nullptr;
    // Stays -1 if copyFrame is never called.
    int glyphPixelsAtCopy = -1;
    void blankDisplay() override { calls.push_back("blank"); }
    void copyFrame() override
    {
        calls.push_back("copy");
        glyphPixelsAtCopy = countOther(*world, 0);
    }
    void presentFrame() override { calls.push_back("present"); }
};

} // namespace

TEST(Erase, LeavesOnlyBackgroundForEveryShapeAndPenWidth)
{
    for (int pen = 1; pen <= 4; ++pen) {
        for (int shape = 0; shape < 3; ++shape) {
            for (bool stereo : {false, true}) {
                // Stereo draws its pair of fixed triangles even when shape 1 is selected, so one
                // stereo round per pen width is enough.
                if (stereo && shape != 0)
                    continue;
                auto w = makeWorld(120, 120);
                placeCrowd(*w);
                w->glyphShape = shape;
                w->stereoMode = stereo;
                w->glyphSize = 12;
                // A wider pen also marks pixels outside the stored vertices, and the erase has to
                // cover those too.
                w->frameBitmap.canvas().penWidth = pen;
                // All glyphs are drawn before the first is erased, so overlapping ones have to
                // vanish completely as well.
                for (int i = 0; i < w->population; ++i)
                    drawAgentGlyph(*w, w->agents[i]);
                // Guards the final check, which a drawing that painted nothing would also pass.
                EXPECT_GT(countOther(*w, 0), 200) << "shape " << shape << " pen " << pen;
                for (int i = 0; i < w->population; ++i)
                    eraseAgentGlyph(*w, w->agents[i]);
                EXPECT_EQ(countOther(*w, 0), 0) << "shape " << shape << " pen " << pen << " stereo " << stereo;
            }
        }
    }
}

TEST(Erase, ThinLinesStayAndTheStereoEraseSparesOtherShapes)
{
    auto w = makeWorld(100, 100);
    w->glyphShape = 3;
    w->outlineMode = 1;
    Agent& a = place(*w, 0, 50, 50, 1, 0);
    // prevY is still 50 from place, so the line is level and covers columns 10 to 49: 40 pixels,
    // with the end point left out.
    a.prevX = 10;
    drawAgentGlyph(*w, a);
    const int line = countOther(*w, 0);
    EXPECT_EQ(line, 40);
    eraseAgentGlyph(*w, a);
    EXPECT_EQ(countOther(*w, 0), line);

    // A square stored from before the switch to stereo is not painted over.
    fillFrame(*w, 0x808080);
    // These corners span the whole field, so erasing the square would leave no gray at all.
    a.square[0] = {0, 0};
    a.square[1] = {99, 0};
    a.square[2] = {99, 99};
    a.square[3] = {0, 99};
    w->stereoMode = true;
    w->glyphShape = 2;
    eraseAgentGlyph(*w, a);
    // Only the triangles are painted over, both collapsed onto the origin.
    EXPECT_EQ(w->frameBitmap.pixel(0, 0), 0u);
    EXPECT_EQ(countOf(*w, 0x808080), 100 * 100 - 1);
}

TEST(Erase, FarAndNonFiniteAgentsDrawAndEraseWithoutTrouble)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // Besides NaN and infinity, the rows hold numbers that do not fit a 32-bit int once turned
    // into pixels: x = 3e9 is already above 2147483647, and the variable triangle multiplies a
    // velocity of 4e9 by the glyph size of 80.
    const long double at[][5] = {
        // x, y, dx, dy, z
        {nan, 50, 1, 0, 50},        {50, nan, 1, 0, 50},      {inf, -inf, 1, 1, 0},
        {1e30L, 1e30L, 1, 0, 0},    {-1e12L, 40, 1, 0, 0},    {50, 50, nan, 1, nan},
        {50, 50, inf, 0, inf},      {50, 50, 1e-300L, 0, 0},  {50, 50, 4e9L, 3e9L, 1e20L},
        {50, 50, -2e9L, 7e8L, 0},   {3e9L, 50, -1e9L, 0, 0},  {50, 50, 1e300L, -1e300L, -1e30L},
    };
    for (int pen : {1, 4}) {
        for (int shape = 0; shape < 4; ++shape) {
            for (bool stereo : {false, true}) {
                auto w = makeWorld(100, 100);
                w->glyphShape = shape;
                w->stereoMode = stereo;
                w->glyphSize = 80;
                w->frameBitmap.canvas().penWidth = pen;
                int i = 0;
                for (auto& p : at) {
                    Agent& a = place(*w, i++, p[0], p[1], p[2], p[3]);
                    a.z = p[4];
                    // Gives the thin line of shape 3 extreme starting points as well.
                    a.prevX = -a.x;
                    a.prevY = 7e15L;
                }
                // Mode 7 colours by heading, so the NaN and infinite velocities reach the colour
                // scale too.
                w->colourMode = 7;
                for (int k = 0; k < w->population; ++k)
                    drawAgentGlyph(*w, w->agents[k]);
                // Erasing leaves thin lines in place, so for shape 3 the test only asks that
                // drawing gets through.
                if (shape == 3)
                    continue;
                for (int k = 0; k < w->population; ++k)
                    eraseAgentGlyph(*w, w->agents[k]);
                EXPECT_EQ(countOther(*w, 0), 0) << "shape " << shape << " pen " << pen << " stereo " << stereo;
            }
        }
    }
}

TEST(Frame, RedrawAllClearsTrailsDrawsTheLiveAgentsAndShowsThem)
{
    auto w = makeWorld(100, 100);
    w->glyphShape = 2;
    w->glyphSize = 5;
    // The outline takes the fill colour, so the whole square counts: columns and rows 15 to 25, or
    // 11 * 11 pixels. A black outline would leave only 9 * 9 = 81.
    w->outlineMode = 1;
    place(*w, 0, 20, 20, 1, 0);
    Agent& hidden = place(*w, 1, 70, 70, 1, 0);
    place(*w, 2, 50, 20, 1, 0);
    // Drawn once before it is hidden, so it has stored vertices that the full redraw must not
    // bring back.
    drawAgentGlyph(*w, hidden);
    hidden.hidden = true;
    w->population = 2; // agent 2 is not live
    fillFrame(*w, 0x00FF00); // trails everywhere
    RecordingScreen screen;
    screen.world = w.get();
    redrawAll(*w, screen);
    // The list must match exactly, so a call to presentFrame would fail here too.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"blank", "copy"}));
    EXPECT_EQ(screen.glyphPixelsAtCopy, 11 * 11) << "only agent 0's square was in the copied frame";
    EXPECT_NE(w->frameBitmap.pixel(20, 20), 0u);
    EXPECT_EQ(w->frameBitmap.pixel(50, 20), 0u);
    EXPECT_EQ(w->frameBitmap.pixel(70, 70), 0u);
}

TEST(Frame, RedrawGlyphsMovesEachGlyphInTheFrameOnly)
{
    auto w = makeWorld(100, 100);
    w->glyphShape = 0;
    Agent& a = place(*w, 0, 30, 30, 1, 0);
    drawAgentGlyph(*w, a);
    const int drawn = countOther(*w, 0);
    // The agent moves before the redraw, so the old picture can be found only through the stored
    // vertices, still around column 30.
    a.x = 70;
    w->colourMode = 0;
    a.colour = 0xFF00FF;
    redrawGlyphs(*w);
    // The triangle moves by 40 whole pixels and keeps its pixel count. Remains of the old one
    // would raise it.
    EXPECT_EQ(countOther(*w, 0), drawn);
    EXPECT_EQ(w->frameBitmap.pixel(29, 30), 0u);
    EXPECT_EQ(w->frameBitmap.pixel(69, 30), 0xFF00FFu);
}

TEST(Frame, ClearFrameLeavesOnlyBackground)
{
    auto w = makeWorld(50, 40);
    fillFrame(*w, 0x00FF00);
    // A background other than black shows that clearFrame uses the world's colour and not a fixed
    // one.
    w->backgroundColour = 0x000010;
    clearFrame(*w);
    EXPECT_EQ(countOf(*w, 0x000010), 50 * 40);
}

TEST(SaveFrame, WritesABitmapOfTheFieldThatOthersCanRead)
{
    // Unequal sides expose swapped dimensions, and the odd width needs row padding in a 24-bit
    // bitmap: 123 * 3 = 369 bytes become 372.
    auto w = makeWorld(123, 77);
    w->glyphShape = 2;
    w->colourMode = 0;
    Agent& a = place(*w, 0, 40, 30);
    a.colour = 0x3080F0; // red F0, green 80, blue 30
    drawAgentGlyph(*w, a);
    QTemporaryDir dir;
    const QString path = dir.filePath("field.bmp");
    QString reason;
    ASSERT_TRUE(saveFrame(*w, path, reason));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM"));
    f.close();
    QImage back;
    ASSERT_TRUE(back.load(path, "BMP"));
    EXPECT_EQ(back.size(), QSize(123, 77));
    // QColor takes red first, while Colour keeps red in the low byte. Three different bytes make a
    // swapped channel visible.
    EXPECT_EQ(back.pixelColor(40, 30), QColor(0xF0, 0x80, 0x30));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(0, 0, 0));

    const QString identify = QStandardPaths::findExecutable("identify");
    // The checks above have already run by now, so only the second opinion from another program is
    // skipped.
    if (identify.isEmpty())
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    QProcess p;
    p.start(identify, {"-format", "%m %w %h", path});
    ASSERT_TRUE(p.waitForFinished(20000));
    // BMP3 is ImageMagick's name for the Windows bitmap with the version 3 header.
    const QList<QByteArray> seen = p.readAllStandardOutput().trimmed().split(' ');
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(seen[0].startsWith("BMP")) << seen[0].constData();
    EXPECT_EQ(seen[1], "123");
    EXPECT_EQ(seen[2], "77");
}

TEST(SaveFrame, TheNamesExtensionChoosesPngOrBitmap)
{
    auto w = makeWorld(97, 61);
    for (int i = 0; i < 5; ++i) {
        Agent& a = place(*w, i, 10 + 17 * i, 12 + 9 * i);
        a.colour = 0x102030u * Colour(i + 1);
        drawAgentGlyph(*w, a);
    }
    // Both sides of the later comparison are brought to one pixel format, so that only the colours
    // matter and not how each file type stores them.
    const QImage frame = w->frameBitmap.image().convertToFormat(QImage::Format_RGB32);
    // The extension counts in either case, and a name without one gives a bitmap.
    const struct {
        const char* name;
        QByteArray magic;
    } cases[] = {{"field.png", "\x89PNG"}, {"FIELD.PNG", "\x89PNG"}, {"field.bmp", "BM"}, {"field", "BM"}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        QString reason;
        ASSERT_TRUE(saveFrame(*w, path, reason)) << c.name << ": " << reason.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(c.magic.size()), c.magic) << c.name;
        f.close();
        // Read back by content, whatever the name: every pixel as in the frame.
        EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), frame) << c.name;
    }
}

TEST(SaveFrame, AnUnwritablePathFailsAndLeavesTheFrame)
{
    auto w = makeWorld(60, 40);
    place(*w, 0, 30, 20, 1, 1);
    drawAgentGlyph(*w, w->agents[0]);
    // copy() makes a separate set of pixels, so a later change to the frame cannot change the
    // reference along with it.
    const QImage before = w->frameBitmap.image().copy();
    QTemporaryDir dir;
    QString reason;
    EXPECT_FALSE(saveFrame(*w, dir.filePath("no/such/folder/field.bmp"), reason));
    EXPECT_FALSE(QFile::exists(dir.filePath("no/such/folder/field.bmp")));
    EXPECT_EQ(w->frameBitmap.image(), before);
}
