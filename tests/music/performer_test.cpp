/*
 * Tests how two agents' headings become MIDI notes: a heading selects a key, the key a note, and a
 * note goes out only when it differs from the one that player last struck. The fixture steers the
 * agents, runs a sound tick and compares the raw messages caught by a recording output, so both
 * their order and their absence are checked. The last test runs the film's tick beside the live
 * one and expects the same strikes from both.
 */
#include "music/performer.h"
#include "platform/midi_output.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>

namespace {

using Message = std::array<std::uint8_t, 4>;

// 0xC0 is MIDI's program change on the first channel. That message uses only one data byte, but
// the 100 is part of what is expected here, so it must match too.
Message programChange(int program) { return {0xC0, std::uint8_t(program), 100, 0}; }
// 0x90 is note on for the first channel, with velocity 100.
Message noteOn(int note) { return {0x90, std::uint8_t(note), 100, 0}; }

/// Two musicians, agents 0 and 1, on a recording output; construction's message cleared.
struct Musicians : ::testing::Test {
    Musicians()
    {
        place(*w, 0, 100, 100, 1, 0);
        place(*w, 1, 150, 100, 1, 0);
        w->playerAgent1 = 0;
        w->playerAgent2 = 1;
        openMusic(*w, &out);
        // Opening already sends player one's program; without this every expected list would have
        // to begin with it.
        out.messages.clear();
    }

    // Sets a unit velocity, as only the direction matters for the note. Angles are in radians, and
    // the tests stay within -pi to pi.
    void aim(int agent, long double heading)
    {
        w->agents[agent].dx = std::cos(heading);
        w->agents[agent].dy = std::sin(heading);
    }

    void tick()
    {
        soundTick(*w, [this](int tag, int note, long double heading) {
            memo.push_back({tag, note, heading});
        });
    }

    struct Line {
        int tag, note;
        long double heading;
    };
    std::unique_ptr<World> w = makeWorld(400, 400);
    RecordingMidiOutput out;
    std::vector<Line> memo;
};

struct KeyCase {
    int key, keys, note;
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c)
{
    return os << "key " << c.key << " of " << c.keys;
}

class KeyToNote : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyToNote, MapsTheKeyOntoFortySevenNotesFrom35)
{
    EXPECT_EQ(keyToNote(GetParam().key, GetParam().keys), GetParam().note);
}

// The expected notes follow 35 + (key % keys) * 47 / keys in whole numbers. Key 5 of 7 gives 235 /
// 7 = 33, so note 68; key -14 of 628 gives -658 / 628 = -1, so note 34. Key counts below one are
// taken as one, so INT_MIN with -1 never reaches an overflowing division.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyToNote,
    ::testing::Values(KeyCase{0, 7, 35}, KeyCase{1, 7, 41}, KeyCase{2, 7, 48}, KeyCase{3, 7, 55},
                      KeyCase{4, 7, 61}, KeyCase{5, 7, 68}, KeyCase{6, 7, 75},
                      KeyCase{7, 7, 35},      // wraps round
                      KeyCase{-1, 7, 29},     // the remainder keeps the key's sign
                      KeyCase{-14, 628, 34},  // ... and the division truncates toward zero
                      KeyCase{-13, 628, 35}, KeyCase{13, 628, 35}, KeyCase{614, 628, 80},
                      KeyCase{300, 628, 57},
                      KeyCase{12345, 0, 35},  // no keys counts as one
                      KeyCase{INT_MIN, -1, 35}, KeyCase{INT_MAX, INT_MIN, 35}));

struct HeadingCase {
    int keyboard;
    long double heading;
    int note;
};

std::ostream& operator<<(std::ostream& os, const HeadingCase& c)
{
    return os << (c.keyboard == 0 ? 7 : 47) << " keys, heading " << double(c.heading);
}

// Joins the fixture's world and output with a parameter; Musicians already derives from Test, so
// only the parameter interface is added.
class HeadingToNote : public Musicians, public ::testing::WithParamInterface<HeadingCase> {};

TEST_P(HeadingToNote, StrikesTheNoteOfTheMusiciansHeading)
{
    const HeadingCase& c = GetParam();
    w->keyboardIndex = c.keyboard;
    // Keeps player 2 out of the output, so the list holds one program and one note.
    w->singlePlayer = true;
    aim(0, c.heading);
    tick();
    EXPECT_EQ(w->player1Note, c.note);
    EXPECT_EQ(out.messages, (std::vector<Message>{programChange(10), noteOn(c.note)}));
}

// On the large keyboard the notes fit key 300 + 100 * heading out of 628. Heading -1.5 gives key
// 150, then 150 * 47 / 628 = 11 and note 46. Close to -pi the key goes negative, which is why
// -3.141 falls to 34.
INSTANTIATE_TEST_SUITE_P(Headings, HeadingToNote,
                         ::testing::Values(HeadingCase{0, 0, 55}, HeadingCase{0, -3.14L, 35},
                                           HeadingCase{0, 3.14L, 75}, HeadingCase{0, -1.6L, 41},
                                           HeadingCase{1, 0, 57}, HeadingCase{1, -3.141L, 34},
                                           HeadingCase{1, 3.141L, 80}, HeadingCase{1, -2.869L, 35},
                                           HeadingCase{1, -1.5L, 46}));

TEST_F(Musicians, AnAgentAtRestPlaysTheMiddleOfEitherKeyboard)
{
    w->agents[0].dx = 0;
    w->agents[0].dy = 0;
    w->singlePlayer = true;
    tick();
    EXPECT_EQ(w->player1Note, 57);
    // The same rest position on seven keys selects the middle key, 3, and so note 55. The note
    // differs from 57, so it is struck again with its program.
    w->keyboardIndex = 0;
    tick();
    EXPECT_EQ(w->player1Note, 55);
    EXPECT_EQ(out.messages, (std::vector<Message>{programChange(10), noteOn(57), programChange(10), noteOn(55)}));
}

TEST_F(Musicians, AnUnchangedKeySendsNothingAndWritesNoMemoLine)
{
    aim(0, 0.5L);
    aim(1, -0.5L);
    tick();
    // Two players with a program and a note each.
    ASSERT_EQ(out.messages.size(), 4u);
    ASSERT_EQ(memo.size(), 2u);
    // Small turns within the same key of the 47-key keyboard: key 350 stays 350.
    for (long double turn : {0.501L, 0.5055L, 0.5099L}) {
        aim(0, turn);
        tick();
    }
    EXPECT_EQ(out.messages.size(), 4u);
    EXPECT_EQ(memo.size(), 2u);
}

TEST_F(Musicians, BothNotesChangingGoOutPlayerOneFirstEachWithItsProgram)
{
    w->player1Program = 9;
    w->player2Program = 121;
    aim(0, 0);
    aim(1, 3.141L);
    tick();
    EXPECT_EQ(out.messages,
              (std::vector<Message>{programChange(9), noteOn(57), programChange(121), noteOn(80)}));
    ASSERT_EQ(memo.size(), 2u);
    EXPECT_EQ(memo[0].tag, 0);
    EXPECT_EQ(memo[0].note, 57);
    EXPECT_EQ(memo[1].tag, 1);
    EXPECT_EQ(memo[1].note, 80);
    // The heading has been through cosine, sine and back, so it is compared with a tolerance.
    EXPECT_NEAR(double(memo[1].heading), 3.141, 1e-12);
}

// Player 1 holds heading 0 throughout, so after the first tick every message would be player 2's.
// The test separates the note player 2 has now from the one it last struck: the first moves on
// while silenced, the second stays at 57.
TEST_F(Musicians, ASinglePlayerSilencesPlayerTwoUntilItsNoteDiffersFromTheLastItPlayed)
{
    aim(0, 0);
    aim(1, 0);
    tick(); // both strike 57
    out.messages.clear();

    w->singlePlayer = true;
    aim(1, 1);
    tick();
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(w->player2Note, 64) << "player 2's note is still computed";
    aim(1, 0);
    tick();
    w->singlePlayer = false;
    tick();
    EXPECT_TRUE(out.messages.empty()) << "57 is what player 2 last played";

    w->singlePlayer = true;
    aim(1, 1);
    tick();
    w->singlePlayer = false;
    EXPECT_TRUE(out.messages.empty());
    // The note is now 64 against a last struck 57, so this tick strikes it. Clearing the flag sent
    // nothing by itself.
    tick();
    EXPECT_EQ(out.messages, (std::vector<Message>{programChange(4), noteOn(64)}));
}

TEST_F(Musicians, ANewProgramGoesOutOnlyWithThePlayersNextNote)
{
    aim(0, 0);
    w->singlePlayer = true;
    tick();
    // A new program alone does not count as a change; the tick compares notes, so the program
    // waits for the next strike.
    w->player1Program = 121;
    tick();
    EXPECT_EQ(out.messages.size(), 2u) << "the same note again: nothing";
    aim(0, 1);
    tick();
    EXPECT_EQ(out.messages, (std::vector<Message>{programChange(10), noteOn(57), programChange(121), noteOn(64)}));
}

TEST_F(Musicians, AnUnknownKeyboardKeepsTheNotes)
{
    aim(0, 0);
    aim(1, 0);
    tick();
    out.messages.clear();
    // An index without a keyboard leaves no key to compute, so both notes stay at 57 although the
    // headings have turned.
    w->keyboardIndex = -1;
    aim(0, 2);
    aim(1, -2);
    tick();
    EXPECT_EQ(w->player1Note, 57);
    EXPECT_EQ(w->player2Note, 57);
    EXPECT_TRUE(out.messages.empty());
}

TEST(Music, OpeningSelectsPlayerOnesProgramAndClosingClosesOnce)
{
    auto w = makeWorld();
    RecordingMidiOutput out;
    w->player1Program = 121;
    openMusic(*w, &out);
    EXPECT_EQ(out.messages, (std::vector<Message>{{0xC0, 121, 100, 0}}));
    closeMusic(*w);
    // The second call must find nothing left to close, hence a close count of 1.
    closeMusic(*w);
    EXPECT_EQ(out.closeCount, 1);
    soundTick(*w, {}); // a tick after the close sends nothing and does not crash
    EXPECT_EQ(out.messages.size(), 1u);
}

} // namespace

// The film's performance keeps its own last notes and must strike what the live one
// strikes from the same start, sending nothing and leaving the live one's notes alone.
TEST_F(Musicians, TheFilmsTickStrikesWhatTheLiveTickStrikesAndSendsNothing)
{
    struct Step {
        long double heading1, heading2;
        bool single;
        int keyboard;
    };
    // The steps cover a first strike, a change by one player, player 2 moving while silenced, its
    // return to sound, and a change of keyboard. State carries over from step to step, so their
    // order matters.
    const Step steps[] = {{0, 0, false, 1}, {0, 1, false, 1}, {1, 1, true, 1},  {1, 0, true, 1},
                          {1, 0, false, 1}, {2, -2, false, 0}, {2.1L, -2, false, 0}, {3, 3, false, 1}};
    using Strike = std::array<int, 3>;
    std::vector<Strike> live, film;
    // Holds the film's own last notes, so it must live across all steps; a new one in each step
    // would make the film strike every time.
    NotesHeard heard;
    for (const Step& s : steps) {
        aim(0, s.heading1);
        aim(1, s.heading2);
        w->singlePlayer = s.single;
        w->keyboardIndex = s.keyboard;
        // Taken before the film's tick and compared before the live one, which does change the
        // last notes and send messages.
        const std::size_t sent = out.messages.size();
        const int last1 = w->player1LastNote, last2 = w->player2LastNote;
        filmSoundTick(*w, heard, [&](int player, int program, int note) { film.push_back({player, program, note}); });
        EXPECT_EQ(out.messages.size(), sent);
        EXPECT_EQ(w->player1LastNote, last1);
        EXPECT_EQ(w->player2LastNote, last2);
        soundTick(*w, {}, [&](int player, int program, int note) { live.push_back({player, program, note}); });
    }
    // Keeps two empty or very short lists from passing as equal.
    EXPECT_GE(live.size(), 6u);
    EXPECT_EQ(film, live);
}
