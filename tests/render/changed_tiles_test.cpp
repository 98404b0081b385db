#include "platform/canvas.h"

#include <QRegion>
#include <gtest/gtest.h>
#include <random>

// The display repaints only what the frame reports as changed, so a pixel drawn
// outside the reported area would stay wrong on the screen until something else
// happened to repaint it.

namespace {

/// Copies the reported rectangles of the bitmap into `mirror` and checks their
/// order, which QRegion::setRects takes on trust.
void catchUp(Bitmap& b, QImage& mirror)
{
    const std::vector<QRect> changed = b.takeChanges();
    QRegion trusted, built;
    trusted.setRects(changed.data(), int(changed.size()));
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const QRect& r = changed[i];
        ASSERT_TRUE(QRect(0, 0, b.width(), b.height()).contains(r)) << i;
        if (i > 0) {
            const QRect& p = changed[i - 1];
            const bool sameBand = p.top() == r.top();
            ASSERT_TRUE(sameBand ? p.height() == r.height() && p.right() + 1 < r.left() : p.bottom() < r.top()) << i;
        }
        built += r;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                mirror.setPixel(x, y, b.image().pixel(x, y));
    }
    ASSERT_TRUE(trusted.xored(built).isEmpty());
}

} // namespace

TEST(ChangedTiles, EverythingDrawnLiesInsideTheReportedArea)
{
    // A size that is no multiple of the tile, so the last row and column are partial.
    Bitmap b;
    b.setSize(703, 301);
    QImage mirror(703, 301, QImage::Format_RGB32);
    mirror.fill(Qt::black);
    catchUp(b, mirror);
    ASSERT_EQ(mirror, b.image());

    // Glyph-sized shapes, each looked at alone: one reaching a pixel past its
    // reported tiles shows.
    std::mt19937 rng(7);
    const auto near = [&](int extent) { return int(rng() % (extent + 40)) - 20; };
    const auto jitter = [&] { return int(rng() % 25) - 12; };
    Canvas& c = b.canvas();
    for (int round = 0; round < 3000; ++round) {
        c.penWidth = 1 + int(rng() % 4);
        c.penColour = rng() & 0xFFFFFF;
        c.brushColour = rng() & 0xFFFFFF;
        c.brushStyle = rng() % 3 ? BrushStyle::Solid : BrushStyle::Clear;
        const int x = near(b.width()), y = near(b.height());
        switch (rng() % 5) {
        case 0: {
            Point p[4];
            for (Point& q : p)
                q = {x + jitter(), y + jitter()};
            c.polygon(p, 3 + int(rng() % 2));
            break;
        }
        case 1:
            c.moveTo(x, y);
            c.lineTo(x + jitter(), y + jitter());
            break;
        case 2:
            c.rectangle(x, y, x + int(rng() % 20), y + int(rng() % 20));
            break;
        case 3:
            c.ellipse(x, y, x + int(rng() % 20), y + int(rng() % 20));
            break;
        default: {
            // A glyph flung far off, reaching back in.
            Point p[3] = {{-2000000000, y}, {x, y}, {x, 2000000000}};
            c.polygon(p, 3);
        }
        }
        catchUp(b, mirror);
        ASSERT_EQ(mirror, b.image()) << "round " << round;
    }

    // A resize reports everything.
    b.setSize(150, 90);
    mirror = QImage(150, 90, QImage::Format_RGB32);
    mirror.fill(Qt::magenta);
    catchUp(b, mirror);
    EXPECT_EQ(mirror, b.image());
}
