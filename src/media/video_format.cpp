/*
 * Compares only the end of the lower-cased path, so "A.MP4" matches and "a.mp4.txt" gives nothing.
 */
#include "media/video_encoder.h"

std::optional<VideoFormat> videoFormatFor(const QString& path)
{
    const QString name = path.toLower();
    if (name.endsWith(".mp4"))
        return VideoFormat::Mp4;
    if (name.endsWith(".webm"))
        return VideoFormat::WebM;
    if (name.endsWith(".mkv"))
        return VideoFormat::Mkv;
    return std::nullopt;
}
