#pragma once

#include "platform/canvas.h"

struct World;
struct Screen;

// Operations on all agents at once. Each states its scope: the live agents, or all
// 1000 slots, whose changes above the population wait for a larger population.

/// Live agent i seeks i + 1; the last live agent seeks agent 0.
void followNext(World& w);
/// Every live agent seeks a random live agent, possibly itself.
void followRandom(World& w);
/// Every live agent seeks agent 0, 1 or 2 at random.
void followThree(World& w);
/// A ternary tree: agent i seeks (i - 1) / 3, and the root seeks a random agent.
void followHierarchy(World& w);

/// Cyan, magenta, yellow and gray by i mod 4.
Colour cmygColour(int i);

/// All 1000 slots turn to `angle` at unchanged speed.
void headAll(World& w, long double angle);
/// All 1000 slots take planar speed `speed`; a slot at rest heads right.
void speedAll(World& w, long double speed);

/// Redraws, then gives every moving slot of the 1000 the planar speed `launchSpeed`.
void equalizeVelocity(World& w, Screen& screen);
/// Redraws, then lines the live agents up on the middle row heading right.
void formRightLane(World& w, Screen& screen);
/// Live agents to the middle depth (0 in a flat world), at rest in depth.
void equalizeDepth(World& w);
