#pragma once

struct World;

/// Repopulates the field: counters zeroed, live agents re-initialised and drawn
/// into the frame. Settings and everything outside the live slots stay.
void reset(World& w);

/// Sizes the field, frame and orbit bodies to a monitor of the given size.
void sizeWorld(World& w, int width, int height);
