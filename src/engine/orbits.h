#pragma once

struct World;

/// Puts Mars and Jupiter on their circles round the Sun for the current iteration.
void placePlanets(World& w);
