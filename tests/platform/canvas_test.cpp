#include "platform/canvas.h"

#include <QTemporaryDir>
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
    ASSERT_TRUE(b.saveToFile(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM"));
    QImage back(path);
    EXPECT_EQ(back.size(), QSize(37, 21));
    EXPECT_FALSE(b.saveToFile(dir.filePath("no/such/folder/frame.bmp")));
}
