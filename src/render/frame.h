#pragma once

class QString;
struct World;
struct Agent;
struct Screen;

/// Paints the agent's last glyph over in the background colour, from the vertices
/// its last drawing stored and with the current pen width. Thin lines stay: they
/// are trails by nature.
void eraseAgentGlyph(World& w, Agent& a);

/// Fills the whole frame with the background colour.
void clearFrame(World& w);

/// Clears the frame, draws every live agent anew and copies the frame to the display.
void redrawAll(World& w, Screen& screen);

/// Erases and draws every live agent once more, in the frame only.
void redrawGlyphs(World& w);

/// Writes the frame as a Windows bitmap of the field's size; false, with the
/// frame untouched and `reason` saying why, when the file cannot be written.
bool saveFrame(World& w, const QString& path, QString& reason);
