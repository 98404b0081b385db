/*
 * Turns struck notes into MIDI messages for a private synthesizer, then renders its output in
 * frame-sized pieces into the encoder's sound track.
 */
#include "media/film_sound.h"

#include "platform/desktop_midi.h"

#include <cstdint>

std::string filmSoundfont = defaultSoundfont;

FilmSound::FilmSound(VideoEncoder& video, int framesPerSecond)
    : video_(video), framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 1),
      // Notes end after two seconds, as the live synthesizer ends them.
      synth_(std::make_unique<SoftSynth>(filmSoundfont, false, 2000, VideoEncoder::soundRate))
{
}

FilmSound::~FilmSound() = default;

const std::string& FilmSound::problem() const { return synth_->problem(); }

void FilmSound::strike(int program, int note)
{
    // Both players share channel 1, as on the live device.
    synth_->send(0xC0u | std::uint32_t(program & 0x7F) << 8 | 100u << 16);
    // Sent after the program change, so that the note takes the new instrument; the mask wraps
    // note 128 to 0.
    synth_->send(0x90u | std::uint32_t(note & 0x7F) << 8 | 100u << 16);
}

void FilmSound::soundUntil(long long frames)
{
    // Counted from the film's start, so rounding never adds up: at 44100 Hz and 24 frames a
    // second, pieces alternate 1837 and 1838 samples.
    const long long end = frames * VideoEncoder::soundRate / framesPerSecond_;
    const long long n = end - rendered_;
    // A repeated or earlier frame number adds nothing.
    if (n <= 0)
        return;
    left_.resize(std::size_t(n));
    right_.resize(std::size_t(n));
    synth_->render(left_.data(), right_.data(), int(n));
    video_.addSound(left_.data(), right_.data(), int(n));
    rendered_ = end;
}
