#pragma once

#include <string>
#include <vector>

/// The musicians' notes as they were struck, for a Standard MIDI File.
class MidiRecording {
public:
    /// Player 1 or 2 struck `note` with `program` at `ms` since the recording began;
    /// times never go back.
    void strike(long long ms, int player, int program, int note);

    /// The file: format 1, a track per player named "Player 1" and "Player 2", a tick a
    /// millisecond. Every note is preceded by its program change, as the device got it,
    /// and ends `noteMs` after it, as the synthesizer ends it, or where the same key is
    /// struck again first.
    std::string fileBytes(int noteMs = 2000) const;

private:
    struct Strike {
        long long ms;
        int player, program, note;
    };
    std::vector<Strike> strikes_;
};
