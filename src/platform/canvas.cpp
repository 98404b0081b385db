#include "platform/canvas.h"

#include <QPolygon>

QColor toQColor(Colour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Colour fromQColor(QColor c)
{
    return Colour(c.red()) | (Colour(c.green()) << 8) | (Colour(c.blue()) << 16);
}

QPainter& Canvas::painter()
{
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(image_);
        painter_->setRenderHint(QPainter::Antialiasing, false);
        penAndBrushApplied_ = false;
    }
    return *painter_;
}

void Canvas::end()
{
    painter_.reset();
    penAndBrushApplied_ = false;
}

// Setting a QPen is far dearer than comparing four fields, and glyph drawing
// calls this twice per agent per step.
void Canvas::applyPenAndBrush()
{
    QPainter& p = painter();
    if (!penAndBrushApplied_ || appliedPen_ != penColour || appliedWidth_ != penWidth) {
        QPen pen(toQColor(penColour));
        // Width 0 would be Qt's cosmetic pen; the toolkit we stand in for draws 1.
        pen.setWidth(penWidth < 1 ? 1 : penWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        appliedPen_ = penColour;
        appliedWidth_ = penWidth;
    }
    if (!penAndBrushApplied_ || appliedBrush_ != brushColour || appliedStyle_ != brushStyle) {
        if (brushStyle == BrushStyle::Solid)
            p.setBrush(toQColor(brushColour));
        else
            p.setBrush(Qt::NoBrush);
        appliedBrush_ = brushColour;
        appliedStyle_ = brushStyle;
    }
    penAndBrushApplied_ = true;
}

void Canvas::polygon(const Point* points, int count)
{
    if (count < 2 || image_->isNull())
        return;
    applyPenAndBrush();
    QPoint qp[8];
    if (count > 8)
        count = 8;
    for (int i = 0; i < count; ++i)
        qp[i] = QPoint(points[i].x, points[i].y);
    painter_->drawPolygon(qp, count);
}

void Canvas::moveTo(int x, int y) { penPos_ = {x, y}; }

void Canvas::lineTo(int x, int y)
{
    if (!image_->isNull()) {
        applyPenAndBrush();
        painter_->drawLine(penPos_.x, penPos_.y, x, y);
    }
    penPos_ = {x, y};
}

void Canvas::rectangle(int left, int top, int right, int bottom)
{
    if (image_->isNull() || right <= left || bottom <= top)
        return;
    applyPenAndBrush();
    QPainter& p = *painter_;
    if (brushStyle == BrushStyle::Solid)
        p.fillRect(QRect(left, top, right - left, bottom - top), toQColor(brushColour));
    // The outline runs along the inside of the box, as the bottom-right edge is exclusive.
    p.save();
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    p.restore();
    penAndBrushApplied_ = false;
}

void Canvas::ellipse(int left, int top, int right, int bottom)
{
    if (image_->isNull() || right <= left || bottom <= top)
        return;
    applyPenAndBrush();
    painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

Bitmap::Bitmap() : canvas_(&image_) {}

Bitmap::~Bitmap() { canvas_.end(); }

void Bitmap::setSize(int width, int height)
{
    canvas_.end();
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

const QImage& Bitmap::image()
{
    canvas_.end();
    return image_;
}

bool Bitmap::saveToFile(const QString& path)
{
    canvas_.end();
    return image_.save(path, "BMP");
}

void Bitmap::release()
{
    canvas_.end();
    image_ = QImage();
}
