#pragma once

#include "world/world.h"

#include <memory>

/// A world of the given field size with no live agents yet; fixed seed.
std::unique_ptr<World> makeWorld(int width = 200, int height = 200, unsigned seed = 1);

/// Places agent i at (x, y) moving (dx, dy); makes it live if needed.
Agent& place(World& w, int i, long double x, long double y, long double dx = 0, long double dy = 0);
