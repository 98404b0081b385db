#pragma once

#include <QByteArray>
#include <QString>

#include <string>

/// The system's text for an errno value, as the file errors show it.
QString errorText(int error);

/// The file that writing `path` reaches: the end of its chain of symbolic links (which
/// may not exist yet); `path` itself when it is no link.
std::string linkChainEnd(const std::string& path);

/// Opens a new temporary file beside `target` to be renamed over it once complete,
/// with the mode `target` has, or the usual one for a new file. The descriptor, or -1
/// with errno set; `temporary` is its name.
int openTemporaryBeside(const std::string& target, std::string& temporary);

/// Makes `bytes` the whole content of the file at `path` (through symbolic links,
/// the file the last one names). They are written to a temporary file beside it and renamed
/// over it only when complete, so a full disk never leaves a cut-off file where a
/// good one stood. Where the folder refuses a new file but the file itself may be
/// written, it is written in place. Only a regular file is written: never a pipe or
/// a device. On failure, `reason` says why.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& reason);
