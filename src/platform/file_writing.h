#pragma once

#include <QByteArray>
#include <QString>

/// The system's text for an errno value, as the file errors show it.
QString errorText(int error);

/// Makes `bytes` the whole content of the file at `path` (through a symbolic link,
/// the file it names). They are written to a temporary file beside it and renamed
/// over it only when complete, so a full disk never leaves a cut-off file where a
/// good one stood. Where the folder refuses a new file but the file itself may be
/// written, it is written in place. Only a regular file is written: never a pipe or
/// a device. On failure, `reason` says why.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& reason);
