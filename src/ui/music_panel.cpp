/*
 * Ties the music controls to the world and passes struck notes on. The click handlers copy
 * selections into world or set the sound timer, and each tick of that timer hands world to
 * soundTick, whose callbacks feed the probe memo, the recording and the note listener. A second
 * timer varies pace and music at random by moving the radio groups.
 */
#include "ui/unit1.h"

#include "music/performer.h"

namespace {

/// General MIDI programs (from 0) of the instrument groups' items.
constexpr int instrumentPrograms[] = {10, 9, 4, 121};

} // namespace

void TForm1::startMusic()
{
    RadioGroupSound->onClick = [this] { RadioGroupSoundClick(); };
    RadioGroupVoices->onClick = [this] { RadioGroupVoicesClick(); };
    RadioGroupKeyboard->onClick = [this] { RadioGroupKeyboardClick(); };
    RadioGroupInstrument1->onClick = [this] { RadioGroupInstrument1Click(); };
    RadioGroupInstrument2->onClick = [this] { RadioGroupInstrument2Click(); };
    RadioGroupBeatsPerSecond->onClick = [this] { RadioGroupBeatsPerSecondClick(); };
    TimerSound.onTimer = [this] { TimerSoundTimer(); };
    TimerBeatsPerSecond.onTimer = [this] { TimerBeatsPerSecondTimer(); };

    midiOutput = openMidiOutput(world.midiDeviceId);
    // openMusic gets a bare pointer while midiOutput keeps ownership, so the output must outlive
    // its use there.
    openMusic(world, midiOutput.get());
}

// Item 0 alone means off; the flag and the timer are switched together.
void TForm1::RadioGroupSoundClick()
{
    if (RadioGroupSound->itemIndex() == 0) {
        world.musicEnabled = false;
        TimerSound.setEnabled(false);
    } else {
        TimerSound.setEnabled(true);
        world.musicEnabled = true;
    }
}

void TForm1::RadioGroupVoicesClick() { world.singlePlayer = RadioGroupVoices->itemIndex() == 0; }

void TForm1::RadioGroupKeyboardClick() { world.keyboardIndex = RadioGroupKeyboard->itemIndex(); }

void TForm1::RadioGroupInstrument1Click()
{
    // The item indexes instrumentPrograms directly, so a new button needs an entry there.
    const int item = RadioGroupInstrument1->itemIndex();
    // No selection leaves the instrument as it is.
    if (item >= 0)
        world.player1Program = instrumentPrograms[item];
}

void TForm1::RadioGroupInstrument2Click()
{
    const int item = RadioGroupInstrument2->itemIndex();
    if (item >= 0)
        world.player2Program = instrumentPrograms[item];
}

void TForm1::RadioGroupBeatsPerSecondClick()
{
    // Item 0 is one note per second, 1000 ms; item 6 gives 1000 / 7 = 142 ms.
    const int item = RadioGroupBeatsPerSecond->itemIndex();
    // No selection would divide by zero; the pace stays.
    if (item >= 0)
        TimerSound.setInterval(1000 / (item + 1));
}

void TForm1::TimerSoundTimer()
{
    soundTick(
        world,
        [this](int tag, int note, long double heading) {
            MemoProbe->addLine(intText(tag) + "   " + intText(note) + "   " + realText(heading));
        },
        [this](int player, int program, int note) {
            // The recording and the listener are both optional, hence the two tests.
            if (musicRecording)
                musicRecording->strike(musicMs(), player, program, note);
            if (onNoteStruck)
                onNoteStruck(player, program, note);
        });
}

void TForm1::TimerBeatsPerSecondTimer()
{
    // A draw of 5 toggles the music and leaves the pace alone; any other leads to a second draw
    // for the pace.
    if (random(world, 6) == 5) {
        RadioGroupSound->setItemIndex(RadioGroupSound->itemIndex() == 0 ? 1 : 0);
        return;
    }
    RadioGroupBeatsPerSecond->setItemIndex(random(world, 5));
}
