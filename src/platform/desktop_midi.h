#pragma once

#include "platform/midi_output.h"
#include "platform/sound_font.h"

#include <string>

/// The built-in General MIDI synthesizer. It ends every note after `noteMs`, since the
/// program never sends note-off: sustained instruments would drone and voices pile up.
class SoftSynth : public MidiOutput {
public:
    /// With `playAudio` it plays through the desktop's audio; without, it sounds only
    /// through render().
    /// `sampleRate` 0 keeps the library's own.
    SoftSynth(const std::string& soundfont, bool playAudio, int noteMs = 2000, int sampleRate = 0);
    ~SoftSynth() override;
    /// Empty when it can sound; else why not, in one line.
    const std::string& problem() const { return problem_; }
    void send(std::uint32_t message) override;
    void close() override;
    /// Renders stereo frames into the two buffers; only meaningful without audio.
    void render(float* left, float* right, int frames);

    struct Engine;

private:
    std::unique_ptr<Engine> engine_;
    std::string problem_;
};

/// An ALSA sequencer output port named after the program, for external synthesizers.
class SequencerPort : public MidiOutput {
public:
    explicit SequencerPort(const std::string& name);
    ~SequencerPort() override;
    const std::string& problem() const { return problem_; }
    void send(std::uint32_t message) override;
    void close() override;

    struct Port;

private:
    std::unique_ptr<Port> port_;
    std::string problem_;
};

/// The synthesizer and the port together; a part that cannot work is left out with
/// one line on stderr, and the output works on with what is left, or with nothing.
std::unique_ptr<MidiOutput> openDesktopMidi();
