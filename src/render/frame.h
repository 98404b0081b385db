#pragma once

struct World;
struct Agent;
struct Screen;

/// Paints the agent's last glyph over in the background colour.
void eraseAgentGlyph(World& w, Agent& a);

/// Fills the whole frame with the background colour.
void clearFrame(World& w);

/// Clears the frame, draws every live agent anew and copies the frame to the display.
void redrawAll(World& w, Screen& screen);
