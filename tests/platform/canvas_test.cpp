#include "platform/canvas.h"
#include "platform/file_access.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

int countPixels(Bitmap& b, Colour c)
{
    const QImage& img = b.image();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += b.pixel(x, y) == c;
    return n;
}

} // namespace

TEST(Canvas, RepaintingAPolygonInTheBackgroundRemovesItExactly)
{
    Bitmap b;
    b.setSize(64, 64);
    Canvas& c = b.canvas();
    c.brushColour = c.penColour = 0;
    c.rectangle(0, 0, 64, 64);
    const Point tri[3] = {{40, 5}, {5, 55}, {60, 50}};
    for (int width : {1, 3}) {
        c.penWidth = width;
        c.penColour = 0xFFFFFF;
        c.brushColour = 0x00FF00;
        c.brushStyle = BrushStyle::Solid;
        c.polygon(tri, 3);
        EXPECT_GT(countPixels(b, 0x00FF00), 100);
        EXPECT_GT(countPixels(b, 0xFFFFFF), 30);
        c.penColour = c.brushColour = 0;
        c.polygon(tri, 3);
        EXPECT_EQ(countPixels(b, 0), 64 * 64) << "pen width " << width;
    }
}

TEST(Canvas, ColoursAreLaidOutBlueGreenRed)
{
    Bitmap b;
    b.setSize(4, 4);
    Canvas& c = b.canvas();
    c.brushColour = c.penColour = 0x0000FF; // red in the low byte
    c.rectangle(0, 0, 4, 4);
    EXPECT_EQ(b.image().pixelColor(1, 1), QColor(255, 0, 0));
    EXPECT_EQ(b.pixel(1, 1), 0x0000FFu);
}

TEST(Bitmap, SavesAWindowsBitmapOfItsSizeOrReportsFailure)
{
    Bitmap b;
    b.setSize(37, 21);
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.bmp");
    QString reason;
    ASSERT_TRUE(b.saveToFile(path, reason));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM"));
    QImage back(path);
    EXPECT_EQ(back.size(), QSize(37, 21));
    EXPECT_FALSE(b.saveToFile(dir.filePath("no/such/folder/frame.bmp"), reason));
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(ENOENT)));

    // A disk that fills up halfway through the save, played by a file size limit.
    b.setSize(300, 200);
    const bool saved = [&] {
        FileSizeLimit limit(1000);
        return b.saveToFile(path, reason);
    }();
    EXPECT_FALSE(saved);
    EXPECT_EQ(QImage(path).size(), QSize(37, 21)) << "the earlier picture stays whole";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"frame.bmp"});
}

namespace {

/// A few thousand overlapping shapes of every kind the canvas draws, more than
/// the drawing thread queues at a time; `wait` runs after each call.
template <class Wait> void drawShapes(Bitmap& b, Wait wait)
{
    Canvas& c = b.canvas();
    unsigned seed = 12345;
    const auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    for (int k = 0; k < 4000; ++k) {
        c.penColour = Colour(next(0x1000000));
        c.brushColour = Colour(next(0x1000000));
        c.brushStyle = next(4) == 0 ? BrushStyle::Clear : BrushStyle::Solid;
        c.penWidth = 1 + next(3);
        const int x = next(140) - 10, y = next(140) - 10;
        switch (next(40)) {
        case 0: {
            const Point hexagon[6] = {{x, y}, {x + 12, y - 3}, {x + 20, y + 8}, {x + 14, y + 20}, {x + 2, y + 18}, {x - 4, y + 9}};
            c.polygon(hexagon, 6);
            break;
        }
        case 1: c.ellipse(x, y, x + 1 + next(30), y + 1 + next(30)); break;
        case 2: c.rectangle(x, y, x + 1 + next(40), y + 1 + next(40)); break;
        case 3:
            c.moveTo(x, y);
            c.lineTo(x + next(50) - 25, y + next(50) - 25);
            break;
        default: {
            const Point glyph[4] = {{x, y}, {x + next(21) - 10, y + next(21) - 10}, {x + next(21) - 10, y + next(21) - 10},
                                    {x + next(21) - 10, y + next(21) - 10}};
            c.polygon(glyph, 3 + next(2));
        }
        }
        wait();
    }
}

} // namespace

// The drawing thread must carry out the calls in the order they were made, shapes
// drawn at once (ellipses, polygons of many corners) included, and report every
// tile it drew on: the frame must come out as it does when each call is waited for.
TEST(Bitmap, QueuedDrawingMatchesDrawingCallByCall)
{
    Bitmap queued, waited;
    for (Bitmap* b : {&queued, &waited}) {
        b->setSize(130, 120);
        b->takeChanges();
    }
    drawShapes(queued, [] {});
    drawShapes(waited, [&] { waited.finishDrawing(); });
    EXPECT_EQ(queued.image(), waited.image());
    EXPECT_EQ(queued.takeChanges(), waited.takeChanges());
    // A bitmap may go away with calls still queued.
    Bitmap dropped;
    dropped.setSize(130, 120);
    drawShapes(dropped, [] {});
}

// The display may hold a copy of the frame while the next step draws.
TEST(Bitmap, ACopyOfTheImageKeepsItsPixelsWhileDrawingGoesOn)
{
    Bitmap b;
    b.setSize(50, 40);
    Canvas& c = b.canvas();
    c.penColour = c.brushColour = 0x000000;
    c.rectangle(0, 0, 50, 40);
    const QImage copy = b.image();
    c.penColour = c.brushColour = 0x00FF00;
    c.rectangle(10, 10, 30, 30);
    EXPECT_EQ(b.pixel(20, 20), 0x00FF00u);
    EXPECT_EQ(copy.pixelColor(20, 20), QColor(0, 0, 0));
}
