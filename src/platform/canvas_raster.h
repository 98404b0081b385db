#pragma once

#include "platform/canvas.h"

#include <cstdint>

/// One drawing call, with the pen and brush that were in force when it was made.
struct DrawCall {
    static constexpr int maxCorners = 4;
    enum Kind : std::uint8_t { Polygon, Line, Rectangle, Stop };
    Kind kind = Polygon;
    bool fill = false;       // polygon and rectangle: a solid brush
    std::uint8_t count = 0;  // polygon corners
    int penWidth = 1;
    std::uint32_t pen = 0, brush = 0; // 0xAARRGGBB
    /// Polygon corners; a line's start and end; a rectangle's left-top and right-bottom.
    Point points[maxCorners];
};

std::uint32_t toArgb(Colour c);

/// Sets the call's pixels and marks where it drew.
void carryOut(const DrawCall& call, const RasterTarget& t, ChangedTiles& changes);
/// A polygon of up to 64 corners, for those with more than a queued call holds.
void drawPolygon(const RasterTarget& t, ChangedTiles& changes, const Point* points, int count, int penWidth,
                 bool fill, std::uint32_t brush, std::uint32_t pen);
