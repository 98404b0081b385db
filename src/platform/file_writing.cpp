#include "platform/file_writing.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

namespace {

/// 0 when all is written (and, when `sync`, on the disk), else the error.
int writeAll(int fd, const QByteArray& bytes, bool sync)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0)
            done += n;
    }
    return sync && ::fsync(fd) != 0 ? errno : 0;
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
        error = writeAll(fd, bytes, true);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        reason = errorText(error);
    return error == 0;
}

} // namespace

std::string linkChainEnd(const std::string& path)
{
    std::string at = path;
    // As many links as the kernel follows; a loop then fails where the file is opened.
    for (int hops = 0; hops < 40; ++hops) {
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0)
            break;
        link.resize(std::size_t(n));
        const std::size_t slash = at.rfind('/');
        at = link.starts_with('/') || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    return at;
}

namespace {

/// A new temporary file beside `target`, with the mode `target` has or the usual one for
/// a new file; -1 with errno set.
int openTemporaryBeside(const std::string& target, std::string& temporary)
{
    // The suffix must not make the name longer than a folder allows.
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string suffix = ".XXXXXX";
    std::string name = target.substr(nameStart);
    const long longest = ::pathconf(slash == std::string::npos ? "." : target.substr(0, nameStart).c_str(), _PC_NAME_MAX);
    const std::size_t room = std::size_t(longest > 0 ? longest : NAME_MAX);
    if (name.size() + suffix.size() > room)
        name.resize(room - suffix.size());
    temporary = target.substr(0, nameStart) + name + suffix;
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return -1;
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
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

FileBeside::~FileBeside() { discard(); }

int FileBeside::open(const std::string& path, int& error)
{
    discard();
    target_ = linkChainEnd(path);
    // A pipe or a device stays what it is: the rename would put a file in its place.
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = S_ISDIR(existing.st_mode) ? EISDIR : notRegular;
        return -1;
    }
    const int fd = openTemporaryBeside(target_, temporary_);
    if (fd < 0) {
        error = errno;
        temporary_.clear();
    }
    return fd;
}

int FileBeside::keep(bool replace)
{
    if (temporary_.empty())
        return ENOENT;
    // Opened again by name: a library may have written and closed it on its own.
    int error = 0;
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        error = errno;
    if (fd >= 0)
        ::close(fd);
    if (error == 0 && replace && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        error = errno;
    // A link is made only where no file is: of two commands that place the same file at
    // once, exactly one does.
    if (error == 0 && !replace && ::link(temporary_.c_str(), target_.c_str()) != 0)
        error = errno;
    if (error != 0 || !replace)
        ::unlink(temporary_.c_str());
    temporary_.clear();
    return error;
}

void FileBeside::discard()
{
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::string FileBeside::reason(int error)
{
    return error == notRegular ? "Not a regular file" : std::strerror(error);
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& reason)
{
    // Qt's QSaveFile is not used: it reported success after a write cut short by the
    // file size limit.
    const std::string target = linkChainEnd(QFile::encodeName(path).toStdString());
    auto fail = [&](int error) {
        reason = QString::fromStdString(FileBeside::reason(error));
        return false;
    };
    FileBeside file;
    int error = 0;
    const int fd = file.open(target, error);
    if (fd < 0) {
        // The user asked for this file: a folder that takes no new file does not
        // stop it being written where it stands. A full disk does: writing over the
        // earlier file would then leave it cut off.
        struct stat earlier {};
        if ((error == EACCES || error == EPERM) && ::stat(target.c_str(), &earlier) == 0)
            return writeInPlace(target, bytes, reason);
        return fail(error == EISDIR ? FileBeside::notRegular : error);
    }
    // Put on the disk by keep, before the rename.
    error = writeAll(fd, bytes, false);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = file.keep();
    return error == 0 || fail(error);
}
