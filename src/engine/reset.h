#pragma once

struct World;

/// Repopulates the field: counters zeroed, live agents re-initialised and drawn
/// into the frame. Settings and everything outside the live slots stay.
void reset(World& w);

/// Keeps the world flat from now on, the live agents at depth 0 moving in the plane.
void flatten(World& w);

/// Sizes the field, frame and orbit bodies to a monitor of the given size. Without
/// `framePixels` the frame is left empty: a field too big to draw can still be run.
void sizeWorld(World& w, int width, int height, bool framePixels = true);
