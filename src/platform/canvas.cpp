#include "platform/canvas.h"

#include <QPainter>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

QColor toQColor(Colour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Colour fromQColor(QColor c)
{
    return Colour(c.red()) | (Colour(c.green()) << 8) | (Colour(c.blue()) << 16);
}

namespace {

std::uint32_t toArgb(Colour c)
{
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

using Wide = __int128;

/// Floor of n / d for d > 0.
Wide floorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

} // namespace

void ChangedTiles::resize(int width, int height)
{
    width_ = width;
    height_ = height;
    rows_ = (height + tileSize - 1) / tileSize;
    const int columns = (width + tileSize - 1) / tileSize;
    words_ = (columns + 63) / 64;
    bits_.assign(std::size_t(rows_) * words_, 0);
    mark(0, 0, width - 1, height - 1);
}

// Called for every glyph drawn or erased: a glyph spans a tile or two, so the
// usual case is one word per row.
void ChangedTiles::mark(long long left, long long top, long long right, long long bottom)
{
    if (right < 0 || bottom < 0 || left >= width_ || top >= height_ || left > right || top > bottom)
        return;
    const unsigned c0 = unsigned(std::max(left, 0LL)) / tileSize;
    const unsigned c1 = unsigned(std::min<long long>(right, width_ - 1)) / tileSize;
    const unsigned r0 = unsigned(std::max(top, 0LL)) / tileSize;
    const unsigned r1 = unsigned(std::min<long long>(bottom, height_ - 1)) / tileSize;
    for (unsigned w = c0 / 64; w <= c1 / 64; ++w) {
        const unsigned from = std::max(c0, w * 64) % 64, to = std::min(c1, w * 64 + 63) % 64;
        const std::uint64_t bits = ((std::uint64_t(2) << (to - from)) - 1) << from;
        std::uint64_t* word = &bits_[std::size_t(r0) * words_ + w];
        for (unsigned r = r0; r <= r1; ++r, word += words_)
            *word |= bits;
    }
}

std::vector<QRect> ChangedTiles::take()
{
    std::vector<QRect> rects;
    for (int r = 0; r < rows_; ++r) {
        const int top = r * tileSize, height = std::min(tileSize, height_ - top);
        std::uint64_t* row = &bits_[std::size_t(r) * words_];
        const auto addRun = [&](int from, int to) {
            const int left = from * tileSize;
            rects.emplace_back(left, top, std::min(to * tileSize, width_) - left, height);
        };
        int runStart = -1, runEnd = -1;
        for (int word = 0; word < words_; ++word) {
            for (std::uint64_t bits = row[word]; bits != 0; bits &= bits - 1) {
                const int c = word * 64 + std::countr_zero(bits);
                if (runStart >= 0 && c - runEnd > joinGap) {
                    addRun(runStart, runEnd);
                    runStart = -1;
                }
                if (runStart < 0)
                    runStart = c;
                runEnd = c + 1;
            }
            row[word] = 0;
        }
        if (runStart >= 0)
            addRun(runStart, runEnd);
    }
    return rects;
}

/// The pixels of the bitmap, fetched once per drawing call: fetching detaches the
/// image from a copy that may still share it.
struct Canvas::Target {
    std::uint32_t* bits = nullptr;
    qsizetype stride = 0;
    int w = 0;
    int h = 0;

    /// Columns x0..x1 of row y, clipped.
    void span(long long y, long long x0, long long x1, std::uint32_t argb) const
    {
        if (y < 0 || y >= h)
            return;
        if (x0 < 0)
            x0 = 0;
        if (x1 > w - 1)
            x1 = w - 1;
        if (x0 > x1)
            return;
        std::fill(bits + y * stride + x0, bits + y * stride + x1 + 1, argb);
    }

    /// Rows y0..y1 of column x, clipped.
    void column(long long x, long long y0, long long y1, std::uint32_t argb) const
    {
        if (x < 0 || x >= w)
            return;
        y0 = std::max(y0, 0LL);
        y1 = std::min<long long>(y1, h - 1);
        for (std::uint32_t* p = bits + y0 * stride + x; y0 <= y1; ++y0, p += stride)
            *p = argb;
    }

    /// A pen-width square at (x, y), offset as the class comment says.
    void stamp(long long x, long long y, int pw, std::uint32_t argb) const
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
};

Canvas::Target Canvas::target()
{
    Target t;
    if (image_->isNull())
        return t;
    t.bits = reinterpret_cast<std::uint32_t*>(image_->bits());
    t.stride = image_->bytesPerLine() / 4;
    t.w = image_->width();
    t.h = image_->height();
    return t;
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
    void next()
    {
        q += stepQ;
        r += stepR;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
};

} // namespace

// Each pixel of the line is a function of its column (or row) alone, so clipping
// the loop to the bitmap changes no pixel; the endpoints are ordered first so that
// a->b and b->a set the same pixels, apart from a left-out end.
void Canvas::line(Target& t, Point a, Point b, std::uint32_t argb, bool withEnd) const
{
    const int pw = width();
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
        for (long long c = cFirst; c <= cLast; ++c) {
            const long long n1 = a1 + low.q, n2 = a1 + high.q;
            const long long from = std::min(n1, n2) - lo, to = std::max(n1, n2) - lo + pw - 1;
            if (xMajor)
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

namespace {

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

} // namespace

// The two crossings of a row are those of the long edge from the top vertex to the
// bottom one and of one of the two short edges; pixels between them are inside.
void Canvas::fillTriangle(Target& t, const Point* p, std::uint32_t argb) const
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
                for (long long x = x1; x < x2; ++x)
                    row[x] = argb;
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
void Canvas::fillPolygon(Target& t, const Point* points, int count, std::uint32_t argb) const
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

void Canvas::polygon(const Point* points, int count)
{
    constexpr int maxPoints = 64;
    if (count < 2 || image_->isNull())
        return;
    count = std::min(count, maxPoints);
    const int pw = width();
    const int lo = pw / 2;
    long long minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (int i = 1; i < count; ++i) {
        minX = std::min<long long>(minX, points[i].x);
        maxX = std::max<long long>(maxX, points[i].x);
        minY = std::min<long long>(minY, points[i].y);
        maxY = std::max<long long>(maxY, points[i].y);
    }
    const int W = image_->width(), H = image_->height();
    // Wholly outside, outline included: nothing to do, however far away it is.
    if (maxX - lo + pw - 1 < 0 || minX - lo > W - 1 || maxY - lo + pw - 1 < 0 || minY - lo > H - 1)
        return;
    changes_->mark(minX - lo, minY - lo, maxX - lo + pw - 1, maxY - lo + pw - 1);
    Target t = target();

    if (brushStyle == BrushStyle::Solid) {
        if (count == 3)
            fillTriangle(t, points, toArgb(brushColour));
        else
            fillPolygon(t, points, count, toArgb(brushColour));
    }

    const std::uint32_t pen = toArgb(penColour);
    for (int i = 0; i < count; ++i)
        line(t, points[i], points[(i + 1) % count], pen);
}

void Canvas::moveTo(int x, int y) { penPos_ = {x, y}; }

void Canvas::lineTo(int x, int y)
{
    if (!image_->isNull()) {
        const int pw = width(), lo = pw / 2;
        changes_->mark(std::min<long long>(penPos_.x, x) - lo, std::min<long long>(penPos_.y, y) - lo,
                       std::max<long long>(penPos_.x, x) - lo + pw - 1,
                       std::max<long long>(penPos_.y, y) - lo + pw - 1);
        Target t = target();
        // Without its end point a line of zero length draws nothing: a thin-line glyph
        // of an agent that has not moved since its last step leaves no dot.
        line(t, penPos_, {x, y}, toArgb(penColour), false);
    }
    penPos_ = {x, y};
}

void Canvas::rectangle(int left, int top, int right, int bottom)
{
    if (image_->isNull() || right <= left || bottom <= top)
        return;
    Target t = target();
    const long long first = std::max(top, 0), last = std::min(bottom - 1, t.h - 1);
    if (first > last || right <= 0 || left >= t.w)
        return;
    changes_->mark(left, top, right - 1LL, bottom - 1LL);
    const std::uint32_t fill = toArgb(brushColour), pen = toArgb(penColour);
    const long long pw = width();
    for (long long y = first; y <= last; ++y) {
        if (y < top + pw || y > (long long)bottom - 1 - pw) {
            t.span(y, left, (long long)right - 1, pen);
            continue;
        }
        if (brushStyle == BrushStyle::Solid)
            t.span(y, left + pw, (long long)right - 1 - pw, fill);
        t.span(y, left, std::min<long long>(left + pw - 1, (long long)right - 1), pen);
        t.span(y, std::max<long long>((long long)right - pw, left), (long long)right - 1, pen);
    }
}

void Canvas::ellipse(int left, int top, int right, int bottom)
{
    if (image_->isNull() || right <= left || bottom <= top)
        return;
    if (right <= 0 || bottom <= 0 || left >= image_->width() || top >= image_->height())
        return;
    // The painter's pen reaches half its width beyond the box.
    changes_->mark((long long)left - width(), (long long)top - width(), (long long)right + width(),
                   (long long)bottom + width());
    QPainter p(image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen qpen(toQColor(penColour));
    qpen.setWidth(width());
    p.setPen(qpen);
    if (brushStyle == BrushStyle::Solid)
        p.setBrush(toQColor(brushColour));
    else
        p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

Bitmap::Bitmap() : canvas_(&image_, &changes_) {}

void Bitmap::setSize(int width, int height)
{
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(Qt::white);
    if (!image_.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
    changes_.resize(width, height);
}

Colour Bitmap::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return 0;
    return fromQColor(QColor::fromRgb(image_.pixel(x, y)));
}

bool Bitmap::saveToFile(const QString& path) const
{
    if (image_.isNull())
        return false;
    return image_.save(path, "BMP");
}

void Bitmap::release()
{
    image_ = QImage();
    changes_.resize(0, 0);
}
