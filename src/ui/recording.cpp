#include "ui/unit1.h"

#include "platform/file_writing.h"

#include <QDir>
#include <QElapsedTimer>

#include <utility>

namespace {

/// m:ss of `frames` at `framesPerSecond`, as the recording badge shows the video's length.
QString lengthText(long long frames, int framesPerSecond)
{
    const long long seconds = frames / framesPerSecond;
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

} // namespace

void TForm1::RecordVideo1Click()
{
    if (videoEncoder.recording()) {
        stopRecording();
        return;
    }
    const std::optional<QString> path =
        dialogs.saveFile("Record Video", ".mp4", "MP4 video|*.mp4|WebM video|*.webm|Matroska video|*.mkv");
    if (!path)
        return;
    QString reason = "Videos are written as .mp4, .webm or .mkv.";
    const std::optional<VideoFormat> format = videoFormatFor(*path);
    // A name no video can take needs no soundfont loaded, nor a word about the sound.
    auto sound = format ? std::make_unique<FilmSound>(videoEncoder, videoFramesPerSecond) : nullptr;
    if (sound && !sound->problem().empty()) {
        if (!std::exchange(noFilmSoundShown, true))
            dialogs.showError(
                QString("The video has no sound: %1.").arg(QString::fromStdString(sound->problem())));
        sound.reset();
    }
    videoEncoder.setSoundTrack(sound != nullptr);
    if (!format
        || !videoEncoder.start(*path, *format, world.fieldWidth, world.fieldHeight, videoFramesPerSecond, reason)) {
        dialogs.showError(QString("Cannot record video \"%1\". %2").arg(QDir::toNativeSeparators(*path), reason));
        return;
    }
    if (sound) {
        filmSound = std::move(sound);
        filmClock = std::make_unique<RunClock>(videoFramesPerSecond);
        filmSoundTimer.runOn(*filmClock);
        filmSoundTimer.onTimer = [this] {
            filmSoundTick(world, filmNotes, [this](int, int program, int note) { filmSound->strike(program, note); });
        };
        // The film hears the notes the live music holds as held.
        filmNotes = {world.player1LastNote, world.player2LastNote};
    }
    videoPath = *path;
    // What the display showed before the recording is not a frame of it.
    lastRecorded_ = world.frameBitmap.image();
    RecordVideo1->setText("Stop Recording");
    PaintBox1->setBadge(lengthText(0, videoFramesPerSecond));
}

void TForm1::recordFrame()
{
    // The encoder's queue holds the frame until the next drawing copies it anyway.
    lastRecorded_ = world.frameBitmap.image();
    if (!videoEncoder.addFrame(lastRecorded_)) {
        stopRecording();
        return;
    }
    if (filmSound) {
        filmSound->soundUntil(videoEncoder.frameCount());
        // The film's tick follows the live one's pace and switch, on the film's time.
        if (filmSoundTimer.interval() != TimerSound.interval())
            filmSoundTimer.setInterval(TimerSound.interval());
        filmSoundTimer.setEnabled(TimerSound.enabled());
        filmClock->advanceFrame();
    }
    PaintBox1->setBadge(lengthText(videoEncoder.frameCount(), videoFramesPerSecond));
}

void TForm1::recordShownChange()
{
    // In a run the next step's frame shows the change; while stopped it is a frame of its own,
    // unless it left the picture as it was (a window returning from a dialog redraws it).
    if (videoEncoder.recording() && runDepth == 0 && world.frameBitmap.image() != lastRecorded_)
        recordFrame();
}

void TForm1::stopRecording()
{
    if (!videoEncoder.recording())
        return;
    lastRecorded_ = QImage();
    QString reason;
    const bool written = videoEncoder.finish(reason);
    filmSoundTimer.setEnabled(false);
    filmSound.reset();
    filmClock.reset();
    RecordVideo1->setText("Record Video...");
    PaintBox1->setBadge(QString());
    if (!written)
        dialogs.showError(
            QString("Cannot record video \"%1\". %2").arg(QDir::toNativeSeparators(videoPath), reason));
}

void TForm1::RecordMusic1Click()
{
    if (musicRecording) {
        stopMusicRecording();
        return;
    }
    const std::optional<QString> path = dialogs.saveFile("Record Music", ".mid", "MIDI file|*.mid");
    if (!path)
        return;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    startMusicRecording(*path, [clock] { return clock->elapsed(); });
}

bool TForm1::startMusicRecording(const QString& path, std::function<long long()> ms)
{
    auto recording = std::make_unique<MidiRecording>();
    QString reason;
    // A file without notes at once: a path that cannot be written is told now, not at the end.
    if (!writeWholeFile(path, QByteArray::fromStdString(recording->fileBytes()), reason)) {
        dialogs.showError(QString("Cannot record music \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
        return false;
    }
    musicRecording = std::move(recording);
    musicPath = path;
    musicMs = std::move(ms);
    RecordMusic1->setText("Stop Music Recording");
    return true;
}

void TForm1::stopMusicRecording()
{
    if (!musicRecording)
        return;
    const std::unique_ptr<MidiRecording> recording = std::move(musicRecording);
    RecordMusic1->setText("Record Music...");
    QString reason;
    if (!writeWholeFile(musicPath, QByteArray::fromStdString(recording->fileBytes()), reason))
        dialogs.showError(QString("Cannot record music \"%1\". %2").arg(QDir::toNativeSeparators(musicPath), reason));
}
