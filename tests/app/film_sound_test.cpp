/*
 * Checks the sound of recorded headless runs by decoding the finished films and comparing them
 * with the notes reported while the run played. SoundRun performs a run and keeps the frame of
 * each note, and rms measures how loud the decoded samples are around those frames. The tests
 * share one scene and add their own output file to it. They cover where notes fall in each
 * container, equal samples from equal command lines, and a run whose soundfont is missing, for
 * which the global filmSoundfont is changed and put back.
 */
#include "app/command_line.h"
#include "app/headless.h"
#include "app/headless_run.h"
#include "media/decode.h"
#include "media/film_sound.h"
#include "ui/unit1.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

/// A headless run of `args`, with the video frame at whose start each note was struck.
struct SoundRun {
    // The handler found on the form is copied into the new one before the assignment replaces it,
    // so it still hears the notes.
    explicit SoundRun(std::vector<std::string> args)
        : run(std::move(args), [this](TForm1& form) {
              form.onNoteStruck = [this, &form, interval = form.world.renderInterval, heard = form.onNoteStruck](
                                      int player, int program, int note) {
                  // The tick after the frame that ends a presented step: the next frame begins with it.
                  onsetFrames.push_back(form.world.iteration / interval);
                  if (heard)
                      heard(player, program, note);
              };
          })
    {
    }
    // Must stay declared before run: members are built in this order, and building run plays the
    // whole scene, during which the callback already appends here.
    std::vector<long long> onsetFrames;
    HeadlessRun run;
};

double rms(const std::vector<float>& samples, long long from, long long to)
{
    double sum = 0;
    // Both ends are clamped to the samples there are. An empty range gives 0, so a note due past
    // the end of the sound fails the loudness check instead of reading out of bounds.
    from = std::max(0LL, from);
    to = std::min<long long>(to, samples.size());
    for (long long i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

const std::vector<std::string> scene = {"--seed", "4", "--rule", "3", "--population", "40", "--field", "160x120",
                                        "--music", "--notes-per-second", "7", "--steps", "600"};

} // namespace

TEST(FilmSound, EachFormatCarriesTheNotesStruckOnTheFilmsClock)
{
    QTemporaryDir dir;
    const int fps = 60, samplesPerFrame = 48000 / fps;
    const struct {
        const char* name;
        const char* codec;
        /// Lossy encoders smear a little sound ahead of an onset.
        int leadIn;
    } formats[] = {{"film.mkv", "flac", 0}, {"film.mp4", "aac", 1024}, {"film.webm", "opus", 480}};
    for (const auto& f : formats) {
        std::vector<std::string> args = scene;
        // The three runs differ in nothing but this name, so its extension is what selects the
        // container and the codec.
        const QString path = dir.filePath(f.name);
        args.insert(args.end(), {"--record", path.toStdString()});
        const SoundRun r(args);
        ASSERT_EQ(r.run.status, 0) << r.run.errors;
        ASSERT_GE(r.onsetFrames.size(), 5u) << "a scene that plays";
        const Decoded video = decode(path);
        const DecodedSound sound = decodeSound(path);
        ASSERT_EQ(sound.error, "") << f.name;
        EXPECT_EQ(sound.codec, f.codec);
        EXPECT_EQ(sound.sampleRate, 48000);
        EXPECT_EQ(sound.channels, 2);
        EXPECT_EQ(video.seconds.size(), 600u);
        EXPECT_NEAR(double(sound.left.size()) / 48000, 600.0 / fps, 1.0 / fps) << f.name;

        // Frames count from 0 and hold 800 samples each, so a note of frame 30 starts at sample
        // 24000.
        const long long first = r.onsetFrames.front() * samplesPerFrame;
        const double before = rms(sound.left, 0, first - f.leadIn) + rms(sound.right, 0, first - f.leadIn);
        EXPECT_LT(before, 1e-4) << f.name << ": silent before the first note";
        for (const long long frame : r.onsetFrames) {
            const long long at = frame * samplesPerFrame;
            EXPECT_GT(rms(sound.left, at, at + samplesPerFrame) + rms(sound.right, at, at + samplesPerFrame), 0.005)
                << f.name << ": the note of frame " << frame;
        }
        // The first note rises where it is struck, not a frame early.
        EXPECT_GT(rms(sound.left, first, first + samplesPerFrame), 20 * rms(sound.left, first - samplesPerFrame, first - f.leadIn))
            << f.name;
    }
}

TEST(FilmSound, TheSameCommandLineTwiceGivesTheSameSamples)
{
    QTemporaryDir dir;
    std::vector<std::vector<std::int16_t>> samples;
    for (const char* name : {"a.mkv", "b.mkv"}) {
        std::vector<std::string> args = scene;
        args.insert(args.end(), {"--auto-run", "--record", dir.filePath(name).toStdString()});
        const SoundRun r(args);
        ASSERT_EQ(r.run.status, 0) << r.run.errors;
        const DecodedSound sound = decodeSound(dir.filePath(name));
        ASSERT_EQ(sound.error, "");
        samples.push_back(sound.exact);
    }
    // Two channels of 600 / 60 = 10 seconds at 48000 samples a second. Asserted, because the next
    // checks would also accept shorter sound.
    ASSERT_EQ(samples[0].size(), 2u * 480000);
    // Two silent tracks would be equal as well, so some sample has to be clearly audible.
    EXPECT_TRUE(std::any_of(samples[0].begin(), samples[0].end(), [](std::int16_t s) { return std::abs(s) > 1000; }));
    EXPECT_TRUE(samples[0] == samples[1]);
}

TEST(FilmSound, WithoutASoundfontTheVideoHasNoSoundAndSaysWhyOnce)
{
    QTemporaryDir dir;
    const std::string saved = filmSoundfont;
    filmSoundfont = dir.filePath("none.sf2").toStdString();
    std::vector<std::string> args = scene;
    const QString path = dir.filePath("silent.mkv");
    args.insert(args.end(), {"--record", path.toStdString()});
    const SoundRun r(args);
    // Put back before the checks, since the other tests in this process record with the same
    // global.
    filmSoundfont = saved;
    EXPECT_EQ(r.run.status, 0) << r.run.errors;
    const std::string said = "The video has no sound: no General MIDI soundfont at " + dir.filePath("none.sf2").toStdString();
    EXPECT_NE(r.run.errors.find(said), std::string::npos) << r.run.errors;
    // The first and the last place found are the same when the text occurs once. They would also
    // agree if it were absent, which the check before this rules out.
    EXPECT_EQ(r.run.errors.find(said), r.run.errors.rfind(said)) << "once";
    EXPECT_EQ(decodeSound(path).error, "no sound stream");
    EXPECT_EQ(decode(path).pictures.size(), 600u);
}
