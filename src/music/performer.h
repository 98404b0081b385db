#pragma once

#include <functional>

struct World;
struct MidiOutput;

/// The note of key `key` on a keyboard of `keys` keys (0 counts as 1): 35 and up.
int keyToNote(int key, int keys);

/// The note a heading gives on the keyboard `keyboardIndex` (0: 7 keys, 1: 47 keys);
/// `note` stays as it is for any other keyboard.
void headingToNote(long double heading, int keyboardIndex, int& note);

/// Takes `out` as the world's output and selects player 1's instrument on it.
void openMusic(World& w, MidiOutput* out);

/// Called for every note struck, before its messages go out: the musician's tag, the note, its heading.
using NoteMemo = std::function<void(int tag, int note, long double heading)>;

/// Called for every note struck, after its messages went out: player 1 or 2, its program, the note.
using Struck = std::function<void(int player, int program, int note)>;

/// One tick of the sound timer: strikes each musician whose note changed since the last tick.
void soundTick(World& w, const NoteMemo& memo, const Struck& struck = {});

/// The notes a performance of its own struck last: the film's, kept beside the live one's.
struct NotesHeard {
    int player1 = 0, player2 = 0;
};

/// The sound tick of such a performance: the musicians, keyboard, players and programs of
/// `w` by the live tick's rules, and the last notes of `heard`. Sends and writes nothing.
void filmSoundTick(const World& w, NotesHeard& heard, const Struck& struck);

void closeMusic(World& w);
