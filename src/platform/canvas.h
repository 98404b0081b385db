#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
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
    Canvas(QImage* image, ChangedTiles* changes) : image_(image), changes_(changes) {}

    struct Target;
    Target target();
    /// `withEnd` false leaves out the pen square at b.
    void line(Target& t, Point a, Point b, std::uint32_t argb, bool withEnd = true) const;
    void fillTriangle(Target& t, const Point* p, std::uint32_t argb) const;
    void fillPolygon(Target& t, const Point* points, int count, std::uint32_t argb) const;
    int width() const { return penWidth < 1 ? 1 : penWidth; }

    QImage* image_;
    ChangedTiles* changes_;
    Point penPos_;
};

/// An off-screen picture with a canvas. Pixels are 32-bit RGB.
class Bitmap {
public:
    Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    void setSize(int width, int height);
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    Canvas& canvas() { return canvas_; }
    Colour pixel(int x, int y) const;
    /// The finished picture.
    const QImage& image() const { return image_; }
    /// Writes a Windows bitmap file; false when the file cannot be written.
    bool saveToFile(const QString& path) const;
    /// Drops the pixels; the bitmap is empty afterwards.
    void release();
    /// What was drawn on since the last call, as ChangedTiles::take gives it.
    std::vector<QRect> takeChanges() { return changes_.take(); }

private:
    QImage image_;
    ChangedTiles changes_;
    Canvas canvas_;
};
