#include "media/film_sound.h"
#include "platform/midi_output.h"
#include "soundfonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The headless run draws with Qt's offscreen platform, as the program sets it up.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    openMidiOutput = [](int) -> std::unique_ptr<MidiOutput> { return nullptr; };
    filmSoundfont = testSoundfont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
