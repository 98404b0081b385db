#include "ui/unit1.h"

#include "platform/file_writing.h"

#include <QDir>
#include <QElapsedTimer>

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
    if (!format
        || !videoEncoder.start(*path, *format, world.fieldWidth, world.fieldHeight, videoFramesPerSecond, reason)) {
        dialogs.showError(QString("Cannot record video \"%1\". %2").arg(QDir::toNativeSeparators(*path), reason));
        return;
    }
    videoPath = *path;
    RecordVideo1->setText("Stop Recording");
    PaintBox1->setBadge(lengthText(0, videoFramesPerSecond));
}

void TForm1::recordFrame()
{
    if (!videoEncoder.addFrame(world.frameBitmap.image())) {
        stopRecording();
        return;
    }
    PaintBox1->setBadge(lengthText(videoEncoder.frameCount(), videoFramesPerSecond));
}

void TForm1::stopRecording()
{
    if (!videoEncoder.recording())
        return;
    QString reason;
    const bool written = videoEncoder.finish(reason);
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
