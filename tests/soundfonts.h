#pragma once

#include "platform/desktop_midi.h"

#include <cstdlib>
#include <string>

/// The General MIDI soundfont that the sound tests play: FLOCKWORK_TEST_SOUNDFONT when it
/// is set, so that the test command can try each soundfont a system may choose, else the
/// system's choice, as the program takes it.
inline std::string testSoundfont()
{
    const char* chosen = std::getenv("FLOCKWORK_TEST_SOUNDFONT");
    return chosen && *chosen ? std::string(chosen) : defaultSoundfont;
}

/// TimGM6mb, for the tests that rest on its instruments' envelopes: another soundfont's
/// music box may decay by itself, or its release ring for longer.
inline const std::string timGm6mbSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
