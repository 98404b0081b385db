#pragma once

struct World;
struct Agent;

/// Draws one agent into the frame and records the vertices it drew in the agent,
/// so that eraseAgentGlyph can paint exactly that glyph over. A hidden agent is
/// skipped and nothing changes. The fixed triangle and the stereo pair of an agent
/// at rest (or with a velocity too small or not finite to give a direction) point
/// right, heading 0, at full size, with glyphScale set to glyphSize. Into a frame
/// without pixels nothing is drawn and the vertices stay as they were.
void drawAgentGlyph(World& w, Agent& a);
