#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <memory>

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

/// Drawing surface of a Bitmap. Pen and brush are plain fields that every drawing
/// call reads; drawing is aliased so that repainting a shape in the background
/// colour covers exactly the pixels it set.
class Canvas {
public:
    Colour penColour = 0x000000;
    int penWidth = 1;
    Colour brushColour = 0xFFFFFF;
    BrushStyle brushStyle = BrushStyle::Solid;

    /// Filled (unless the brush is clear) and outlined with the pen.
    void polygon(const Point* points, int count);
    void moveTo(int x, int y);
    /// Line from the pen position to (x, y), which becomes the pen position.
    void lineTo(int x, int y);
    /// Covers columns left..right-1 and rows top..bottom-1, outline included.
    void rectangle(int left, int top, int right, int bottom);
    /// Ellipse inscribed in the same box as rectangle().
    void ellipse(int left, int top, int right, int bottom);

private:
    friend class Bitmap;
    explicit Canvas(QImage* image) : image_(image) {}
    QPainter& painter();
    void applyPenAndBrush();
    void end();

    QImage* image_;
    std::unique_ptr<QPainter> painter_;
    Colour appliedPen_ = 0xFFFFFFFF;
    int appliedWidth_ = -1;
    Colour appliedBrush_ = 0xFFFFFFFF;
    BrushStyle appliedStyle_ = BrushStyle::Clear;
    bool penAndBrushApplied_ = false;
    Point penPos_;
};

/// An off-screen picture with a canvas. Pixels are 32-bit RGB.
class Bitmap {
public:
    Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap();

    void setSize(int width, int height);
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    Canvas& canvas() { return canvas_; }
    Colour pixel(int x, int y) const;
    /// The finished picture; pending drawing is flushed first.
    const QImage& image();
    /// Writes a Windows bitmap file; false when the file cannot be written.
    bool saveToFile(const QString& path);
    /// Drops the pixels; the bitmap is empty afterwards.
    void release();

private:
    QImage image_;
    Canvas canvas_;
};
