#pragma once

struct World;
struct Agent;

/// Index of the agent nearest to agent i; also left in `nearestAgent`, with the
/// distance to it in `nearestDistance`. The running best is kept in whole pixels,
/// so a later agent wins only if it is nearer than the truncated best. When no
/// agent lies within 10000 pixels the previous query's `nearestAgent` stands.
int findNearest(World& w, int i);

/// Counts the agents within the sight cube round agent i into `neighbourCount`
/// and sums their velocities into the steering vector. Depth is always tested.
void sumNeighbours(World& w, int i);

/// The plain scans over every live agent that the two queries above must match
/// exactly; the index behind those queries is checked and timed against these.
namespace reference {
int findNearest(World& w, int i);
void sumNeighbours(World& w, int i);
} // namespace reference

/// Planar distance from agent i to the cursor target, truncated to whole pixels.
long double cursorDistance(World& w, int i);

/// Planar distance between agents a and b.
double agentDistance(World& w, int a, int b);

/// Turns agent `currentAgent` towards the blend of its own velocity (weight
/// `independence`) and the steering vector (weight `neighbourCount`), plus a
/// random jitter of width `variance`, keeping its planar speed.
void steerAgent(World& w);

/// The slot rules 10 and 13 treat as the next agent: 0 for every n below
/// `population` (a negative n counts as `population`), n itself otherwise.
/// Deliberately not a ring: the last agent gets the first slot past the live range.
int wrapNext(const World& w, int n);
