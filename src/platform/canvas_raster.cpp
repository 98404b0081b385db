#include "platform/canvas_raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

std::uint32_t toArgb(Colour c)
{
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

namespace {

using Wide = __int128;

/// Floor of n / d for d > 0.
Wide floorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

/// Sets n >= 1 pixels from p on. Glyph spans are a few pixels long and vary from
/// row to row, so a loop's exit is mispredicted on most of them; overlapping
/// stores of the same value cover any length with far fewer decisions.
inline void fillRun(std::uint32_t* p, long long n, std::uint32_t argb)
{
    if (n < 4) {
        p[0] = argb;
        p[n >> 1] = argb;
        p[n - 1] = argb;
        return;
    }
    const std::uint32_t four[4] = {argb, argb, argb, argb};
    for (long long i = 0; i + 4 < n; i += 4)
        std::memcpy(p + i, four, sizeof four);
    std::memcpy(p + n - 4, four, sizeof four);
}

/// The same down a column, `stride` pixels apart.
inline void fillColumn(std::uint32_t* p, qsizetype stride, long long n, std::uint32_t argb)
{
    if (n < 4) {
        p[0] = argb;
        p[(n >> 1) * stride] = argb;
        p[(n - 1) * stride] = argb;
        return;
    }
    if (n < 8) {
        std::uint32_t* end = p + (n - 4) * stride;
        for (int i = 0; i < 4; ++i, p += stride, end += stride)
            *p = *end = argb;
        return;
    }
    for (; n > 0; --n, p += stride)
        *p = argb;
}

} // namespace

void RasterTarget::span(long long y, long long x0, long long x1, std::uint32_t argb) const
{
    if (y < 0 || y >= h)
        return;
    if (x0 < 0)
        x0 = 0;
    if (x1 > w - 1)
        x1 = w - 1;
    if (x0 > x1)
        return;
    fillRun(bits + y * stride + x0, x1 - x0 + 1, argb);
}

void RasterTarget::column(long long x, long long y0, long long y1, std::uint32_t argb) const
{
    if (x < 0 || x >= w)
        return;
    y0 = std::max(y0, 0LL);
    y1 = std::min<long long>(y1, h - 1);
    if (y0 <= y1)
        fillColumn(bits + y0 * stride + x, stride, y1 - y0 + 1, argb);
}

void RasterTarget::stamp(long long x, long long y, int pw, std::uint32_t argb) const
{
    if (pw == 1) {
        if (x >= 0 && x < w && y >= 0 && y < h)
            bits[y * stride + x] = argb;
        return;
    }
    const long long x0 = x - pw / 2, y0 = y - pw / 2;
    for (long long r = y0; r < y0 + pw; ++r)
        span(r, x0, x0 + pw - 1, argb);
}

namespace {

/// floor((num + k * step) / den) for k = 0, 1, 2, ... with den > 0: one division
/// to start (a wide one only when the numerator needs it), then a remainder step,
/// so that every value is exactly the one the division would give.
struct FloorStepper {
    long long q = 0, r = 0, den = 1, stepQ = 0, stepR = 0;

    FloorStepper() = default;
    FloorStepper(Wide num, long long d, long long step) : den(d)
    {
        constexpr long long exact = 1LL << 52; // doubles hold these and their quotients to within one
        if (num > -exact && num < exact && d < exact) {
            divide((long long)num, q, r);
        } else {
            q = (long long)floorDiv(num, d);
            r = (long long)(num - Wide(q) * d);
        }
        divide(step, stepQ, stepR);
    }
    /// A double division, then the one correction it may need: far cheaper than a
    /// 64-bit integer division, and exact for |n| and den below 2^52.
    void divide(long long n, long long& quotient, long long& rest) const
    {
        // Small glyphs start within one denominator of zero and step by less than
        // one: no division at all.
        if (n >= 0 && n < den) {
            quotient = 0;
            rest = n;
            return;
        }
        if (n < 0 && n >= -den) {
            quotient = -1;
            rest = n + den;
            return;
        }
        // Truncating the rounded quotient lands within one of the floor.
        quotient = (long long)(double(n) / double(den));
        rest = n - quotient * den;
        if (rest < 0) {
            --quotient;
            rest += den;
        } else if (rest >= den) {
            ++quotient;
            rest -= den;
        }
    }
    // The carry is the line's staircase, as good as random to the branch predictor:
    // a select instead of a jump.
    void next()
    {
        r += stepR;
        const bool carry = r >= den;
        r -= carry ? den : 0;
        q += stepQ + carry;
    }
};

// Each pixel of the line is a function of its column (or row) alone, so clipping
// the loop to the bitmap changes no pixel; the endpoints are ordered first so that
// a->b and b->a set the same pixels, apart from a left-out end.
void line(const RasterTarget& t, Point a, Point b, int pw, std::uint32_t argb, bool withEnd)
{
    const int lo = pw / 2;
    // A stamp at p reaches the bitmap only for p in [lo - pw + 1, size - 1 + lo].
    const long long reachMin = lo - pw + 1;
    const long long colMax = (long long)t.w - 1 + lo, rowMax = (long long)t.h - 1 + lo;
    const bool xMajor = std::llabs((long long)b.x - a.x) >= std::llabs((long long)b.y - a.y);
    const bool swapped = xMajor ? b.x < a.x : b.y < a.y;
    if (swapped)
        std::swap(a, b);
    // The major axis runs from a to b; the minor one follows the nearest pixel, ties
    // rounding up: minor(m) = a.minor + floor((2 (m - a.major) rise + run) / (2 run)).
    const long long a0 = xMajor ? a.x : a.y, a1 = xMajor ? a.y : a.x;
    const long long run = (xMajor ? b.x : b.y) - a0, rise = (xMajor ? b.y : b.x) - a1;
    if (run == 0) {
        if (withEnd)
            t.stamp(a.x, a.y, pw, argb);
        return;
    }
    // The pen positions drawn, along the major axis: all of them, or all but the end's.
    const long long mStart = a0 + (!withEnd && swapped ? 1 : 0);
    const long long mLast = a0 + run - (!withEnd && !swapped ? 1 : 0);
    const long long majorMax = xMajor ? colMax : rowMax, minorMax = xMajor ? rowMax : colMax;
    const long long first = std::max<long long>(mStart, reachMin);
    const long long last = std::min<long long>(mLast, majorMax);
    if (first > last)
        return;
    const auto minorAt = [&](long long m) { return FloorStepper(Wide(2) * (m - a0) * rise + run, 2 * run, 2 * rise); };
    if (pw > 1) {
        // The union of the squares, one cross-section at a time: the squares over
        // major position c are those of the pen positions m in [c + lo - pw + 1, c + lo],
        // and as the minor coordinate is monotone along the line they cover the minor
        // range between the window's two ends, widened by the pen.
        const long long cFirst = std::max(mStart - lo, 0LL);
        const long long cLast = std::min(mLast - lo + pw - 1, (xMajor ? t.w : t.h) - 1LL);
        if (cFirst > cLast)
            return;
        long long mLow = std::max(cFirst + lo - pw + 1, mStart), mHigh = std::min(cFirst + lo, mLast);
        FloorStepper low = minorAt(mLow), high = minorAt(mHigh);
        // Glyph outlines nearly always lie wholly inside: then no cross-section needs clipping.
        const long long minorSize = xMajor ? t.h : t.w;
        const bool inside = cFirst == mStart - lo && cLast == mLast - lo + pw - 1 &&
                            std::min(a1, a1 + rise) - lo >= 0 && std::max(a1, a1 + rise) - lo + pw - 1 < minorSize;
        for (long long c = cFirst; c <= cLast; ++c) {
            const long long n1 = a1 + low.q, n2 = a1 + high.q;
            const long long from = std::min(n1, n2) - lo, to = std::max(n1, n2) - lo + pw - 1;
            if (inside) {
                if (xMajor)
                    fillColumn(t.bits + from * t.stride + c, t.stride, to - from + 1, argb);
                else
                    fillRun(t.bits + c * t.stride + from, to - from + 1, argb);
            } else if (xMajor)
                t.column(c, from, to, argb);
            else
                t.span(c, from, to, argb);
            if (c + 1 + lo - pw + 1 > mLow && mLow < mLast) {
                ++mLow;
                low.next();
            }
            if (c + 1 + lo <= mLast) {
                ++mHigh;
                high.next();
            }
        }
        return;
    }
    FloorStepper minor = minorAt(first);
    const long long minorLow = std::min(a1, a1 + rise), minorHigh = std::max(a1, a1 + rise);
    if (pw == 1 && minorLow >= 0 && minorHigh <= minorMax) {
        // Every pixel lands inside: no test per pixel.
        const qsizetype majorStep = xMajor ? 1 : t.stride, minorStep = xMajor ? t.stride : 1;
        std::uint32_t* p = t.bits + first * majorStep;
        for (long long m = first; m <= last; ++m, p += majorStep, minor.next())
            p[(a1 + minor.q) * minorStep] = argb;
        return;
    }
    for (long long m = first; m <= last; ++m, minor.next()) {
        const long long n = a1 + minor.q;
        if (n >= reachMin && n <= minorMax)
            xMajor ? t.stamp(m, n, pw, argb) : t.stamp(n, m, pw, argb);
    }
}

/// Row y samples the centres y + 0.5. An edge from a to b (a.y < b.y) crosses rows
/// a.y .. b.y - 1, and the first pixel right of its crossing x is ceil(x - 0.5) =
/// a.x + ceil(((2 (y - a.y) + 1) dx - dy) / (2 dy)); the stepper keeps that exactly
/// from row to row, so where a walk starts changes nothing.
struct EdgeWalk {
    long long x0 = 0, first = 0, last = -1;
    FloorStepper at;

    EdgeWalk() = default;
    EdgeWalk(Point a, Point b, long long rowFirst) : x0(a.x), first(std::max<long long>(a.y, rowFirst)), last(b.y - 1LL)
    {
        const long long ex = (long long)b.x - a.x, ey = (long long)b.y - a.y;
        at = FloorStepper((Wide(2) * (first - a.y) + 1) * ex + ey - 1, 2 * ey, 2 * ex);
    }
    long long x() const { return x0 + at.q; }
};

// The two crossings of a row are those of the long edge from the top vertex to the
// bottom one and of one of the two short edges; pixels between them are inside.
void fillTriangle(const RasterTarget& t, const Point* p, std::uint32_t argb)
{
    Point v[3] = {p[0], p[1], p[2]};
    if (v[1].y < v[0].y)
        std::swap(v[0], v[1]);
    if (v[2].y < v[1].y)
        std::swap(v[1], v[2]);
    if (v[1].y < v[0].y)
        std::swap(v[0], v[1]);
    if (v[0].y == v[2].y)
        return;
    const long long rowFirst = std::max<long long>(v[0].y, 0);
    const long long rowLast = std::min<long long>((long long)v[2].y - 1, t.h - 1);
    if (rowFirst > rowLast)
        return;
    EdgeWalk longEdge(v[0], v[2], rowFirst);
    const long long minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
    if (minX >= 0 && maxX <= t.w && rowFirst == v[0].y && rowLast == v[2].y - 1LL) {
        // Wholly inside, as glyphs nearly always are: spans need no clipping.
        std::uint32_t* row = t.bits + rowFirst * t.stride;
        for (int half = 0; half < 2; ++half) {
            const Point a = v[half], b = v[half + 1];
            if (a.y == b.y)
                continue;
            EdgeWalk shortEdge(a, b, rowFirst);
            for (long long y = shortEdge.first; y <= shortEdge.last; ++y, row += t.stride) {
                long long x1 = longEdge.x(), x2 = shortEdge.x();
                if (x2 < x1)
                    std::swap(x1, x2);
                if (x1 < x2)
                    fillRun(row + x1, x2 - x1, argb);
                longEdge.at.next();
                shortEdge.at.next();
            }
        }
        return;
    }
    for (int half = 0; half < 2; ++half) {
        const Point a = v[half], b = v[half + 1];
        if (a.y == b.y)
            continue;
        EdgeWalk shortEdge(a, b, rowFirst);
        const long long last = std::min(shortEdge.last, rowLast);
        for (long long y = shortEdge.first; y <= last; ++y) {
            const long long x1 = longEdge.x(), x2 = shortEdge.x();
            if (x1 < x2)
                t.span(y, x1, x2 - 1, argb);
            else
                t.span(y, x2, x1 - 1, argb);
            longEdge.at.next();
            shortEdge.at.next();
        }
    }
}

// Even-odd over any polygon: the crossings of each row, sorted, pair up into spans.
void fillPolygon(const RasterTarget& t, const Point* points, int count, std::uint32_t argb)
{
    constexpr int maxPoints = 64;
    long long minY = points[0].y, maxY = minY;
    for (int i = 1; i < count; ++i) {
        minY = std::min<long long>(minY, points[i].y);
        maxY = std::max<long long>(maxY, points[i].y);
    }
    const long long rowFirst = std::max<long long>(minY, 0);
    const long long rowLast = std::min<long long>(maxY - 1, t.h - 1);
    EdgeWalk edges[maxPoints];
    int edgeCount = 0;
    for (int i = 0; i < count; ++i) {
        Point a = points[i], b = points[(i + 1) % count];
        if (a.y == b.y)
            continue;
        if (b.y < a.y)
            std::swap(a, b);
        if (std::max<long long>(a.y, rowFirst) > std::min<long long>(b.y - 1LL, rowLast))
            continue;
        edges[edgeCount++] = EdgeWalk(a, b, rowFirst);
    }
    long long xs[maxPoints];
    for (long long y = rowFirst; y <= rowLast; ++y) {
        int n = 0;
        for (int i = 0; i < edgeCount; ++i) {
            EdgeWalk& e = edges[i];
            if (y < e.first || y > e.last)
                continue;
            const long long x = e.x();
            int k = n++;
            for (; k > 0 && xs[k - 1] > x; --k)
                xs[k] = xs[k - 1];
            xs[k] = x;
            e.at.next();
        }
        for (int k = 0; k + 1 < n; k += 2)
            t.span(y, xs[k], xs[k + 1] - 1, argb);
    }
}

/// Filled (when asked) and outlined, as Canvas::polygon promises.
void polygonCall(const RasterTarget& t, ChangedTiles& changes, const Point* points, int count, int pw, bool fill,
                 std::uint32_t brush, std::uint32_t pen)
{
    const int lo = pw / 2;
    long long minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (int i = 1; i < count; ++i) {
        minX = std::min<long long>(minX, points[i].x);
        maxX = std::max<long long>(maxX, points[i].x);
        minY = std::min<long long>(minY, points[i].y);
        maxY = std::max<long long>(maxY, points[i].y);
    }
    // Wholly outside, outline included: nothing to do, however far away it is.
    if (maxX - lo + pw - 1 < 0 || minX - lo > t.w - 1 || maxY - lo + pw - 1 < 0 || minY - lo > t.h - 1)
        return;
    changes.mark(minX - lo, minY - lo, maxX - lo + pw - 1, maxY - lo + pw - 1);
    if (fill) {
        if (count == 3)
            fillTriangle(t, points, brush);
        else
            fillPolygon(t, points, count, brush);
    }
    for (int i = 0; i < count; ++i)
        line(t, points[i], points[(i + 1) % count], pw, pen, true);
}

void lineCall(const RasterTarget& t, ChangedTiles& changes, Point from, Point to, int pw, std::uint32_t pen)
{
    const int lo = pw / 2;
    changes.mark(std::min<long long>(from.x, to.x) - lo, std::min<long long>(from.y, to.y) - lo,
                 std::max<long long>(from.x, to.x) - lo + pw - 1, std::max<long long>(from.y, to.y) - lo + pw - 1);
    // Without its end point a line of zero length draws nothing: a thin-line glyph
    // of an agent that has not moved since its last step leaves no dot.
    line(t, from, to, pw, pen, false);
}

void rectangleCall(const RasterTarget& t, ChangedTiles& changes, int left, int top, int right, int bottom,
                   long long pw, bool fill, std::uint32_t brush, std::uint32_t pen)
{
    const long long first = std::max(top, 0), last = std::min(bottom - 1, t.h - 1);
    if (first > last || right <= 0 || left >= t.w)
        return;
    changes.mark(left, top, right - 1LL, bottom - 1LL);
    for (long long y = first; y <= last; ++y) {
        if (y < top + pw || y > (long long)bottom - 1 - pw) {
            t.span(y, left, (long long)right - 1, pen);
            continue;
        }
        if (fill)
            t.span(y, left + pw, (long long)right - 1 - pw, brush);
        t.span(y, left, std::min<long long>(left + pw - 1, (long long)right - 1), pen);
        t.span(y, std::max<long long>((long long)right - pw, left), (long long)right - 1, pen);
    }
}

} // namespace

void carryOut(const DrawCall& call, const RasterTarget& t, ChangedTiles& changes)
{
    if (!t.bits)
        return;
    const Point* p = call.points;
    switch (call.kind) {
    case DrawCall::Polygon:
        polygonCall(t, changes, p, call.count, call.penWidth, call.fill, call.brush, call.pen);
        break;
    case DrawCall::Line: lineCall(t, changes, p[0], p[1], call.penWidth, call.pen); break;
    case DrawCall::Rectangle:
        rectangleCall(t, changes, p[0].x, p[0].y, p[1].x, p[1].y, call.penWidth, call.fill, call.brush, call.pen);
        break;
    case DrawCall::Stop: break;
    }
}

void drawPolygon(const RasterTarget& t, ChangedTiles& changes, const Point* points, int count, int penWidth,
                 bool fill, std::uint32_t brush, std::uint32_t pen)
{
    if (t.bits)
        polygonCall(t, changes, points, count, penWidth, fill, brush, pen);
}
