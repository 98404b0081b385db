#include "platform/midi_output.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Windows under test record their MIDI instead of playing it.
    openMidiOutput = [](int) { return std::make_unique<RecordingMidiOutput>(); };
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
