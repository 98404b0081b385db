#include "music/performer.h"

#include "world/world.h"
#include "platform/midi_output.h"

#include <cstdint>

namespace {

void sendShortMessage(World& w, int status, int data1)
{
    w.midiMessage[0] = std::uint8_t(status);
    w.midiMessage[1] = std::uint8_t(data1);
    if (!w.midiOut)
        return;
    const std::uint32_t value = w.midiMessage[0] + 256u * w.midiMessage[1] + 65536u * w.midiMessage[2]
                                + 16777216u * w.midiMessage[3];
    w.midiOut->send(value);
}

void strike(World& w, int player, int tag, int note, int program, long double heading, const NoteMemo& memo,
            const Struck& struck)
{
    if (memo)
        memo(tag, note, heading);
    // Both players share channel 1: the program goes out before every note.
    sendShortMessage(w, 0xC0, program);
    sendShortMessage(w, 0x90, note);
    if (struck)
        struck(player, program, note);
}

} // namespace

int keyToNote(int key, int keys)
{
    if (keys == 0)
        keys = 1;
    // key % -1 overflows for the most negative key; the remainder is 0 anyway.
    const int remainder = keys == -1 ? 0 : key % keys;
    // Wraps as 32-bit arithmetic does rather than overflowing, for any key count.
    const int scaled = int(std::uint32_t(remainder) * 47u);
    return scaled / keys + 35;
}

void headingToNote(long double heading, int keyboardIndex, int& note)
{
    if (keyboardIndex == 0)
        note = keyToNote(truncToInt(heading + 3.14159), 7);
    else if (keyboardIndex == 1)
        note = keyToNote(truncToInt((heading + 3) * 100), 628);
}

void openMusic(World& w, MidiOutput* out)
{
    w.midiOut = out;
    // The velocity of every note-on; a program change carries it as a spare byte.
    w.midiMessage[2] = 100;
    w.midiMessage[3] = 0;
    sendShortMessage(w, 0xC0, w.player1Program);
}

void soundTick(World& w, const NoteMemo& memo, const Struck& struck)
{
    const long double heading1 = headingOf(w.agents[w.playerAgent1]);
    const long double heading2 = headingOf(w.agents[w.playerAgent2]);
    headingToNote(heading1, w.keyboardIndex, w.player1Note);
    headingToNote(heading2, w.keyboardIndex, w.player2Note);

    if (w.player1Note != w.player1LastNote)
        strike(w, 1, w.playerAgent1, w.player1Note, w.player1Program, heading1, memo, struck);
    w.player1LastNote = w.player1Note;
    if (w.singlePlayer)
        return;
    if (w.player2Note != w.player2LastNote)
        strike(w, 2, w.playerAgent2, w.player2Note, w.player2Program, heading2, memo, struck);
    w.player2LastNote = w.player2Note;
}

void filmSoundTick(const World& w, NotesHeard& heard, const Struck& struck)
{
    int note1 = heard.player1, note2 = heard.player2;
    headingToNote(headingOf(w.agents[w.playerAgent1]), w.keyboardIndex, note1);
    headingToNote(headingOf(w.agents[w.playerAgent2]), w.keyboardIndex, note2);
    if (note1 != heard.player1 && struck)
        struck(1, w.player1Program, note1);
    heard.player1 = note1;
    if (w.singlePlayer)
        return;
    if (note2 != heard.player2 && struck)
        struck(2, w.player2Program, note2);
    heard.player2 = note2;
}

void closeMusic(World& w)
{
    if (w.midiOut)
        w.midiOut->close();
    // Later ticks still write their memo lines but send nothing.
    w.midiOut = nullptr;
}
