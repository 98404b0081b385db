/*
 * Sends short MIDI messages to a SoftSynth and judges the result by the loudness of what it
 * renders. Rendering is also what moves the sound forward, so each rms call is both a measurement
 * and a wait, and the order of calls places a check before or after the end of a note. The last
 * tests cover a missing soundfont and what openDesktopMidi prints.
 */
#include "platform/desktop_midi.h"
#include "soundfonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr double silence = 1e-5; // -100 dB; an idle synth renders about 1e-8

/// Root mean square of both channels over the next `seconds` of sound.
double rms(SoftSynth& synth, double seconds)
{
    const int frames = int(seconds * sampleRate);
    std::vector<float> left(frames), right(frames);
    synth.render(left.data(), right.data(), frames);
    double sum = 0;
    for (int i = 0; i < frames; ++i)
        sum += double(left[i]) * left[i] + double(right[i]) * right[i];
    return std::sqrt(sum / (2.0 * frames));
}

// Packs the status into the lowest byte and the data above it: message(0x90, 57) gives 0x643990,
// key 57 struck at velocity 100.
std::uint32_t message(int status, int data1, int data2 = 100) { return status + 256u * data1 + 65536u * data2; }

TEST(SoftSynth, EachInstrumentSoundsAfterItsNoteOnAndIsSilentOnceTheNoteHasEnded)
{
    for (int program : {10, 9, 4, 121}) {
        SCOPED_TRACE(program);
        SoftSynth synth(testSoundfont(), false, 2000);
        ASSERT_EQ(synth.problem(), "") << testSoundfont();
        synth.send(message(0xC0, program, 100)); // the spare third byte, as the program sends it
        EXPECT_LT(rms(synth, 0.3), 1e-6) << "a program change alone is silent";
        synth.send(message(0x90, 57));
        EXPECT_GT(rms(synth, 0.5), 1e-3);
        // Ended at 2 s; the glockenspiel's release rings for most of the next 7 s.
        rms(synth, 9.0);
        EXPECT_LT(rms(synth, 0.5), silence);
    }
}

TEST(SoftSynth, TheNoteEndIsWhatSilencesASustainedInstrument)
{
    // The two differ only in note length, and 60 s lies far beyond the 10 s rendered, so any
    // difference in sound comes from the note's end.
    SoftSynth ended(timGm6mbSoundfont, false, 2000), held(timGm6mbSoundfont, false, 60000);
    ASSERT_EQ(ended.problem(), "") << "the timgm6mb-soundfont package";
    for (SoftSynth* synth : {&ended, &held}) {
        synth->send(message(0xC0, 10)); // the music box sustains while held
        synth->send(message(0x90, 40));
        rms(*synth, 9.5);
    }
    EXPECT_LT(rms(ended, 0.5), silence);
    EXPECT_GT(rms(held, 0.5), 1e-3);
}

TEST(SoftSynth, AKeyStruckAgainIsNotCutByTheEarlierStrikesEnd)
{
    SoftSynth synth(timGm6mbSoundfont, false, 2000);
    ASSERT_EQ(synth.problem(), "") << "the timgm6mb-soundfont package";
    synth.send(message(0xC0, 4));
    synth.send(message(0x90, 60));
    rms(synth, 1.5);
    synth.send(message(0x90, 60));
    rms(synth, 1.0); // past the first strike's end
    EXPECT_GT(rms(synth, 0.4), 1e-3) << "the second strike sounds until 3.5 s";
    // Moves from 2.9 s to 3.9 s, past the second strike's end.
    rms(synth, 1.0);
    EXPECT_LT(rms(synth, 0.5), silence);
}

TEST(SoftSynth, WithoutASoundfontItSaysSoAndTakesMessagesSilently)
{
    SoftSynth synth("/nonexistent/none.sf2", false);
    EXPECT_NE(synth.problem(), "");
    synth.send(message(0x90, 60));
    // Exact zero is fair here, as rms hands over zeroed buffers that render may clear or leave
    // alone.
    EXPECT_EQ(rms(synth, 0.1), 0.0);
    synth.close();
}

TEST(DesktopMidi, OpeningSaysAtMostOneLinePerMissingPartAndLetsTheLibrariesSayNothing)
{
    testing::internal::CaptureStderr();
    std::unique_ptr<MidiOutput> out = openDesktopMidi();
    // Taken before the first ASSERT, so the capture is over even if the test stops there.
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(out, nullptr);
    std::istringstream lines(said);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("flockwork: ", 0), 0u) << line;
    EXPECT_LE(count, 2) << said;
    out->close();
}

} // namespace
