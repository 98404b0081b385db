#pragma once

#include "platform/file_access.h"

#include <QImage>
#include <QString>

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <vector>

/// A video file read back with the same libraries.
struct Decoded {
    int width = 0, height = 0;
    double framesPerSecond = 0;
    double durationSeconds = 0;
    /// When each decoded frame is shown.
    std::vector<double> seconds;
    /// The frames as RGB32, for FFV1's RGB only.
    std::vector<QImage> pictures;
    std::string error;
};

/// Decodes the whole file at `path`; `error` says what failed first.
Decoded decode(const QString& path);

/// A video file's sound track read back with the same libraries.
struct DecodedSound {
    std::string codec;
    int sampleRate = 0, channels = 0;
    /// Each channel's samples from -1 to 1, as decoded, from the film's start: those the
    /// container times before it (an encoder's priming) are left out, as a player leaves them.
    std::vector<float> left, right;
    /// 16-bit samples as stored, for a lossless track (FLAC); empty for the others.
    std::vector<std::int16_t> exact;
    std::string error;
};

/// Decodes the sound track of the file at `path`; `error` says what failed first,
/// "no sound stream" when there is none.
DecodedSound decodeSound(const QString& path);

/// The video frames in each whole fragment of the video at `path`, read from the file's own
/// structure: an MP4's movie fragments whose media data are complete, a Matroska's or
/// WebM's clusters that are complete. The sound's samples, in the same fragments, are not
/// counted. A file cut off anywhere should play at least these frames.
std::vector<long long> wholeFragments(const QString& path);

/// The frames in all of them.
long long wholeFragmentFrames(const QString& path);
