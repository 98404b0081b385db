// The window on a desktop of two monitors whose primary one is not at the desktop's
// origin: Qt's offscreen platform with the layout of screens.json (the screens join
// in the order of their names, and the first to join is the primary one).
#include "platform/midi_output.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

TEST(TwoScreens, TheWindowCoversThePrimaryMonitorExactly)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect monitor = primary->geometry();
    ASSERT_EQ(monitor, QRect(1920, 312, 1366, 768));

    TForm1 form(monitor, 1u);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.frameGeometry(), monitor);
    EXPECT_EQ(form.windowHandle()->screen(), primary);
    EXPECT_EQ(form.PaintBox1->geometry(), QRect(QPoint(), monitor.size()));
    EXPECT_EQ(form.world.fieldWidth, 1366);
    EXPECT_EQ(form.world.fieldHeight, 768);
    EXPECT_EQ(form.world.frameBitmap.image().size(), monitor.size());
    // The panel is fitted to the primary monitor, not to the larger one beside it.
    EXPECT_TRUE(form.rect().contains(form.panelFrame()->geometry()));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" FLOCKWORK_SCREENS_CONFIG);
    QApplication app(argc, argv);
    openMidiOutput = [](int) { return std::make_unique<RecordingMidiOutput>(); };
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
