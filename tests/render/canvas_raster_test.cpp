#include "platform/canvas.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

// The canvas rasterises glyphs itself, with fast paths for glyphs wholly inside,
// incremental edge walks and a cross-section rule for wide pens. These tests hold
// all of that to the plain per-pixel definition of what a polygon covers.

namespace {

constexpr int size = 48;
using Wide = __int128;

struct Picture {
    std::vector<Colour> px = std::vector<Colour>(size * size, 0);
    void set(long long x, long long y, Colour c)
    {
        if (x >= 0 && x < size && y >= 0 && y < size)
            px[y * size + x] = c;
    }
};

/// floor(n / d), d > 0.
long long floorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return (long long)q;
}

/// Nearest-pixel line with ties rounding up, endpoints ordered along the major
/// axis, a pen-width square at every pixel; only positions near the picture.
/// `withoutEnd` leaves out the square at b.
void referenceLine(Picture& p, Point a, Point b, int pw, Colour c, bool withoutEnd = false)
{
    const Point end = b;
    const bool xMajor = std::llabs((long long)b.x - a.x) >= std::llabs((long long)b.y - a.y);
    if (xMajor ? b.x < a.x : b.y < a.y)
        std::swap(a, b);
    const long long a0 = xMajor ? a.x : a.y, a1 = xMajor ? a.y : a.x;
    const long long run = (xMajor ? b.x : b.y) - a0, rise = (xMajor ? b.y : b.x) - a1;
    const auto stamp = [&](long long x, long long y) {
        for (long long r = y - pw / 2; r < y - pw / 2 + pw; ++r)
            for (long long k = x - pw / 2; k < x - pw / 2 + pw; ++k)
                p.set(k, r, c);
    };
    if (run == 0) {
        if (!withoutEnd)
            stamp(a.x, a.y);
        return;
    }
    for (long long m = std::max(a0, -8LL); m <= std::min(a0 + run, size + 8LL); ++m) {
        if (withoutEnd && m == (xMajor ? end.x : end.y))
            continue;
        const long long n = a1 + floorDiv(Wide(2) * (m - a0) * rise + run, Wide(2) * run);
        xMajor ? stamp(m, n) : stamp(n, m);
    }
}

/// Even-odd at pixel centres: inside when an odd number of edges cross the centre's
/// row at or left of the centre.
void referenceFill(Picture& p, const Point* pts, int n, Colour c)
{
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int crossings = 0;
            for (int i = 0; i < n; ++i) {
                Point a = pts[i], b = pts[(i + 1) % n];
                if (a.y == b.y)
                    continue;
                if (b.y < a.y)
                    std::swap(a, b);
                if (!(a.y <= y && y < b.y)) // centre row y + 0.5 strictly between
                    continue;
                const Wide D = (long long)b.y - a.y, ex = (long long)b.x - a.x;
                // a.x + (y + 0.5 - a.y) ex / D <= x + 0.5, times 2D
                if (Wide(2) * a.x * D + (Wide(2) * y + 1 - Wide(2) * a.y) * ex <= (Wide(2) * x + 1) * D)
                    ++crossings;
            }
            if (crossings % 2)
                p.set(x, y, c);
        }
}

Picture drawn(Bitmap& b)
{
    Picture p;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            p.px[y * size + x] = b.pixel(x, y);
    return p;
}

void clear(Bitmap& b)
{
    Canvas& c = b.canvas();
    c.penColour = c.brushColour = 0;
    c.brushStyle = BrushStyle::Solid;
    c.penWidth = 1;
    c.rectangle(0, 0, size, size);
}

int differences(const Picture& a, const Picture& b)
{
    int n = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        n += a.px[i] != b.px[i];
    return n;
}

} // namespace

TEST(CanvasRaster, PolygonsCoverExactlyTheirCentresAndPenSquares)
{
    Bitmap bitmap;
    bitmap.setSize(size, size);
    std::minstd_rand rng(11);
    // Every other polygon wholly inside, as glyphs mostly are; the rest mostly near
    // the picture, some far out, so that clipping and wide arithmetic are used.
    bool inside = false;
    const auto coordinate = [&](int k) -> int {
        if (inside)
            return int(rng() % size);
        switch (rng() % 8) {
        case 0: return int(rng() % 2000000000) - 1000000000;
        case 1: return k % 2 ? 2147483647 : -2147483647 - 1;
        case 2:
        case 3: return int(rng() % (size + 40)) - 20;
        default: return int(rng() % size);
        }
    };
    for (int round = 0; round < 600; ++round) {
        const int count = 3 + round % 3; // triangles, quads (also crossed), pentagons
        inside = round % 2 == 0;
        Point pts[5];
        for (int i = 0; i < count; ++i)
            pts[i] = {coordinate(i), coordinate(i + 1)};
        const int pw = 1 + round % 4;
        const bool solid = round % 5 != 0;

        clear(bitmap);
        Canvas& c = bitmap.canvas();
        c.penWidth = pw;
        c.penColour = 0x0000FF;
        c.brushColour = 0x00FF00;
        c.brushStyle = solid ? BrushStyle::Solid : BrushStyle::Clear;
        c.polygon(pts, count);

        Picture expected;
        if (solid)
            referenceFill(expected, pts, count, 0x00FF00);
        for (int i = 0; i < count; ++i)
            referenceLine(expected, pts[i], pts[(i + 1) % count], pw, 0x0000FF);
        const int diff = differences(drawn(bitmap), expected);
        EXPECT_EQ(diff, 0) << "round " << round << " points " << count << " pen " << pw;
        if (diff)
            break;
    }
}

TEST(CanvasRaster, LinesLeaveOutTheirEndPointAndRepaintExactly)
{
    Bitmap bitmap;
    bitmap.setSize(size, size);
    std::minstd_rand rng(5);
    for (int round = 0; round < 300; ++round) {
        Point a{int(rng() % 80) - 16, int(rng() % 80) - 16}, b{int(rng() % 80) - 16, int(rng() % 80) - 16};
        if (round % 10 == 0)
            b = a; // zero length: nothing at all
        const int pw = 1 + round % 4;
        clear(bitmap);
        Canvas& c = bitmap.canvas();
        c.penWidth = pw;
        c.penColour = 0xFFFFFF;
        c.moveTo(a.x, a.y);
        c.lineTo(b.x, b.y);
        Picture expected;
        referenceLine(expected, a, b, pw, 0xFFFFFF, true);
        ASSERT_EQ(differences(drawn(bitmap), expected), 0) << "round " << round;

        // The same line in the background colour takes back every pixel.
        c.penColour = 0;
        c.moveTo(a.x, a.y);
        c.lineTo(b.x, b.y);
        ASSERT_EQ(differences(drawn(bitmap), Picture{}), 0) << "round " << round;
    }
}

TEST(CanvasRaster, RectangleOutlineLiesInsideTheBox)
{
    Bitmap b;
    b.setSize(size, size);
    clear(b);
    Canvas& c = b.canvas();
    c.penWidth = 3;
    c.penColour = 0x0000FF;
    c.brushColour = 0x00FF00;
    c.rectangle(10, 5, 30, 25);
    EXPECT_EQ(b.pixel(9, 10), 0u);
    EXPECT_EQ(b.pixel(10, 10), 0x0000FFu);
    EXPECT_EQ(b.pixel(12, 10), 0x0000FFu);
    EXPECT_EQ(b.pixel(13, 10), 0x00FF00u);
    EXPECT_EQ(b.pixel(29, 24), 0x0000FFu);
    EXPECT_EQ(b.pixel(30, 24), 0u);
    EXPECT_EQ(b.pixel(20, 25), 0u);
}
