/*
 * Records short films with VideoEncoder and reads them back through decode, decodeSound and
 * wholeFragments, so that the file itself is judged and not only what the encoder reports. A
 * recording runs through start, then addFrame, with addSound ahead of each frame when there is
 * sound, then finish or the destructor; setSoundTrack comes before start. The pictures come from a
 * small moving flock, or from random noise where the file must grow fast. Other tests cover
 * refused paths and settings, MP4 files cut off at many lengths, and writes that fail at a size
 * limit.
 */
#include "media/video_encoder.h"

#include "media/decode.h"
#include "platform/file_access.h"

#include "engine/reset.h"
#include "engine/step.h"
#include "render/screen.h"
#include "scenes/scenes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Frames of a small flock with trails on, so that each differs from the last in many
/// colours; the copies share the bitmap's pixels until it draws again.
std::vector<QImage> flockFrames(int width, int height, int count)
{
    auto w = makeWorld(width, height, 5);
    w->population = 12;
    w->glyphSize = 6;
    w->trailsEnabled = true;
    reset(*w);
    NullScreen screen;
    std::vector<QImage> frames;
    for (int i = 0; i < count; ++i) {
        step(*w, screen);
        frames.push_back(w->frameBitmap.image());
    }
    return frames;
}

/// Random pixels, which no encoder can squeeze much.
std::vector<QImage> noiseFrames(int width, int height, int count)
{
    // The fixed seed gives the same noise in every run, so the file sizes the tests depend on do
    // not vary from this side.
    std::mt19937 random(9);
    std::vector<QImage> frames;
    for (int i = 0; i < count; ++i) {
        QImage frame(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<quint32*>(frame.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = 0xff000000u | (random() & 0xffffffu);
        }
        frames.push_back(frame);
    }
    return frames;
}

// Includes the dot. Mkv leaves the switch for the last return, so that the function returns a
// value on every path.
const char* extensionOf(VideoFormat format)
{
    switch (format) {
    case VideoFormat::Mp4:
        return ".mp4";
    case VideoFormat::WebM:
        return ".webm";
    case VideoFormat::Mkv:
        break;
    }
    return ".mkv";
}

// The extension without its dot, as GoogleTest allows only letters, digits and underscores in the
// names of parameterised tests.
std::string nameOf(VideoFormat format)
{
    return std::string(extensionOf(format) + 1);
}

// One case: what the encoder is asked for, how the recording ends, and the size the decoder should
// then report, which for yuv420p is rounded up to even, 65 x 49 to 66 x 50.
struct Recording {
    VideoFormat format;
    int width, height, framesPerSecond;
    /// Left to the destructor instead of finish.
    bool finishedByDestructor;
    int decodedWidth, decodedHeight;
};

class VideoEncoderRecording : public testing::TestWithParam<Recording> {};

// A few frames only: every frame an encoder holds back must still come out at the end.
TEST_P(VideoEncoderRecording, PlaysEveryFrameAtTheRateAskedToTheLast)
{
    const Recording c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("flock") + extensionOf(c.format));
    const std::vector<QImage> frames = flockFrames(c.width, c.height, 7);
    {
        // The encoder lives only in this block: in the destructor cases leaving it is what
        // completes the file, and that must happen before decode opens it.
        VideoEncoder encoder;
        QString reason;
        ASSERT_TRUE(encoder.start(path, c.format, c.width, c.height, c.framesPerSecond, reason))
            << reason.toStdString();
        EXPECT_TRUE(encoder.recording());
        for (const QImage& frame : frames)
            ASSERT_TRUE(encoder.addFrame(frame));
        EXPECT_EQ(encoder.frameCount(), 7);
        if (!c.finishedByDestructor) {
            EXPECT_TRUE(encoder.finish(reason)) << reason.toStdString();
            EXPECT_FALSE(encoder.recording());
            // A finished encoder refuses frames, but finishing it again repeats the success
            // instead of failing.
            EXPECT_FALSE(encoder.addFrame(frames[0]));
            EXPECT_TRUE(encoder.finish(reason)) << reason.toStdString();
        }
    }

    const Decoded video = decode(path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.width, c.decodedWidth);
    EXPECT_EQ(video.height, c.decodedHeight);
    // The tolerances leave room for containers that store times in whole milliseconds: at 60
    // frames per second frame 1 belongs at 16.67 ms and is stored as 17, which is 0.33 ms off.
    EXPECT_NEAR(video.framesPerSecond, c.framesPerSecond, 1e-3);
    // An assertion that stops the test, since the loop below indexes seven entries.
    ASSERT_EQ(video.seconds.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(video.seconds[i], double(i) / c.framesPerSecond, 1e-3) << "frame " << i;
    EXPECT_NEAR(video.durationSeconds, 7.0 / c.framesPerSecond, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VideoEncoderRecording,
    testing::Values(Recording{VideoFormat::Mp4, 64, 48, 60, false, 64, 48},
                    Recording{VideoFormat::WebM, 64, 48, 30, false, 64, 48},
                    Recording{VideoFormat::Mkv, 64, 48, 25, false, 64, 48},
                    // yuv420p pads an odd size to even; FFV1 in RGB keeps it.
                    Recording{VideoFormat::Mp4, 65, 49, 24, false, 66, 50},
                    Recording{VideoFormat::WebM, 63, 47, 60, false, 64, 48},
                    Recording{VideoFormat::Mkv, 65, 49, 60, false, 65, 49},
                    // Too small to cut into slices.
                    Recording{VideoFormat::Mkv, 3, 3, 60, false, 3, 3},
                    Recording{VideoFormat::Mp4, 1, 1, 60, false, 2, 2},
                    Recording{VideoFormat::Mp4, 64, 48, 60, true, 64, 48},
                    Recording{VideoFormat::Mkv, 64, 48, 60, true, 64, 48}),
    [](const testing::TestParamInfo<Recording>& info) {
        const Recording& c = info.param;
        // The suffix keeps names unique: the two 64 x 48 MP4 cases at 60 frames per second differ
        // in nothing else, giving mp4_64x48_60fps and mp4_64x48_60fps_destructor.
        return nameOf(c.format) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
               std::to_string(c.framesPerSecond) + "fps" + (c.finishedByDestructor ? "_destructor" : "");
    });

// The frames come straight from a flock that goes on stepping while they are encoded,
// as in the program: each must be recorded as it was when it was given.
TEST(VideoEncoder, MkvFramesDecodeToTheGivenPixels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("exact.mkv");
    auto w = makeWorld(81, 57, 5);
    w->population = 12;
    w->glyphSize = 6;
    w->trailsEnabled = true;
    reset(*w);
    NullScreen screen;
    VideoEncoder encoder;
    QString reason;
    ASSERT_TRUE(encoder.start(path, VideoFormat::Mkv, 81, 57, 60, reason)) << reason.toStdString();
    std::vector<QImage> given;
    for (int i = 0; i < 24; ++i) {
        step(*w, screen);
        ASSERT_TRUE(encoder.addFrame(w->frameBitmap.image()));
        // A deep copy, so that the expected picture owns its pixels whatever the next steps draw
        // into the bitmap.
        given.push_back(w->frameBitmap.image().copy());
    }
    ASSERT_TRUE(encoder.finish(reason)) << reason.toStdString();
    // If the flock stood still, frames recorded twice or in the wrong order would pass the
    // comparison unnoticed.
    ASSERT_NE(given.front(), given.back());

    const Decoded video = decode(path);
    EXPECT_EQ(video.error, "");
    // decode keeps pictures only for frames in BGR0, so a file encoded in another pixel format
    // fails here with none.
    ASSERT_EQ(video.pictures.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Differences are counted, so that a bad frame gives one message and not up to 81 x 57 =
        // 4617.
        int differing = 0;
        for (int y = 0; y < 57; ++y)
            for (int x = 0; x < 81; ++x)
                differing += video.pictures[i].pixel(x, y) != given[i].pixel(x, y);
        EXPECT_EQ(differing, 0) << "frame " << i;
    }
}

TEST(VideoEncoder, StartFailsWithAReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    // The folder can be listed and entered, but nothing can be created in it.
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);

    struct Case {
        const char* name;
        QString path;
        int width, height, framesPerSecond;
        /// A part of the reason.
        QString told;
    };
    // For a bad path the reason must name the file, and for a bad setting it must give the numbers
    // that were refused.
    const Case cases[] = {
        {"missing folder", dir.filePath("missing/a.mp4"), 64, 48, 60, "missing/a.mp4"},
        {"a file for a folder", dir.filePath("plain/a.mkv"), 64, 48, 60, "plain/a.mkv"},
        {"folder without write permission", dir.filePath("locked/a.webm"), 64, 48, 60, "locked/a.webm"},
        {"no width", dir.filePath("a.mp4"), 0, 48, 60, "0 x 48"},
        {"negative height", dir.filePath("a.mkv"), 64, -2, 60, "64 x -2"},
        {"no frame rate", dir.filePath("a.webm"), 64, 48, 0, "0 frames per second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Permissions do not stop root.
        if (c.path.contains("locked") && geteuid() == 0)
            continue;
        VideoEncoder encoder;
        QString reason;
        // Each path here ends in a known extension, so the optional format always holds a value.
        EXPECT_FALSE(encoder.start(c.path, *videoFormatFor(c.path), c.width, c.height, c.framesPerSecond, reason));
        EXPECT_TRUE(reason.contains(c.told)) << reason.toStdString();
        EXPECT_FALSE(encoder.recording());
        // After a failed start even an ordinary frame must be turned away, and no file may be left
        // under the name.
        EXPECT_FALSE(encoder.addFrame(QImage(64, 48, QImage::Format_RGB32)));
        EXPECT_FALSE(QFile::exists(c.path));
    }
}

// Opening a pipe for writing waits for a reader, for ever; a device is no video.
TEST(VideoEncoder, RefusesAnythingButARegularFileAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string fifo = QFile::encodeName(dir.filePath("pipe.mkv")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The links check that start judges what a name leads to and not the link itself. Their
    // extensions differ, so each of the three formats is tried once.
    ASSERT_TRUE(QFile::link(dir.filePath("pipe.mkv"), dir.filePath("to-pipe.mp4")));
    // A device under a video's name.
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("null.webm")));
    for (const QString& path : {QString::fromStdString(fifo), dir.filePath("to-pipe.mp4"), dir.filePath("null.webm")}) {
        SCOPED_TRACE(path.toStdString());
        VideoEncoder encoder;
        QString reason;
        const bool started =
            notBlockingOn(fifo, [&] { return encoder.start(path, *videoFormatFor(path), 64, 48, 60, reason); });
        EXPECT_FALSE(started);
        EXPECT_EQ(reason, "Not a regular file.");
        EXPECT_FALSE(encoder.recording());
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    // Refusing must not remove or replace what was there: the pipe is still a pipe.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file without a frame does not play, whichever way the recording ends.
TEST(VideoEncoder, NoFrameRecordedIsAFailureAndLeavesNoFile)
{
    for (const VideoFormat format : {VideoFormat::Mp4, VideoFormat::WebM, VideoFormat::Mkv}) {
        SCOPED_TRACE(nameOf(format));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty") + extensionOf(format));
        VideoEncoder encoder;
        QString reason;
        // Starting succeeds, as nothing is wrong yet; the lack of frames can only be told at the
        // end.
        ASSERT_TRUE(encoder.start(path, format, 64, 48, 60, reason)) << reason.toStdString();
        EXPECT_FALSE(encoder.finish(reason));
        EXPECT_TRUE(reason.contains("no frame was recorded")) << reason.toStdString();
        EXPECT_FALSE(QFile::exists(path));
    }
}

/// Queues `frames` with a sound track under them: silence, then a tone from frame `toneFrom`.
void recordWithTone(VideoEncoder& encoder, const std::vector<QImage>& frames, int framesPerSecond, int toneFrom)
{
    // Counts the samples queued so far. Each frame's sound ends at a position worked out from the
    // start of the film, so rounding never adds up: at 100 samples and 30 frames per second the
    // ends would be 3, 6 and 10, giving parts of 3, 3 and 4. The sine also runs on this count, so
    // the tone continues smoothly from one frame to the next.
    long long samples = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const long long end = (long long)(i + 1) * VideoEncoder::soundRate / framesPerSecond;
        std::vector<float> sound(std::size_t(end - samples));
        for (std::size_t k = 0; k < sound.size(); ++k)
            sound[k] = int(i) < toneFrom ? 0.0f : 0.3f * float(std::sin(0.06 * double(samples + (long long)k)));
        samples = end;
        // The same samples serve as left and right. A failed assertion returns from this helper
        // only, and the calling test goes on to its next line.
        ASSERT_TRUE(encoder.addSound(sound.data(), sound.data(), int(sound.size())));
        ASSERT_TRUE(encoder.addFrame(frames[i]));
    }
}

// A key frame each second starts a fragment with its own index, so that a file cut off
// between fragments or inside one's media data plays up to its last whole fragment: here
// cut at every few hundred bytes, without and with sound, whose samples share the fragments.
// A cut inside a fragment's index (moof) is left out: FFmpeg's reader then refuses the
// whole file. The encoder never leaves such a cut itself (see the full disk test below);
// a kill in the middle of a write or a power cut still can.
TEST(VideoEncoder, AnMp4IsWrittenInFragmentsOfASecondThatPlayWhenCutOff)
{
    for (const bool withSound : {false, true}) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        QTemporaryDir dir;
        const QString path = dir.filePath("fragments.mp4");
        VideoEncoder encoder;
        // Set before start, as in the other test with sound.
        encoder.setSoundTrack(withSound);
        QString reason;
        ASSERT_TRUE(encoder.start(path, VideoFormat::Mp4, 96, 64, 20, reason)) << reason.toStdString();
        const std::vector<QImage> frames = flockFrames(96, 64, 70);
        if (withSound) {
            recordWithTone(encoder, frames, 20, 10);
        } else {
            for (const QImage& frame : frames)
                ASSERT_TRUE(encoder.addFrame(frame));
        }
        ASSERT_TRUE(encoder.finish(reason)) << reason.toStdString();
        // 70 frames at 20 per second make three full seconds and a rest of 10 frames, with or
        // without sound.
        EXPECT_EQ(wholeFragments(path), (std::vector<long long>{20, 20, 20, 10}));

        QFile whole(path);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // The byte ranges of the moof boxes. A box starts with its size as four big-endian bytes
        // and then its name, so it begins 4 bytes before the name found; a name at byte 100 with
        // size 500 gives the range 96 to 596.
        std::vector<std::pair<qsizetype, qsizetype>> indexes;
        for (qsizetype at = bytes.indexOf("moof"); at >= 4; at = bytes.indexOf("moof", at + 4))
            indexes.emplace_back(at - 4, at - 4 + qFromBigEndian<quint32>(bytes.constData() + at - 4));
        const auto insideAnIndex = [&](qsizetype length) {
            // Both comparisons are strict: a cut exactly at the start or the end of an index
            // leaves no partial index, so it is tested.
            return std::any_of(indexes.begin(), indexes.end(),
                               [length](const auto& box) { return length > box.first && length < box.second; });
        };
        // One index per fragment. More would mean that the four letters also turned up by chance
        // in other data and that the ranges are wrong.
        ASSERT_EQ(indexes.size(), 4u);
        const QString cut = dir.filePath("cut.mp4");
        int checked = 0;
        for (qsizetype length = 2000; length < bytes.size(); length += 997) {
            if (insideAnIndex(length))
                continue;
            QFile part(cut);
            ASSERT_TRUE(part.open(QIODevice::WriteOnly | QIODevice::Truncate));
            part.write(bytes.left(length));
            part.close();
            const long long frames = wholeFragmentFrames(cut);
            // At least, not exactly: the fragment that was cut may still give some of its frames.
            EXPECT_GE((long long)decode(cut).seconds.size(), frames) << "cut at " << length;
            if (withSound && frames > 0) {
                // At 20 frames per second each whole frame brings a twentieth of a second of
                // sound.
                EXPECT_GE((long long)decodeSound(cut).left.size(), frames * VideoEncoder::soundRate / 20)
                    << "the sound of the whole fragments, cut at " << length;
            }
            // Counts the cuts that kept a whole fragment, as the comparisons mean nothing when
            // zero frames are expected. Without the check after the loop, the test could pass
            // without having tested playback.
            checked += frames > 0;
        }
        EXPECT_GT(checked, 0);
    }
}

// A write that fails leaves the MP4 ending at its last whole fragment, so that it plays
// without an error, sound included, wherever the disk happened to fill up.
TEST(VideoEncoder, AnMp4ThatFillsTheDiskIsCutBackToItsLastWholeFragment)
{
    const std::vector<QImage> frames = flockFrames(96, 64, 100);
    for (const rlim_t limit : {45'000, 61'000, 80'000, 99'000}) {
        SCOPED_TRACE(limit);
        QTemporaryDir dir;
        const QString path = dir.filePath("full.mp4");
        {
            // Declared before the encoder, so it is destroyed after it: whatever the encoder still
            // does on its way out happens under the limit. Both are gone before the file is read
            // back.
            FileSizeLimit small(limit);
            ASSERT_TRUE(small.set());
            VideoEncoder encoder;
            encoder.setSoundTrack(true);
            QString reason;
            ASSERT_TRUE(encoder.start(path, VideoFormat::Mp4, 96, 64, 20, reason)) << reason.toStdString();
            long long samples = 0;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                std::vector<float> sound(std::size_t((long long)(i + 1) * VideoEncoder::soundRate / 20 - samples));
                for (std::size_t k = 0; k < sound.size(); ++k)
                    sound[k] = 0.3f * float(std::sin(0.06 * double(samples + (long long)k)));
                samples += (long long)sound.size();
                // Either call may be the first to notice the failed write, so the loop stops at
                // whichever refuses.
                if (!encoder.addSound(sound.data(), sound.data(), int(sound.size())) || !encoder.addFrame(frames[i]))
                    break;
            }
            // Must fail even if every frame was accepted, since a write error may only show up
            // when the last data go out.
            EXPECT_FALSE(encoder.finish(reason));
        }
        const long long whole = wholeFragmentFrames(path);
        // Even the smallest limit must leave room for the first second, or the checks below would
        // compare empty films.
        EXPECT_GE(whole, 20);
        const Decoded video = decode(path);
        EXPECT_EQ(video.error, "");
        // Exactly equal, unlike in the cut-off test above: nothing of the broken fragment may
        // remain to give extra frames or a decoding error.
        EXPECT_EQ((long long)video.seconds.size(), whole);
        const DecodedSound sound = decodeSound(path);
        EXPECT_EQ(sound.error, "");
        EXPECT_GE((long long)sound.left.size(), whole * VideoEncoder::soundRate / 20);
    }
}

class VideoEncoderFullDisk : public testing::TestWithParam<VideoFormat> {};

TEST_P(VideoEncoderFullDisk, WriteFailureStopsFramesAndFinishTellsWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("full") + extensionOf(GetParam()));
    // Each picture holds 320 x 240 x 3 = 230,400 random bytes, over twice the limit below, so a
    // lossless format fails almost at once and a lossy one soon after.
    const std::vector<QImage> frames = noiseFrames(320, 240, 8);
    FileSizeLimit limit(100'000);
    ASSERT_TRUE(limit.set());
    VideoEncoder encoder;
    QString reason;
    ASSERT_TRUE(encoder.start(path, GetParam(), 320, 240, 60, reason)) << reason.toStdString();
    int accepted = 0;
    // The eight pictures are used in turn. The cap of 400 makes an encoder that never reports the
    // failure fail the test instead of looping for ever.
    while (accepted < 400 && encoder.addFrame(frames[accepted % frames.size()]))
        ++accepted;
    EXPECT_LT(accepted, 400);
    // The failure is lasting: later frames are refused as well.
    EXPECT_FALSE(encoder.addFrame(frames[0]));
    EXPECT_FALSE(encoder.finish(reason));
    EXPECT_TRUE(reason.contains(path)) << reason.toStdString();
    QString again;
    // A second finish must give the same reason again, written into a fresh string, so a caller
    // may ask more than once.
    EXPECT_FALSE(encoder.finish(again));
    EXPECT_EQ(again, reason);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoEncoderFullDisk,
                         testing::Values(VideoFormat::Mp4, VideoFormat::WebM, VideoFormat::Mkv),
                         [](const testing::TestParamInfo<VideoFormat>& info) { return nameOf(info.param); });

TEST(VideoFormat, ToldByTheExtensionInAnyCase)
{
    // Only the last extension counts, so flock.mp4.txt is no video, and a bare mp4 without a dot
    // has no extension at all.
    const std::pair<const char*, std::optional<VideoFormat>> cases[] = {
        {"flock.mp4", VideoFormat::Mp4},   {"/home/a/Flock.MP4", VideoFormat::Mp4},
        {"flock.webm", VideoFormat::WebM}, {"flock.WebM", VideoFormat::WebM},
        {"flock.mkv", VideoFormat::Mkv},   {"a.b.MKV", VideoFormat::Mkv},
        {"flock.avi", std::nullopt},       {"flock.mp4.txt", std::nullopt},
        {"mp4", std::nullopt},             {"", std::nullopt},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(videoFormatFor(name), format) << name;
}

} // namespace
