#pragma once

#include <string>

struct World;
struct Screen;

/// The textbook model's step as the program runs it: the agents read from the agent
/// table when it changed since the last step, advanced one step together, written back
/// to the agent table (and drawn, when the frame has pixels), and the frame presented
/// at the render interval as the rules' step presents it.
void stepVicsek(World& w, Screen& screen);

/// One step of the textbook model on its arrays alone: every agent's new heading is the
/// direction of the sum of the unit headings within `sightRadius` of it in the plane,
/// nearest image across the torus, itself included, all from the previous step; then
/// the noise; then every agent moves `agentSpeed` along its new heading, its overshoot
/// past an edge kept on the other side. Uses `threads` threads; the bits do not depend
/// on how many.
void advanceVicsek(World& w);

/// Takes the live agents' places and headings from the agent table: a place into the
/// field as the torus has it, a heading as the direction of the velocity (0, pointing
/// right, for an agent at rest or one whose velocity is not finite).
void loadVicsekFlock(World& w);

/// Writes the arrays to the live agents: places, velocities of the one speed, depth 0.
void storeVicsekFlock(World& w);

/// Why the world's settings cannot run the textbook model (one line), or empty.
std::string vicsekRefusal(const World& w);
