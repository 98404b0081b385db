#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

/// A colour as 0x00BBGGRR: red in the low byte, blue in the third.
using Colour = std::uint32_t;

/// A pixel position (column, row).
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

enum class BrushStyle { Solid, Clear };

QColor toQColor(Colour c);
Colour fromQColor(QColor c);

/// Where a bitmap was drawn on since the last look, in tiles: the display repaints
/// only these, not the whole frame.
class ChangedTiles {
public:
    static constexpr int tileSize = 32;
    /// Runs of changed tiles in a row this close join into one rectangle: each
    /// rectangle costs the display a request to the window system, which outweighs
    /// repainting a few unchanged tiles.
    static constexpr int joinGap = 8;
    /// A new size: everything counts as changed.
    void resize(int width, int height);
    /// Columns left..right and rows top..bottom, both ends included; clipped to the size.
    void mark(long long left, long long top, long long right, long long bottom);
    /// The changed tiles as rectangles, a few per row of tiles, sorted by row and
    /// then column, never touching side by side (what QRegion::setRects wants);
    /// forgets them.
    std::vector<QRect> take();

private:
    int width_ = 0, height_ = 0, rows_ = 0, words_ = 0;
    std::vector<std::uint64_t> bits_;
};

class Bitmap;

/// Drawing surface of a Bitmap. Pen and brush are plain fields that every drawing
/// call reads. Polygons, lines and rectangles are rasterised here rather than by
/// QPainter: the pixels a call sets depend only on its points and the pen width,
/// never on clipping or on what was drawn before, so repainting a shape in the
/// background colour covers exactly the pixels it set; and a glyph costs well
/// under a microsecond, which a painter per polygon does not.
///
/// Coverage: a fill sets the pixels whose centres lie inside the polygon (even-odd);
/// the outline sets, for every pixel of each edge's line, a penWidth-square whose
/// top-left corner is penWidth/2 up and left of it. Points may be anywhere in the
/// int range: work is bounded by the bitmap's size, not by the coordinates.
class Canvas {
public:
    Colour penColour = 0x000000;
    int penWidth = 1;
    Colour brushColour = 0xFFFFFF;
    BrushStyle brushStyle = BrushStyle::Solid;

    /// Filled (unless the brush is clear) and outlined with the pen.
    void polygon(const Point* points, int count);
    void moveTo(int x, int y);
    /// Line from the pen position to (x, y), leaving out (x, y), so that a line of zero
    /// length draws nothing; (x, y) becomes the pen position.
    void lineTo(int x, int y);
    /// Covers columns left..right-1 and rows top..bottom-1; the outline is the
    /// outermost penWidth pixels of that box.
    void rectangle(int left, int top, int right, int bottom);
    /// Ellipse inscribed in the same box as rectangle(); rare, so drawn by QPainter.
    void ellipse(int left, int top, int right, int bottom);

private:
    friend class Bitmap;
    explicit Canvas(Bitmap* owner) : owner_(owner) {}
    int width() const { return penWidth < 1 ? 1 : penWidth; }

    Bitmap* owner_;
    Point penPos_;
};

struct DrawCall;

/// The pixels drawing calls write to, fetched from the image on the thread that owns it.
struct RasterTarget {
    std::uint32_t* bits = nullptr;
    qsizetype stride = 0;
    int w = 0;
    int h = 0;

    /// Columns x0..x1 of row y, clipped.
    void span(long long y, long long x0, long long x1, std::uint32_t argb) const;
    /// Rows y0..y1 of column x, clipped.
    void column(long long x, long long y0, long long y1, std::uint32_t argb) const;
    /// A pen-width square at (x, y), offset as Canvas describes.
    void stamp(long long x, long long y, int pw, std::uint32_t argb) const;
};

/// An off-screen picture with a canvas. Pixels are 32-bit RGB.
///
/// The canvas's calls are carried out in order on a thread the bitmap keeps for
/// them, so the caller need not wait for the pixels; everything here that looks
/// at the pixels, or changes the bitmap, waits for the calls made before it.
/// Use a bitmap, its canvas included, from one thread only.
class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    void setSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    Canvas& canvas() { return canvas_; }
    Colour pixel(int x, int y) const;
    /// The finished picture.
    const QImage& image() const;
    /// Writes a PNG file for a name ending in ".png" (any case), else a Windows bitmap,
    /// whole or not at all (see writeWholeFile); false, with `reason` saying why, when it
    /// cannot be written.
    bool saveToFile(const QString& path, QString& reason) const;
    /// Drops the pixels; the bitmap is empty afterwards.
    void release();
    /// What was drawn on since the last call, as ChangedTiles::take gives it.
    std::vector<QRect> takeChanges();
    /// Returns once every drawing call made so far has reached the pixels.
    void finishDrawing() const;
    /// Bitmaps made from now on carry out their calls on the caller's thread, so that a
    /// process keeps to one core. The pixels come out the same either way.
    static void drawOnCallersThread();

private:
    friend class Canvas;
    class Drawer;

    bool empty() const { return width_ == 0 || height_ == 0; }
    void submit(const DrawCall& call);
    /// Waits for the queued calls, then gives the pixels to write to on this thread.
    const RasterTarget& readyTarget();

    QImage image_;
    ChangedTiles changes_;
    Canvas canvas_;
    int width_ = 0, height_ = 0;
    RasterTarget target_;
    mutable bool targetReady_ = false;
    bool drawerTried_ = false;
    std::unique_ptr<Drawer> drawer_;
#ifdef FLOCKWORK_TSAN
    /// Drawing calls went to the drawing thread since image() last handed the pixels over.
    mutable bool drawnSinceHandOver_ = false;
#endif
};
