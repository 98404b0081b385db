#include "platform/file_writing.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

namespace {

/// 0 when all is written, else the error.
int writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0)
            done += n;
    }
    return ::fsync(fd) != 0 ? errno : 0;
}

/// Writes over the file's content where it stands. Opened without blocking, so a
/// pipe put in the file's place cannot hang the save waiting for a reader.
bool writeInPlace(const std::string& target, const QByteArray& bytes, QString& reason)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = errorText(errno);
        return false;
    }
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = QStringLiteral("Not a regular file");
        return false;
    }
    if (error == 0 && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error == 0)
        error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        reason = errorText(error);
    return error == 0;
}

} // namespace

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& reason)
{
    // Qt's QSaveFile is not used: it reported success after a write cut short by the
    // file size limit.
    const QFileInfo info(path);
    const std::string target = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : path).toStdString();
    auto fail = [&](int error) {
        reason = errorText(error);
        return false;
    };
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        const int error = errno;
        // The user asked for this file: a folder that takes no new file does not
        // stop it being written where it stands. A full disk does: writing over the
        // earlier file would then leave it cut off.
        struct stat earlier {};
        if ((error == EACCES || error == EPERM) && ::stat(target.c_str(), &earlier) == 0)
            return writeInPlace(target, bytes, reason);
        return fail(error);
    }
    auto discard = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(error);
    };
    // mkstemp makes the file private; a save gets the earlier file's mode, or the usual one.
    struct stat earlier {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &earlier) == 0) {
        mode = earlier.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        return discard(errno);
    if (const int error = writeAll(fd, bytes))
        return discard(error);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(error);
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(error);
    }
    return true;
}
