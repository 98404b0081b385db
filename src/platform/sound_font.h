#pragma once

#include <string>

/// Where the soundfont is looked for: by the synthesizer, and by whoever sizes a job
/// that plays it.
inline const std::string defaultSoundfont = "/usr/share/sounds/sf2/default-GM.sf2";
