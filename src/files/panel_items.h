/*
 * Captions for four radio groups, where an item's position is the number the command line takes.
 * The help text in settings.cpp prints them under their options, so moving or inserting an item
 * changes the number it is listed under.
 */
#pragma once

/// The items of the panel's radio groups whose numbers the command line takes, so that
/// --help lists them as the panel shows them.
inline constexpr const char* ruleItems[] = {
    "0 Ignore everyone", "1 Copy nearest neighbor", "2 Average agents in sight",
    "3 Seek cursor (left-click fix/free)", "4 Flee cursor (left-click fix/free)",
    "5 Copy nearest neighbor's color", "6 Seek assigned individual",
    "7 Flee assigned individual", "8 Seek nearest neighbor",
    "9 Flee nearest neighbor", "10 Traffic Density Waves",
    "11 QORV's Seek Four Points", "12 Seek if dist>radius, else flee",
    "13 QORV's Seek Lissajous figure", "14 Seek slower, flee faster",
    "15 Seek radius from cursor", "16 Seek curson", "17 Corkscrew",
    "18 Orbit 1 Sun", "19 Orbit 2 Suns", "20 Orbit Sun, Mars, Jupiter 1",
    "21 Orbit Sun, Mars, Jupiter 2"};

inline constexpr const char* spaceItems[] = {"Bounded",    "Toroidal",  "Infinite",
                                             "Evolve Ran", "Evolve CW", "Evolve LV"};

// The number in each caption has to match its position; position 11, the anaglyph, is the mode
// that the stereo setting stands for.
inline constexpr const char* colourModeItems[] = {
    "0 Assigned by User", "1 Speed:Colors", "2 Speed: Grays",
    "3 Time: Colors Sync", "4 Time: Grays Sync", "5 Time: Colors Async",
    "6 Time: Grays Async", "7 Direction: Colors", "8 Direction: Grays",
    "9 Neighbors: Colors", "10 Neighbors: Grays", "11 3D Stereo Anaglyph",
    "12 Agent Tag: Colors", "13 Agent Tag: Grays"};

// No numbers here: the help puts the position in front, as in "0 Fxd Triangle".
inline constexpr const char* shapeItems[] = {"Fxd Triangle", "Var Triangle", "Fxd  Square", "Thin Line"};
