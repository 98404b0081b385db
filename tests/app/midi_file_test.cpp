/*
 * Checks the MIDI files of MidiRecording and of headless runs by having other programs read them.
 * A Python script using mido turns a file into lines of text, midicsv gives a second reading, and
 * fluidsynth renders one file to a WAV whose peak shows that it sounds. The first test strikes
 * chosen notes by hand and compares the full text. The second logs the notes of a run as they are
 * struck and matches them with the notes read back. The last two cover paths that cannot be
 * written and a file size limit reached during the run.
 */
#include "app/command_line.h"
#include "app/headless.h"
#include "app/headless_run.h"
#include "media/decode.h"
#include "music/midi_file.h"
#include "ui/unit1.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// What a program prints to stdout for `args`; empty when it could not run or failed.
QString output(const QString& program, const QStringList& args)
{
    // A failure is recorded without ending the test, so the caller goes on with an empty string.
    // Waiting ends after 60 seconds, and it also fails at once for a program that could not be
    // started.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// The file as Python's mido reads it, one line a message (see read_midi.py).
QString readByMido(const QString& path)
{
    // The macro is a string literal that the compiler joins with the rest of the path. The
    // interpreter is named by its full path, while midicsv and fluidsynth are looked up on the
    // search path.
    return output("/usr/bin/python3", {FLOCKWORK_TESTS_DIR "/music/read_midi.py", path});
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// The loudest sample of a 16-bit PCM WAV file, from 0 to 32768; -1 when it is none.
int peakOfWav(const QByteArray& wav)
{
    if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return -1;
    // Chunks begin after the 12 bytes of "RIFF", size and "WAVE". Each has a 4-byte name and a
    // 4-byte length, so at least 8 bytes must be left to read one.
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const auto* size = reinterpret_cast<const unsigned char*>(wav.constData() + at + 4);
        // The length is stored lowest byte first: 80 BB 00 00 in hex is 128 + 187 * 256 = 48000.
        // The top byte is widened before the shift, as an int would overflow from 128 on.
        const qsizetype length = size[0] | size[1] << 8 | size[2] << 16 | qsizetype(size[3]) << 24;
        if (id == "data") {
            int peak = 0;
            const auto* samples = reinterpret_cast<const std::int16_t*>(wav.constData() + at + 8);
            // Reads no further than the file goes, even if the chunk claims more. Samples are
            // widened to int before abs, so -32768 counts as 32768.
            for (qsizetype i = 0; i < std::min(length, wav.size() - at - 8) / 2; ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
            return peak;
        }
        // A chunk of odd length is followed by one padding byte: length 5 moves on by 8 + 5 + 1 =
        // 14.
        at += 8 + length + (length & 1);
    }
    return -1;
}

} // namespace

TEST(MidiFile, RealReadersReadTheNotesAsStruck)
{
    // The arguments are the time in milliseconds, the player, the program and the key. A note
    // lasts two seconds unless its key is struck again sooner, so key 62, struck at 500, ends at
    // 2500.
    MidiRecording notes;
    notes.strike(0, 1, 10, 60);
    notes.strike(0, 2, 4, 64);
    notes.strike(500, 1, 9, 62);
    // Key 60 again while player 1's still sounds: on the shared channel that ends it.
    notes.strike(1000, 2, 4, 60);
    // Player 2 strikes this key in the same millisecond, so player 1's note begins and ends at
    // 5000, with its note-on still written before its note-off.
    notes.strike(5000, 1, 121, 70);
    // The other player on the same key in the same millisecond.
    notes.strike(5000, 2, 4, 70);
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.mid");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(notes.fileBytes()));
    }
    // With 1000 ticks to a quarter note and a tempo of 1000000 microseconds for one, a tick is a
    // millisecond. The length of 7.000 seconds comes from the last note, struck at 5000.
    EXPECT_EQ(readByMido(path).toStdString(), "type 1 tracks 2 division 1000 seconds 7.000\n"
                                              "track Player 1\n"
                                              "0 tempo 1000000\n"
                                              "0 program 0 10\n"
                                              "0 on 0 60 100\n"
                                              "500 program 0 9\n"
                                              "500 on 0 62 100\n"
                                              "1000 off 0 60\n"
                                              "2500 off 0 62\n"
                                              "5000 program 0 121\n"
                                              "5000 on 0 70 100\n"
                                              "5000 off 0 70\n"
                                              "track Player 2\n"
                                              "0 program 0 4\n"
                                              "0 on 0 64 100\n"
                                              "1000 program 0 4\n"
                                              "1000 on 0 60 100\n"
                                              "2000 off 0 64\n"
                                              "3000 off 0 60\n"
                                              "5000 program 0 4\n"
                                              "5000 on 0 70 100\n"
                                              "7000 off 0 70\n");
    const QString csv = output("midicsv", {path});
    EXPECT_TRUE(csv.contains("0, 0, Header, 1, 2, 1000")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("1, 0, Title_t, \"Player 1\"")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("2, 0, Title_t, \"Player 2\"")) << csv.toStdString();
    // Six strikes give six of each, also for the two notes cut short: these end once, not again
    // when their two seconds are over.
    EXPECT_EQ(csv.count("Note_on_c"), 6);
    EXPECT_EQ(csv.count("Note_off_c"), 6);
    EXPECT_TRUE(csv.contains("2, 7000, End_track")) << csv.toStdString();

    // No notes is a file too, that the readers take.
    const QString empty = dir.filePath("empty.mid");
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(MidiRecording().fileBytes()));
    }
    EXPECT_EQ(readByMido(empty).toStdString(),
              "type 1 tracks 2 division 1000 seconds 0.000\ntrack Player 1\n0 tempo 1000000\ntrack Player 2\n");
}

TEST(MidiFile, AHeadlessRunWritesTheFilmsNotesOnItsClock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("film.mid");
    // A frame lasts exactly 20 ms, so the division below loses nothing: a note struck after step
    // 75 is at 1500 ms.
    const int fps = 50;
    struct Note {
        long long ms;
        int program, note;
    };
    std::map<int, std::vector<Note>> struck;
    const HeadlessRun r({"--seed", "4", "--rule", "3", "--population", "40", "--field", "200x150", "--music",
                 "--notes-per-second", "7", "--fps", std::to_string(fps), "--steps", "1500", "--midi",
                 path.toStdString()},
                [&](TForm1& form) {
                    form.onNoteStruck = [&struck, &world = form.world](int player, int program, int note) {
                        struck[player].push_back({world.iteration * 1000LL / fps, program, note});
                    };
                });
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_GE(struck[1].size() + struck[2].size(), 10u) << "a scene that plays";

    std::istringstream mido(readByMido(path).toStdString());
    std::string line;
    std::getline(mido, line);
    // Compares the first 35 characters and leaves out the length in seconds, which depends on when
    // the last note falls.
    EXPECT_EQ(line.substr(0, 35), "type 1 tracks 2 division 1000 secon");
    std::map<int, std::vector<Note>> read;
    // Each note-on and where its note ends, by track.
    std::map<int, std::vector<std::pair<long long, long long>>> spans;
    std::map<int, std::map<int, long long>> sounding;
    int player = 0;
    // -1 means that no program change is waiting for its note. A note uses up the change and sets
    // this back, so each note needs a program change of its own.
    int program = -1;
    while (std::getline(mido, line)) {
        std::istringstream words(line);
        std::string first, kind;
        words >> first;
        if (first == "track") {
            ++player;
            EXPECT_EQ(line, "track Player " + std::to_string(player));
            continue;
        }
        const long long t = std::stoll(first);
        // A line that is none of the three kinds below, such as the tempo, is passed over.
        int channel = -1, value = -1;
        words >> kind >> channel >> value;
        if (kind == "program") {
            EXPECT_EQ(channel, 0);
            program = value;
        } else if (kind == "on") {
            ASSERT_NE(program, -1) << "a program change before the note";
            read[player].push_back({t, program, value});
            program = -1;
            sounding[player][value] = t;
        } else if (kind == "off") {
            // An end must belong to a key that sounds in the same track. The key is then erased,
            // so a second end without a new strike fails here.
            ASSERT_TRUE(sounding[player].count(value)) << line;
            spans[player].push_back({sounding[player][value], t});
            sounding[player].erase(value);
        }
    }
    for (int p : {1, 2}) {
        // Both lists must have the same length before they are compared by index.
        ASSERT_EQ(read[p].size(), struck[p].size()) << "player " << p;
        for (std::size_t i = 0; i < read[p].size(); ++i) {
            EXPECT_EQ(read[p][i].ms, struck[p][i].ms) << "player " << p << " note " << i;
            EXPECT_EQ(read[p][i].program, struck[p][i].program);
            EXPECT_EQ(read[p][i].note, struck[p][i].note);
        }
        EXPECT_TRUE(sounding[p].empty()) << "every note ends";
        // Two seconds, or less where a key struck again ended it first.
        int full = 0;
        // Spans of exactly 2000 ms are counted, and at least one is required, so a file that cut
        // all its notes short would fail although each is within the limit.
        for (const auto& [on, off] : spans[p]) {
            EXPECT_LE(off - on, 2000);
            full += off - on == 2000;
        }
        EXPECT_GT(full, 0);
    }

    const QString wav = dir.filePath("film.wav");
    // Renders the file to a WAV without MIDI input or a command shell. The printed text is not
    // needed; if no WAV appears, its contents are empty and the peak is -1, which fails the check
    // below.
    output("fluidsynth", {"-n", "-i", "-q", "-F", wav, "-r", "48000", "/usr/share/sounds/sf2/default-GM.sf2", path});
    EXPECT_GT(peakOfWav(contents(wav)), 1000) << "the notes sound";
}

// Like every other output of a headless run, a MIDI file that cannot be written is told
// before the first step, not after a run of hours.
TEST(MidiFile, AFileThatCannotBeWrittenIsToldBeforeTheRun)
{
    QTemporaryDir dir;
    const std::string agents = dir.filePath("end.txt").toStdString();
    // The folder "no" does not exist. The agent file could be written and serves as the witness: a
    // run that got to its end would have filled it.
    const HeadlessRun r({"--music", "--steps", "30", "--field", "64x48", "--midi", dir.filePath("no/such.mid").toStdString(),
                 "--save-agents", agents});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("Cannot record music"), std::string::npos) << r.errors;
    EXPECT_TRUE(contents(QString::fromStdString(agents)).isEmpty()) << "no step ran";
}

TEST(MidiFile, ADiskThatFillsLeavesAFileThatStillReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.mid");
    // Declared outside the block, so the results outlive the limit and the checks, with the
    // reading by mido, come after it.
    int status = -1;
    std::string errors;
    {
        // Room for the file without notes, written at the start, and not for the notes.
        FileSizeLimit limit(200);
        ASSERT_TRUE(limit.set());
        const HeadlessRun r({"--seed", "4", "--rule", "3", "--population", "40", "--field", "64x48", "--music",
                         "--notes-per-second", "7", "--steps", "1500", "--midi", path.toStdString()});
        status = r.status;
        errors = r.errors;
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("Cannot record music"), std::string::npos) << errors;
    // Takes the first two lines. A length of 0.000 seconds shows that the file without notes is
    // still in place and that no part of the longer one took over.
    EXPECT_EQ(readByMido(path).section('\n', 0, 1).toStdString(),
              "type 1 tracks 2 division 1000 seconds 0.000\ntrack Player 1");
}
