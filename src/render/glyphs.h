#pragma once

struct World;
struct Agent;

/// Draws one agent into the frame and records the vertices it drew in the agent.
void drawAgentGlyph(World& w, Agent& a);
