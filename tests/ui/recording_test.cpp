#include "files/agent_data.h"
#include "media/decode.h"
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/// A window whose dialogs answer with `videoPath` and keep the errors shown.
struct Recording : ::testing::Test {
    Recording()
    {
        form.dialogs.saveFile = [this](const QString& title, const QString& ext, const QString& filter) {
            asked = {title, ext, filter};
            return std::optional(videoPath);
        };
        form.dialogs.showError = [this](const QString& message) { errors << message; };
    }

    /// Steps `n` times, keeping the frame after each.
    void stepAndKeep(int n)
    {
        for (int i = 0; i < n; ++i) {
            form.ButtonStep->click();
            frames.push_back(form.world.frameBitmap.image().copy());
        }
    }

    /// The display shows the badge: red in its corner, and the frame has none there.
    bool badgeShown()
    {
        const QImage shown = form.PaintBox1->grab().toImage();
        const QRect r = form.PaintBox1->badgeRect();
        const QColor dot = shown.pixelColor(r.left() + 16, r.center().y() + 1);
        return dot.red() > 200 && dot.green() < 60;
    }

    QTemporaryDir dir;
    QString videoPath = dir.filePath("run.mkv");
    QStringList asked, errors;
    std::vector<QImage> frames;
    TForm1 form{QSize(320, 240), 9u};
};

} // namespace

TEST_F(Recording, EveryPresentedFrameBecomesOneVideoFrame)
{
    form.TrackBarPopulation->setPosition(40);
    EXPECT_EQ(form.RecordVideo1->text(), "Record Video...");
    form.RecordVideo1->trigger();
    EXPECT_EQ(asked, (QStringList{"Record Video", ".mp4", "MP4 video|*.mp4|WebM video|*.webm|Matroska video|*.mkv"}));
    EXPECT_EQ(form.RecordVideo1->text(), "Stop Recording");
    stepAndKeep(3);
    EXPECT_TRUE(badgeShown());
    // What a reset, a rule change and a coarser render interval bring is recorded as it comes.
    form.ButtonReset->click();
    frames.push_back(form.world.frameBitmap.image().copy());
    form.RadioGroupRules->setItemIndex(17);
    stepAndKeep(2);
    form.RadioGroupRenderInterval->setItemIndex(1);
    for (int i = 0; i < 10; ++i) {
        form.ButtonStep->click();
        if (form.world.iteration % 10 == 0)
            frames.push_back(form.world.frameBitmap.image().copy());
    }
    form.RecordVideo1->trigger();
    EXPECT_EQ(form.RecordVideo1->text(), "Record Video...");
    EXPECT_FALSE(badgeShown());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const Decoded video = decode(videoPath);
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_EQ(video.framesPerSecond, 60);
    ASSERT_EQ(video.pictures.size(), frames.size()) << "3 + the reset + 2 + the one presented step of ten";
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(video.pictures[i], frames[i].convertToFormat(QImage::Format_RGB32)) << "frame " << i;
}

TEST_F(Recording, ClosingTheWindowEndsTheFileSoThatItPlays)
{
    form.videoFramesPerSecond = 25;
    videoPath = dir.filePath("run.mp4");
    form.RecordVideo1->trigger();
    stepAndKeep(7);
    form.close();
    const Decoded video = decode(videoPath);
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.seconds.size(), 7u);
    EXPECT_EQ(video.framesPerSecond, 25);
}

TEST_F(Recording, AnErrorIsShownAndTheFlockGoesOn)
{
    // A name no video takes is the one thing told, even where a film would have no sound.
    const std::string soundfont = filmSoundfont;
    filmSoundfont = dir.filePath("none.sf2").toStdString();
    videoPath = dir.filePath("run.avi");
    form.RecordVideo1->trigger();
    filmSoundfont = soundfont;
    EXPECT_EQ(errors, QStringList{"Cannot record video \"" + videoPath + "\". Videos are written as .mp4, .webm or .mkv."})
        << errors.join('\n').toStdString();
    errors.clear();

    videoPath = dir.filePath("no/such/folder/run.mp4");
    form.RecordVideo1->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Cannot record video \"" + videoPath + "\".")) << errors[0].toStdString();
    EXPECT_EQ(form.RecordVideo1->text(), "Record Video...");
    form.ButtonStep->click();
    EXPECT_EQ(form.world.iteration, 1);

    // The disk fills up while it records: the error shows once, what was written plays.
    errors.clear();
    videoPath = dir.filePath("full.mkv");
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.set());
        form.RecordVideo1->trigger();
        for (int i = 0; i < 200 && errors.isEmpty(); ++i)
            form.ButtonStep->click();
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Cannot record video \"" + videoPath + "\".")) << errors[0].toStdString();
    EXPECT_EQ(form.RecordVideo1->text(), "Record Video...");
    const int before = form.world.iteration;
    form.ButtonStep->click();
    EXPECT_EQ(form.world.iteration, before + 1);
    const Decoded video = decode(videoPath);
    EXPECT_FALSE(video.seconds.empty()) << video.error;
}

// Neither a pipe (whose opening would wait for a reader, the window frozen) nor a
// recording without a frame (a file that does not play) passes for a video.
TEST_F(Recording, WhatCannotPlayIsToldAndLeavesNoFile)
{
    const std::string fifo = QFile::encodeName(dir.filePath("pipe.mkv")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Lets a recording that waits on the pipe go after a while, so that the test fails instead of hanging.
    std::atomic<bool> done = false;
    int reader = -1;
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done)
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    });
    videoPath = QString::fromStdString(fifo);
    form.RecordVideo1->trigger();
    done = true;
    watchdog.join();
    EXPECT_EQ(reader, -1) << "the recording waited on the pipe";
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Cannot record video \"" + videoPath + "\". Not a regular file.");
    EXPECT_EQ(form.RecordVideo1->text(), "Record Video...");
    if (reader >= 0)
        ::close(reader);

    // Started and stopped with the flock standing still.
    errors.clear();
    videoPath = dir.filePath("still.mp4");
    form.RecordVideo1->trigger();
    EXPECT_EQ(form.RecordVideo1->text(), "Stop Recording");
    form.RecordVideo1->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith("no frame was recorded.")) << errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(videoPath));
}

// While stopped, a change the display is given outside a step is a frame of its own; the
// same picture given again is none.
TEST_F(Recording, ChangesShownWhileStoppedAreFramesOnce)
{
    form.TrackBarPopulation->setPosition(40);
    const QString agents = dir.filePath("agents.txt");
    QString reason;
    ASSERT_TRUE(saveAgentData(form.world, agents, reason)) << reason.toStdString();
    const auto keep = [&] { frames.push_back(form.world.frameBitmap.image().copy()); };
    form.ClearScreen1->trigger();
    form.RecordVideo1->trigger();
    // Back from the dialog, the window redraws the picture it showed before the recording.
    form.FormActivate();
    form.Reset1->trigger();
    keep();
    form.RadioGroupTrail->setItemIndex(1);
    stepAndKeep(2);
    // The trails go; then the switch and a return to the window redraw what is already without them.
    form.ClearScreen1->trigger();
    keep();
    form.RadioGroupTrail->setItemIndex(0);
    form.FormActivate();
    // The file's agents, redrawn after the step that opening takes, which is not presented here.
    form.RadioGroupRenderInterval->setItemIndex(1);
    form.dialogs.openFile = [&](const QString&, const QString&, const QString&) { return std::optional(agents); };
    form.ButtonOpenPopulationClick();
    keep();
    form.RecordVideo1->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const Decoded video = decode(videoPath);
    ASSERT_EQ(video.error, "");
    ASSERT_EQ(video.pictures.size(), frames.size()) << "the reset, 2 steps, the clear, the opened file";
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(video.pictures[i], frames[i].convertToFormat(QImage::Format_RGB32)) << "frame " << i;
}

TEST_F(Recording, InARunAResetShowsInTheNextStepsFrameOnly)
{
    form.RecordVideo1->trigger();
    int before = 0;
    QTimer::singleShot(150, &form, [&] {
        before = form.world.iteration;
        form.ButtonReset->click();
    });
    QTimer::singleShot(300, &form, [&] { form.ButtonStop->click(); });
    form.ButtonRun->click();
    ASSERT_GT(before, 0);
    ASSERT_GT(form.world.iteration, 0);
    EXPECT_EQ(form.videoEncoder.frameCount(), before + form.world.iteration);
}

// A program that is closing (Ctrl+Q, a stop signal at logout) waits on no one.
TEST_F(Recording, ClosingTellsWhatABoxWouldShowAndWaitsOnNone)
{
    QStringList told;
    form.dialogs.tellError = [&](const QString& message) { told << message; };
    videoPath = dir.filePath("empty.webm");
    form.RecordVideo1->trigger();
    form.close();
    EXPECT_TRUE(form.isHidden());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], "Cannot record video \"" + videoPath + "\". Nothing was written: no frame was recorded.");
    EXPECT_FALSE(QFile::exists(videoPath));
    // Nor does a file dialog ask anything any more.
    asked.clear();
    form.ButtonSavePopulationClick();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(Recording, AnErrorBoxOpenInARunIsCancelledByTheClose)
{
    form.dialogs.showError = standardDialogs(&form).showError;
    form.show();
    bool boxSeen = false, timedOut = false;
    // As Ctrl+Q or a stop signal would, once the box is up.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &form, [&] {
        if (QApplication::activeModalWidget() && !std::exchange(boxSeen, true))
            form.Exit2Click();
    });
    closer.start(20);
    // Should the box keep the run, the test fails instead of hanging.
    QTimer::singleShot(10000, &form, [&] {
        timedOut = true;
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
        form.ButtonStop->click();
    });
    {
        FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.set());
        form.RecordVideo1->trigger();
        form.ButtonRun->click();
    }
    EXPECT_TRUE(boxSeen) << "the recording failed in the run";
    EXPECT_FALSE(timedOut) << "the run waited on the box";
    EXPECT_TRUE(form.isHidden());
}

TEST_F(Recording, TheFilmHearsTheMusicOnItsOwnClock)
{
    form.RadioGroupSound->setItemIndex(1);
    const std::size_t sentLive = dynamic_cast<RecordingMidiOutput&>(*form.midiOutput).messages.size();
    form.RecordVideo1->trigger();
    // No message is handled: the live tick never runs, while the film's runs on its frames.
    stepAndKeep(30);
    form.RecordVideo1->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(dynamic_cast<RecordingMidiOutput&>(*form.midiOutput).messages.size(), sentLive)
        << "the film's notes stay out of the live output";

    const DecodedSound sound = decodeSound(videoPath);
    ASSERT_EQ(sound.error, "");
    EXPECT_EQ(sound.codec, "flac");
    EXPECT_EQ(sound.sampleRate, 48000);
    ASSERT_EQ(sound.left.size(), 30u * 800) << "as long as the video, to the sample";
    // The first tick is due at 200 ms, the end of the twelfth frame, and strikes both players.
    const auto loudest = [&](std::size_t from, std::size_t to) {
        float peak = 0;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max({peak, std::abs(sound.left[i]), std::abs(sound.right[i])});
        return peak;
    };
    EXPECT_EQ(loudest(0, 12 * 800), 0.0f);
    EXPECT_GT(loudest(12 * 800, 13 * 800), 0.01f);
}
