#pragma once

struct World;
struct Screen;

/// One iteration: every live agent erased, ruled, bounced, moved and drawn.
void step(World& w, Screen& screen);
/// What every model's step ends with: the obstacles on top, the frame and counters on a
/// presented step, and the pause the speed slider asks for.
void endStep(World& w, Screen& screen);

/// Steps until halted is found set after a pass; pending messages are
/// processed before every step, so handlers run between steps.
void runLoop(World& w, Screen& screen);

/// Negates the velocity of agent `currentAgent` at the edge bands of the visible obstacles.
void bounceOffObstacles(World& w);
