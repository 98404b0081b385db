#include "platform/canvas.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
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

/// The pixels of the bitmap, fetched once per drawing call: fetching detaches the
/// image from a copy the display may still hold.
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

// Each pixel of the line is a function of its column (or row) alone, so clipping
// the loop to the bitmap changes no pixel; the endpoints are ordered first so that
// a->b and b->a set the same pixels.
void Canvas::line(Target& t, Point a, Point b, std::uint32_t argb) const
{
    const int pw = width();
    const int lo = pw / 2;
    // A stamp at p reaches the bitmap only for p in [lo - pw + 1, size - 1 + lo].
    const long long reachMin = lo - pw + 1;
    const long long colMax = (long long)t.w - 1 + lo, rowMax = (long long)t.h - 1 + lo;
    const long long dx = (long long)b.x - a.x, dy = (long long)b.y - a.y;
    if (std::llabs(dx) >= std::llabs(dy)) {
        if (dx == 0) {
            t.stamp(a.x, a.y, pw, argb);
            return;
        }
        if (dx < 0)
            std::swap(a, b);
        const long long run = std::llabs(dx), rise = (long long)b.y - a.y;
        const long long first = std::max<long long>(a.x, reachMin);
        const long long last = std::min<long long>(b.x, colMax);
        for (long long x = first; x <= last; ++x) {
            const long long y =
                a.y + (long long)floorDiv(Wide(2) * (x - a.x) * rise + run, Wide(2) * run);
            if (y >= reachMin && y <= rowMax)
                t.stamp(x, y, pw, argb);
        }
    } else {
        if (dy < 0)
            std::swap(a, b);
        const long long run = std::llabs(dy), rise = (long long)b.x - a.x;
        const long long first = std::max<long long>(a.y, reachMin);
        const long long last = std::min<long long>(b.y, rowMax);
        for (long long y = first; y <= last; ++y) {
            const long long x =
                a.x + (long long)floorDiv(Wide(2) * (y - a.y) * rise + run, Wide(2) * run);
            if (x >= reachMin && x <= colMax)
                t.stamp(x, y, pw, argb);
        }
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
    Target t = target();

    if (brushStyle == BrushStyle::Solid) {
        const std::uint32_t fill = toArgb(brushColour);
        const long long rowFirst = std::max<long long>(minY, 0);
        const long long rowLast = std::min<long long>(maxY, H - 1);
        double xs[maxPoints];
        for (long long y = rowFirst; y <= rowLast; ++y) {
            const double yc = double(y) + 0.5;
            int n = 0;
            for (int i = 0; i < count; ++i) {
                Point a = points[i], b = points[(i + 1) % count];
                if ((a.y <= yc) == (b.y <= yc))
                    continue;
                if (b.y < a.y)
                    std::swap(a, b);
                xs[n++] = a.x + (yc - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
            }
            std::sort(xs, xs + n);
            // Pixel c is inside when its centre c + 0.5 lies in [left, right).
            for (int k = 0; k + 1 < n; k += 2) {
                const double left = std::clamp(std::ceil(xs[k] - 0.5), -1.0, double(W));
                const double right = std::clamp(std::ceil(xs[k + 1] - 0.5) - 1, -1.0, double(W));
                t.span(y, (long long)left, (long long)right, fill);
            }
        }
    }

    const std::uint32_t pen = toArgb(penColour);
    for (int i = 0; i < count; ++i)
        line(t, points[i], points[(i + 1) % count], pen);
}

void Canvas::moveTo(int x, int y) { penPos_ = {x, y}; }

void Canvas::lineTo(int x, int y)
{
    if (!image_->isNull()) {
        Target t = target();
        line(t, penPos_, {x, y}, toArgb(penColour));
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

Bitmap::Bitmap() : canvas_(&image_) {}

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

void Bitmap::release() { image_ = QImage(); }
