#pragma once

struct World;
struct Agent;

/// Advances the agent by its velocity, applies the space topology, draws it and
/// remembers the new position as the previous one.
void moveAgent(World& w, Agent& a);
