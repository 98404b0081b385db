#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

/// What a video is written as, told by the file name's extension.
enum class VideoFormat {
    /// ".mp4": H.264 in yuv420p, in fragments of a second that each carry their own
    /// index, so that it plays while it loads and, cut off, up to its last whole fragment.
    Mp4,
    /// ".webm": VP9.
    WebM,
    /// ".mkv": FFV1 in RGB, every pixel exactly the frame's.
    Mkv,
};

/// The format a name ending in ".mp4", ".webm" or ".mkv" (any case) asks for; nothing for another name.
std::optional<VideoFormat> videoFormatFor(const QString& path);

/// Writes frames to a video file at a fixed rate, one video frame a frame given. The
/// encoding runs on a thread of its own behind a small queue; when it falls behind,
/// addFrame waits, so that no frame is ever dropped. Its calls come from one thread.
class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    /// Opens `path` for frames of `width` by `height` at `framesPerSecond`; false, with
    /// `reason` saying why, when the file or the encoder cannot be opened or `path`
    /// names something other than a regular file.
    bool start(const QString& path, VideoFormat format, int width, int height, int framesPerSecond,
               QString& reason);
    /// Queues a copy of `frame` (the size given to start; QImage::Format_RGB32). False
    /// once encoding has failed: the caller should then call finish to learn why.
    bool addFrame(const QImage& frame);
    /// Encodes what is queued and closes the file so that it plays; false, with `reason`,
    /// when anything went wrong since start (what was written is still closed properly
    /// where possible) or no frame came, in which case the file is removed. Does
    /// nothing more after the first call.
    bool finish(QString& reason);
    /// Between a successful start and finish.
    bool recording() const;
    /// Frames accepted since start.
    long long frameCount() const;
    /// Encoders started from now on compress on their own thread alone, so that a run
    /// given one core needs the same memory on any machine: the codecs' own threads,
    /// one or two for each core the machine has, take frames of memory each.
    static void encodeOnOneThread();

    /// The rate of the sound track, samples a second.
    static constexpr int soundRate = 48000;
    /// Whether the next start adds a stereo sound track at soundRate, filled by addSound:
    /// AAC in .mp4, Opus in .webm, FLAC (lossless) in .mkv.
    void setSoundTrack(bool withSound);
    /// Queues `frames` stereo samples (-1 to 1) to follow those queued before; false
    /// once encoding has failed, or without a sound track.
    bool addSound(const float* left, const float* right, int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
