#include "engine/reset.h"
#include "engine/step.h"
#include "media/film_sound.h"
#include "media/video_encoder.h"
#include "render/screen.h"
#include "scenes/scenes.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

/// Frames that a recording of a 700-agent flock on a full-HD field would see: distinct
/// steps of rule 2, cycled, so that the encoders cannot coast on a repeated picture.
const std::vector<QImage>& flockFrames()
{
    static const std::vector<QImage> frames = [] {
        auto w = makeWorld(1920, 1080, 7);
        w->population = 700;
        w->ruleIndex = 2;
        reset(*w);
        NullScreen screen;
        std::vector<QImage> out;
        for (int i = 0; i < 48; ++i) {
            step(*w, screen);
            out.push_back(w->frameBitmap.image());
        }
        return out;
    }();
    return frames;
}

/// Whole recordings of 240 frames, start to finish, so that what the encoder holds
/// back until the end is counted too; items are frames.
void encode(benchmark::State& state, VideoFormat format, const char* extension)
{
    const std::vector<QImage>& frames = flockFrames();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench") + extension);
    constexpr int framesPerRecording = 240;
    for (auto _ : state) {
        VideoEncoder encoder;
        QString reason;
        if (!encoder.start(path, format, 1920, 1080, 60, reason)) {
            state.SkipWithError(reason.toStdString().c_str());
            return;
        }
        for (int i = 0; i < framesPerRecording; ++i)
            encoder.addFrame(frames[std::size_t(i) % frames.size()]);
        if (!encoder.finish(reason)) {
            state.SkipWithError(reason.toStdString().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * framesPerRecording);
}

void BM_EncodeMp4(benchmark::State& state) { encode(state, VideoFormat::Mp4, ".mp4"); }
void BM_EncodeWebM(benchmark::State& state) { encode(state, VideoFormat::WebM, ".webm"); }
void BM_EncodeMkv(benchmark::State& state) { encode(state, VideoFormat::Mkv, ".mkv"); }

BENCHMARK(BM_EncodeMp4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWebM)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMkv)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A 1080p MP4 recording of 240 frames with the film's sound (a note every 200 ms, the
/// sound rendered frame by frame) beside the same recording without: the counters
/// give each one's milliseconds and the ratio of the two, the sound's cost.
void BM_RecordMp4WithSound(benchmark::State& state)
{
    const std::vector<QImage>& frames = flockFrames();
    QTemporaryDir dir;
    constexpr int framesPerRecording = 240;
    double silentMs = 0, soundMs = 0;
    const auto record = [&](bool withSound) {
        const auto begin = std::chrono::steady_clock::now();
        VideoEncoder encoder;
        std::unique_ptr<FilmSound> sound;
        if (withSound) {
            sound = std::make_unique<FilmSound>(encoder, 60);
            if (!sound->problem().empty())
                return false;
        }
        encoder.setSoundTrack(withSound);
        QString reason;
        if (!encoder.start(dir.filePath("bench.mp4"), VideoFormat::Mp4, 1920, 1080, 60, reason))
            return false;
        for (int i = 0; i < framesPerRecording; ++i) {
            encoder.addFrame(frames[std::size_t(i) % frames.size()]);
            if (sound) {
                sound->soundUntil(i + 1);
                if (i % 12 == 11)
                    sound->strike(i % 24 == 11 ? 10 : 4, 40 + i % 37);
            }
        }
        const bool done = encoder.finish(reason);
        (withSound ? soundMs : silentMs) +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        return done;
    };
    for (auto _ : state) {
        if (!record(false) || !record(true)) {
            state.SkipWithError("cannot record (is the soundfont there?)");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["silent_ms"] = silentMs / n;
    state.counters["sound_ms"] = soundMs / n;
    state.counters["ratio"] = silentMs > 0 ? soundMs / silentMs : 0;
}

BENCHMARK(BM_RecordMp4WithSound)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
