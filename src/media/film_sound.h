#pragma once

#include "media/video_encoder.h"

#include <memory>
#include <string>
#include <vector>

class SoftSynth;

/// Where a recorded video's sound finds its General MIDI soundfont; tests point it elsewhere.
extern std::string filmSoundfont;

/// A film's sound: the notes struck on the film's clock, played by a synthesizer of its
/// own with no audio device and the live one's instruments, and rendered frame by frame
/// into the video's sound track, so that picture and sound keep step whatever the wall
/// clock did.
class FilmSound {
public:
    FilmSound(VideoEncoder& video, int framesPerSecond);
    ~FilmSound();
    /// Empty when it can sound; else why not, in one line.
    const std::string& problem() const;
    /// The note begins where the sound so far ends.
    void strike(int program, int note);
    /// The sound up to the end of video frame `frames` (counted from 1), sample for
    /// sample where the film's clock has it, so that the track lasts as long as the video.
    void soundUntil(long long frames);

private:
    VideoEncoder& video_;
    int framesPerSecond_;
    std::unique_ptr<SoftSynth> synth_;
    long long rendered_ = 0;
    std::vector<float> left_, right_;
};
