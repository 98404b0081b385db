/*
 * Checks how agents' headings become notes in the real form, and that the music controls, the memo
 * and the recorded file agree with what is sent. A recording output keeps the messages, so most
 * tests set headings, call the timer's handler themselves and compare the list. Right gives 57,
 * straight up 45, straight down 69. The last struck notes outlive a tick, so a test that needs a
 * new note must first turn an agent. The closing test lets real timers drive the ticks instead.
 */
#include "ui/window_scene.h"

#include <QAction>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Message = std::array<std::uint8_t, 4>;

Message programChange(int program) { return {0xC0, std::uint8_t(program), 100, 0}; }
Message noteOn(int note) { return {0x90, std::uint8_t(note), 100, 0}; }

// Throws std::bad_cast if the form holds another kind of output. The reference points into the
// form, so the form must outlive it.
RecordingMidiOutput& recording(TForm1& form) { return dynamic_cast<RecordingMidiOutput&>(*form.midiOutput); }

void choose(RadioGroup* group, int item) { group->button(item)->click(); }

QByteArray fileContents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList memoLines(TForm1& form) { return form.MemoProbe->toPlainText().split('\n'); }

/// Four agents moving right; agent 3 heads straight up.
struct Music : ::testing::Test {
    // Runs after s is built, so the form has already sent its first program change before agent 3
    // gets its new heading.
    Music()
    {
        s.w.agents[3].dx = 0;
        s.w.agents[3].dy = -1;
    }
    WindowScene s{{{100, 100}, {300, 300}, {500, 500}, {700, 100}}};
    RecordingMidiOutput& out = recording(s.form);
};

TEST_F(Music, ConstructionSelectsPlayerOnesProgramAndLeavesTheSoundTimersOff)
{
    EXPECT_EQ(out.messages, (std::vector<Message>{programChange(10)}));
    EXPECT_EQ(s.form.RadioGroupInstrument1->itemIndex(), 1) << "\"Glock\" shows while the Music Box plays";
    EXPECT_FALSE(s.form.TimerSound.enabled());
    EXPECT_EQ(s.form.TimerSound.interval(), 200);
    EXPECT_FALSE(s.form.TimerBeatsPerSecond.enabled());
    EXPECT_EQ(s.form.TimerBeatsPerSecond.interval(), 17000);
    EXPECT_FALSE(s.w.musicEnabled);
}

TEST_F(Music, TheMusicGroupStartsAndStopsTheTickWithoutSendingAnything)
{
    choose(s.form.RadioGroupSound, 1);
    EXPECT_TRUE(s.form.TimerSound.enabled());
    EXPECT_TRUE(s.w.musicEnabled);
    choose(s.form.RadioGroupSound, 0);
    EXPECT_FALSE(s.form.TimerSound.enabled());
    EXPECT_FALSE(s.w.musicEnabled);
    EXPECT_EQ(out.messages.size(), 1u);
}

TEST_F(Music, PlayersAndKeysGroupsSetTheirSettings)
{
    choose(s.form.RadioGroupVoices, 0);
    EXPECT_TRUE(s.w.singlePlayer);
    choose(s.form.RadioGroupVoices, 1);
    EXPECT_FALSE(s.w.singlePlayer);
    choose(s.form.RadioGroupKeyboard, 0);
    EXPECT_EQ(s.w.keyboardIndex, 0);
    choose(s.form.RadioGroupKeyboard, 1);
    EXPECT_EQ(s.w.keyboardIndex, 1);
}

TEST_F(Music, NotesPerSecondSetTheTickInterval)
{
    // Item n asks for n + 1 notes per second, and the interval is 1000 / (n + 1) rounded down:
    // item 2 gives 1000 / 3 = 333, item 6 gives 1000 / 7 = 142.
    const std::pair<int, int> cases[] = {{0, 1000}, {1, 500}, {2, 333}, {4, 200}, {5, 166}, {6, 142}};
    for (auto [item, interval] : cases) {
        choose(s.form.RadioGroupBeatsPerSecond, item);
        EXPECT_EQ(s.form.TimerSound.interval(), interval) << "item " << item;
    }
}

TEST_F(Music, PickedMusiciansAreStruckAndListedInTheMemo)
{
    s.form.PaintBox1MouseDown(9, 700, 100); // shift-click: agent 3 becomes player 1, agent 0 player 2
    // Agent 0 becomes the second player although it lies farthest from the click, 600 away against
    // about 447 for agents 1 and 2, so nearness does not decide it.
    ASSERT_EQ(s.w.playerAgent1, 3);
    ASSERT_EQ(s.w.playerAgent2, 0);
    s.form.TimerSoundTimer();
    // A struck note adds a line with tag, note and heading in radians. Straight up is -pi/2, whose
    // fifteenth digit rounds to a zero that is dropped.
    EXPECT_EQ(memoLines(s.form), (QStringList{"Tag Note Direction", "3   45   -1.5707963267949", "0   57   0"}));
    EXPECT_EQ(out.messages,
              (std::vector<Message>{programChange(10), programChange(10), noteOn(45), programChange(4), noteOn(57)}));
}

TEST_F(Music, TheMemosHeadingTakesTheUsersDecimalSeparator)
{
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    s.form.PaintBox1MouseDown(9, 700, 100);
    s.form.TimerSoundTimer();
    EXPECT_EQ(memoLines(s.form).value(1), "3   45   -1,5707963267949");
}

TEST_F(Music, AnInstrumentClickSendsNothingAndPrecedesThePlayersNextNote)
{
    Agent& player2 = s.w.agents[15]; // beyond the population: read all the same
    player2.dx = 1;
    player2.dy = 0;
    s.form.TimerSoundTimer();
    out.messages.clear();
    choose(s.form.RadioGroupInstrument1, 3);
    choose(s.form.RadioGroupInstrument2, 1);
    EXPECT_TRUE(out.messages.empty());
    s.w.agents[0].dy = 1; // turns down by 45 degrees: 63
    player2.dx = 0;
    player2.dy = 1; // straight down: 69
    s.form.TimerSoundTimer();
    // A new program waits for that player's next strike and goes directly before its note, so the
    // messages come in pairs.
    EXPECT_EQ(out.messages,
              (std::vector<Message>{programChange(121), noteOn(63), programChange(9), noteOn(69)}));
}

TEST_F(Music, LastNotesSurviveMusicOffAndOnKeysAndAReset)
{
    s.form.TimerSoundTimer();
    // A later tick with the same headings must strike nothing, so both counts taken here still
    // have to hold at the end.
    const std::size_t struck = out.messages.size();
    const int lines = s.form.MemoProbe->lineCount();
    choose(s.form.RadioGroupSound, 1);
    choose(s.form.RadioGroupSound, 0);
    choose(s.form.RadioGroupKeyboard, 0);
    choose(s.form.RadioGroupKeyboard, 1);
    s.form.ButtonReset->click();
    // Reset scattered the agents' headings: put player 1 back on its course.
    s.w.agents[0].dx = 1;
    s.w.agents[0].dy = 0;
    s.form.TimerSoundTimer();
    EXPECT_EQ(out.messages.size(), struck);
    EXPECT_EQ(s.form.MemoProbe->lineCount(), lines);
}

TEST_F(Music, TheNotesPerSecondTickTogglesTheMusicOnAFiveElseDrawsAPace)
{
    // The same draws as the window's generator will make, from a copy of it.
    auto probe = std::make_unique<World>();
    // Returns the first seed whose first draw from 6 is 5, or is not 5, as toggle asks. The loop
    // has no upper bound and relies on such a seed existing.
    auto seedWhere = [&](bool toggle) {
        for (unsigned seed = 1;; ++seed) {
            probe->rng.seed(seed);
            if ((random(*probe, 6) == 5) == toggle)
                return seed;
        }
    };

    const unsigned toggling = seedWhere(true);
    // Seeded right before the call, so the handler's first draw is the one the probe tested.
    // Drawing advances the generator, hence the reseeding below.
    s.w.rng.seed(toggling);
    s.form.TimerBeatsPerSecondTimer();
    EXPECT_EQ(s.form.RadioGroupSound->itemIndex(), 1);
    EXPECT_TRUE(s.w.musicEnabled) << "the group's handler ran";
    EXPECT_TRUE(s.form.TimerSound.enabled());
    EXPECT_EQ(s.form.RadioGroupBeatsPerSecond->itemIndex(), 6);
    s.w.rng.seed(toggling);
    s.form.TimerBeatsPerSecondTimer();
    EXPECT_EQ(s.form.RadioGroupSound->itemIndex(), 0);
    EXPECT_FALSE(s.form.TimerSound.enabled());

    const unsigned pacing = seedWhere(false);
    // The search used up a draw, so the probe starts afresh. Its first draw is the toggle test and
    // is thrown away; the second is the pace, where item 2 would mean 333 ms.
    probe->rng.seed(pacing);
    random(*probe, 6);
    const int item = random(*probe, 5);
    s.w.rng.seed(pacing);
    s.form.TimerBeatsPerSecondTimer();
    EXPECT_EQ(s.form.RadioGroupBeatsPerSecond->itemIndex(), item);
    EXPECT_EQ(s.form.TimerSound.interval(), 1000 / (item + 1)) << "the group's handler ran";
    EXPECT_EQ(s.form.RadioGroupSound->itemIndex(), 0);
}

TEST_F(Music, RecordedMusicIsWrittenAtStopAndAtClose)
{
    QTemporaryDir dir;
    QString path = dir.filePath("live.mid");
    QStringList asked, errors;
    // path is captured by reference, so assigning to it later redirects the next recording without
    // a new dialog.
    s.form.dialogs.saveFile = [&](const QString& title, const QString& ext, const QString& filter) {
        asked = {title, ext, filter};
        return std::optional(path);
    };
    s.form.dialogs.showError = [&](const QString& message) { errors << message; };
    const QList<QAction*> menu = s.form.PopupMenu1->actions();
    ASSERT_EQ(menu.indexOf(s.form.RecordMusic1), menu.indexOf(s.form.RecordVideo1) + 1);
    EXPECT_EQ(s.form.RecordMusic1->text(), "Record Music...");
    s.form.RecordMusic1->trigger();
    EXPECT_EQ(asked, (QStringList{"Record Music", ".mid", "MIDI file|*.mid"}));
    EXPECT_EQ(s.form.RecordMusic1->text(), "Stop Music Recording");
    s.w.agents[15].dx = 1;
    s.w.agents[15].dy = 0;
    s.form.TimerSoundTimer();
    s.form.RecordMusic1->trigger();
    EXPECT_EQ(s.form.RecordMusic1->text(), "Record Music...");
    // Agents 0 and 15 both play 57: a note-on and its end each, in their tracks.
    const QByteArray stopped = fileContents(path);
    EXPECT_TRUE(stopped.startsWith("MThd")) << "a file at once, and the notes at the stop";
    EXPECT_TRUE(stopped.contains("Player 1") && stopped.contains("Player 2"));
    // 0x0A is program 10. The lengths are given because a pattern may hold a zero byte, where a
    // plain C string would end, as in the 0x80 pattern below.
    EXPECT_EQ(stopped.count(QByteArray("\xC0\x0A", 2)), 1) << "player 1's program before its note";
    EXPECT_EQ(stopped.count(QByteArray("\xC0\x04", 2)), 1);
    EXPECT_EQ(stopped.count(QByteArray("\x90\x39\x64", 3)), 2);
    EXPECT_EQ(stopped.count(QByteArray("\x80\x39\x00", 3)), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // An unwritable file is told and nothing is recorded; the flock goes on.
    path = dir.filePath("no/such.mid");
    s.form.RecordMusic1->trigger();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.value(0).startsWith("Cannot record music")) << errors.value(0).toStdString();
    EXPECT_EQ(s.form.RecordMusic1->text(), "Record Music...");
    const int before = s.w.iteration;
    s.form.ButtonStep->click();
    EXPECT_EQ(s.w.iteration, before + 1);

    // Closing the window writes what was recorded.
    path = dir.filePath("closed.mid");
    s.form.RecordMusic1->trigger();
    // Turns player 1 from 57 to 63, because an unchanged note would not be struck again and
    // nothing would be recorded.
    s.w.agents[0].dy = 1;
    s.form.TimerSoundTimer();
    s.form.close();
    // 0x3F is 63. No tick follows the strike, so the note's end can come only from closing.
    EXPECT_EQ(fileContents(path).count(QByteArray("\x80\x3F\x00", 3)), 1) << "player 1's 63, going down";
}

TEST(MusicClose, ClosingDuringARunWithMusicClosesTheOutputOnceAndSendsNothingAfter)
{
    TForm1 form(QSize(640, 480), 5u);
    RecordingMidiOutput& out = recording(form);
    form.show();
    choose(form.RadioGroupSound, 1);
    std::size_t sentAtClose = 0;
    // Fires during the run below, after about three ticks of 200 ms, and counts the messages
    // before closing.
    QTimer::singleShot(700, [&] {
        sentAtClose = out.messages.size();
        form.close();
    });
    // The click returns only when the run ends, so the closing timer has to be set beforehand or
    // nothing would end it.
    form.ButtonRun->click();
    EXPECT_TRUE(form.isHidden());
    EXPECT_EQ(out.closeCount, 1);
    EXPECT_GE(form.MemoProbe->lineCount(), 3) << "the first tick strikes both players";
    // One program change at construction, then a program and a note for each of the two players,
    // makes five.
    EXPECT_GE(sentAtClose, 5u);

    QTest::qWait(450); // the tick goes on in the hidden window
    form.close();
    EXPECT_EQ(out.closeCount, 1);
    EXPECT_EQ(out.messages.size(), sentAtClose);
}

} // namespace
