#include "media/film_sound.h"
#include "platform/midi_output.h"
#include "soundfonts.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialogs remember their last folder in the user's settings; the tests'
    // folders must not turn up in the user's own dialogs.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Windows under test record their MIDI instead of playing it.
    openMidiOutput = [](int) { return std::make_unique<RecordingMidiOutput>(); };
    filmSoundfont = testSoundfont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
