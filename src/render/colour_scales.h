#pragma once

#include "platform/canvas.h"

struct World;
struct Agent;

/// Seven-piece scale blue, cyan, green, yellow, red, magenta, white; band 0 is the
/// whole scale, 1..7 one piece of it. Single precision throughout. A range of 0
/// counts as 1. A value or range that is infinite or NaN has no place on the scale
/// and gets the colour of value 0 over range 1 in the same band.
Colour spectrumColour(float value, float range, int band);

/// Black to white; a value above the range is reduced once. A range of 0 counts
/// as 1; an infinite or NaN value or range gives black, the colour of value 0.
Colour grayColour(float value, float range);

/// Sets brushColour for the agent about to be drawn, by colourMode.
void selectBrushColour(World& w, const Agent& a);
