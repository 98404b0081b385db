#pragma once

#include <QByteArray>
#include <QString>

#include <string>

/// The system's text for an errno value, as the file errors show it.
QString errorText(int error);

/// The file that writing `path` reaches: the end of its chain of symbolic links (which
/// may not exist yet); `path` itself when it is no link.
std::string linkChainEnd(const std::string& path);

/// A file written under a temporary name beside its own and given its name only once
/// complete, so that a full disk, a failed run or a kill never leaves a cut-off file where
/// a good one stood. Every whole-file output of the program is written through one.
class FileBeside {
public:
    FileBeside() = default;
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    /// A temporary file not kept is removed.
    ~FileBeside();

    /// Creates the temporary file for `path` (through symbolic links, for the file the last
    /// one names), with the mode the file has, or the usual one for a new file. Its
    /// descriptor, which the caller closes, or -1 with `error`: an errno value, EISDIR for a
    /// folder in the file's place, or notRegular for a pipe or a device there, which a
    /// rename would replace.
    int open(const std::string& path, int& error);

    /// The temporary file's name, for a library that opens files by name.
    const std::string& temporaryPath() const { return temporary_; }

    /// Puts the written and closed temporary file on the disk and gives it its name: over
    /// an earlier file, or, unless `replace`, only where no file is (EEXIST then). 0, or
    /// the error, with the temporary file gone either way.
    int keep(bool replace = true);

    /// Removes the temporary file.
    void discard();

    /// What open gives for a target that is no regular file and no folder.
    static constexpr int notRegular = -1;

    /// The reason to show for an error of open or keep.
    static std::string reason(int error);

private:
    std::string target_, temporary_;
};

/// Makes `bytes` the whole content of the file at `path` (through symbolic links,
/// the file the last one names). They are written to a temporary file beside it and renamed
/// over it only when complete, so a full disk never leaves a cut-off file where a
/// good one stood. Where the folder refuses a new file but the file itself may be
/// written, it is written in place. Only a regular file is written: never a pipe or
/// a device. On failure, `reason` says why.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& reason);
