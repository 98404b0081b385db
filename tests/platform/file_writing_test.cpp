/*
 * Calls writeWholeFile on real files in temporary folders, then checks what it returned, the
 * reason it gave and what is on disk. The fixture closes a folder to new files, and the writes
 * there happen while a FileAccessAsNobody lives, because folder modes do not bind root. The plain
 * tests cover links, pipes and devices, names at the length limit, and syncing before the rename.
 * The sync test reads a shared spy pointer that the wrapped fsync reports to, set only around the
 * writes it watches.
 */
#include "platform/file_writing.h"

#include "platform/file_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>
#include <vector>

namespace {

// Asks strerror at run time, so the expected text follows the locale the tests run in.
QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    // The marker keeps a missing or locked file from comparing equal to an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

/// A folder that takes no new file, under a temporary folder anyone may enter.
class ReadOnlyFolder : public ::testing::Test {
protected:
    ReadOnlyFolder()
    {
        ::chmod(QFile::encodeName(top.path()).constData(), 0755);
        QDir(top.path()).mkdir("folder");
    }

    /// A file in the folder with the given text and mode; then the folder is closed.
    QString fileWith(const QByteArray& text, mode_t mode)
    {
        QFile f(folder.filePath("file.txt"));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            ADD_FAILURE() << "cannot write the test's file";
        f.close();
        ::chmod(QFile::encodeName(f.fileName()).constData(), mode);
        close();
        return f.fileName();
    }

    // Mode 0555 still lets others list and enter the folder, but adding, renaming or removing an
    // entry needs the write bit.
    void close() { ::chmod(QFile::encodeName(folder.path()).constData(), 0555); }

    // Runs before the members are destroyed, so QTemporaryDir finds the folder open again and can
    // delete what is in it.
    ~ReadOnlyFolder() override { ::chmod(QFile::encodeName(folder.path()).constData(), 0755); }

    QTemporaryDir top;
    // Must stay declared after top, whose path it uses. A QDir is only a path, so it may exist
    // before the constructor body makes the folder.
    QDir folder{top.filePath("folder")};
    QString reason;
};

} // namespace

// No temporary file can be made beside the target, so the file itself has to be opened, which mode
// 0666 allows. The new text has 4 bytes against 24, so old bytes left behind it would show.
TEST_F(ReadOnlyFolder, AWritableFileInItIsWrittenInPlace)
{
    const QString path = fileWith("an earlier, longer text\n", 0666);
    {
        FileAccessAsNobody nobody;
        ASSERT_TRUE(nobody.effective());
        EXPECT_TRUE(writeWholeFile(path, "new\n", reason)) << reason.toStdString();
    }
    EXPECT_EQ(contentOf(path), "new\n");
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{"file.txt"});
}

// Mode 0444 closes the way in place as well, leaving no route to the file.
TEST_F(ReadOnlyFolder, AFileThatCannotBeWrittenEitherIsReportedAndKept)
{
    const QString path = fileWith("earlier\n", 0444);
    {
        FileAccessAsNobody nobody;
        EXPECT_FALSE(writeWholeFile(path, "new\n", reason));
        EXPECT_EQ(reason, systemText(EACCES));
        // Without this the next check could pass on the text left by the first call.
        reason.clear();
        // This name does not exist yet, so the refusal comes from the folder and not from a file's
        // mode.
        EXPECT_FALSE(writeWholeFile(folder.filePath("other.txt"), "new\n", reason));
        EXPECT_EQ(reason, systemText(EACCES));
    }
    EXPECT_EQ(contentOf(path), "earlier\n");
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{"file.txt"});
}

TEST_F(ReadOnlyFolder, APipeInItIsNeitherWrittenNorWaitedFor)
{
    const std::string fifo = QFile::encodeName(folder.filePath("pipe")).toStdString();
    // The umask narrows the mode given here, for example 0666 to 0644 under 022, so chmod sets it
    // again. Otherwise another user could be refused for lack of rights, and the pipe itself would
    // not be tested.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    close();
    // Opening a pipe to write normally waits for a reader, so a plain call could hang the whole
    // test run.
    const bool written = notBlockingOn(fifo, [&] {
        FileAccessAsNobody nobody;
        return writeWholeFile(QString::fromStdString(fifo), "new\n", reason);
    });
    EXPECT_FALSE(written);
    EXPECT_FALSE(reason.isEmpty());
}

namespace {

/// Names in the listing of `dir`, hidden ones too.
QStringList namesIn(const QTemporaryDir& dir)
{
    // Without System, QDir leaves out pipes, devices and broken links, and the counts below would
    // miss them.
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

} // namespace

TEST(WriteWholeFile, ThroughAChainOfLinksTheLastOneNamesTheFile)
{
    // Each case: the links from "a" on, each naming the next, and where the file lands.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;
        const char* written;
    } cases[] = {
        {"two links to a file", {{"a", "b"}, {"b", "file"}}, "file"},
        {"three links, one absolute", {{"a", "b"}, {"b", "@/c"}, {"c", "file"}}, "file"},
        {"a link into a folder", {{"a", "sub/b"}, {"sub/b", "file"}}, "sub/file"},
        {"two links to no file yet", {{"a", "b"}, {"b", "new"}}, "new"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("sub");
        // Both files exist beforehand, so a link resolved from the wrong folder hits the other
        // one. In the third case "a" leads to sub/b, whose target "file" counts from sub and means
        // sub/file.
        for (const char* existing : {"file", "sub/file"}) {
            QFile f(dir.filePath(existing));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier\n");
        }
        for (const auto& [link, to] : c.links) {
            // A leading "@/" stands for the temporary folder, unknown until run time: "@/c"
            // becomes the absolute path of c in it.
            const QString target = to[0] == '@' ? dir.filePath(to + 2) : QString(to);
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath(link)).constData()),
                      0);
        }
        QString reason;
        EXPECT_TRUE(writeWholeFile(dir.filePath("a"), "new\n", reason)) << c.what << ": " << reason.toStdString();
        EXPECT_EQ(contentOf(dir.filePath(c.written)), "new\n") << c.what;
        // Renaming a new file onto a link would replace the link and leave its target untouched.
        for (const auto& [link, to] : c.links)
            EXPECT_TRUE(QFileInfo(dir.filePath(link)).isSymLink()) << c.what << ": " << link << " is still a link";
    }
}

TEST(WriteWholeFile, APipeOrADeviceIsRefusedAndStays)
{
    QTemporaryDir dir;
    const std::string fifo = QFile::encodeName(dir.filePath("pipe")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::symlink("pipe", QFile::encodeName(dir.filePath("to-pipe")).constData()), 0);
    std::vector<std::string> targets = {fifo, QFile::encodeName(dir.filePath("to-pipe")).toStdString()};
    // The null device's own number, made here so that nothing outside the test is at stake.
    const std::string device = QFile::encodeName(dir.filePath("null")).toStdString();
    // Making a device node takes a privilege the test may lack; the other two targets are then
    // still tested.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        targets.push_back(device);
    else
        std::printf("no device case: cannot make a device node (%s)\n", std::strerror(errno));
    for (const std::string& target : targets) {
        QString reason;
        const bool written =
            notBlockingOn(fifo, [&] { return writeWholeFile(QString::fromStdString(target), "new\n", reason); });
        EXPECT_FALSE(written) << target;
        EXPECT_EQ(reason, "Not a regular file") << target;
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (targets.size() > 2) {
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // Each target is one entry of the folder, so the listing holds 2 names, or 3 with the device.
    // One more would be a leftover temporary file.
    EXPECT_EQ(namesIn(dir).size(), targets.size()) << namesIn(dir).join(' ').toStdString();
}

TEST(WriteWholeFile, TheLongestNamesAFolderTakesAreWritten)
{
    const long longest = ::pathconf("/tmp", _PC_NAME_MAX);
    // With a limit of 255 these are 248, 249, 254 and 255. A suffix of seven bytes just fits after
    // the first and is one too long after the second, so a temporary name cannot simply extend the
    // longest ones.
    for (const long length : {longest - 7, longest - 6, longest - 1, longest}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString(int(length) - 4, 'n') + ".txt");
        QString reason;
        EXPECT_TRUE(writeWholeFile(path, "new\n", reason)) << length << ": " << reason.toStdString();
        EXPECT_EQ(contentOf(path), "new\n") << length;
        // The first write creates the file, this one replaces it.
        EXPECT_TRUE(writeWholeFile(path, "again\n", reason)) << length << ": " << reason.toStdString();
        EXPECT_EQ(contentOf(path), "again\n") << length;
        EXPECT_EQ(namesIn(dir).size(), 1) << length << ": no temporary file left";
    }
}

namespace {

/// What the interposed fsync sees while a test sets it: each call's file and the content the
/// target had then; it fails with `failWith` when that is set.
struct SyncSpy {
    QString target;
    std::vector<std::pair<QString, QByteArray>> calls;
    int failWith = 0;
};
// While null, the wrapper passes straight on to the real fsync, as the other tests need.
SyncSpy* syncSpy = nullptr;

} // namespace

// The test binary is linked with fsync wrapped, so every fsync of the program's code comes here.
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd)
{
    if (!syncSpy)
        return __real_fsync(fd);
    // A descriptor carries no name, but its link under /proc/self/fd leads to the path of the open
    // file.
    const QString file = QFileInfo(QString("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    syncSpy->calls.emplace_back(file, contentOf(syncSpy->target));
    if (syncSpy->failWith != 0) {
        // Set last, since reading the target above may change errno.
        errno = syncSpy->failWith;
        return -1;
    }
    return __real_fsync(fd);
}

// A network file system may tell a full disk or quota only when the bytes are synced, and a
// crash after the rename must not leave the name on bytes that never reached the disk.
TEST(WriteWholeFile, TheNewBytesReachTheDiskBeforeTheNameAndASyncThatFailsIsReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.txt");
    QString reason;
    ASSERT_TRUE(writeWholeFile(path, "old", reason)) << reason.toStdString();
    SyncSpy spy{path, {}, 0};
    syncSpy = &spy;
    const bool written = writeWholeFile(path, "new", reason);
    spy.failWith = EIO;
    const bool failed = !writeWholeFile(path, "newer", reason);
    // Cleared before the checks: a failed ASSERT leaves the test at once, and the pointer would
    // then outlive the local spy.
    syncSpy = nullptr;

    EXPECT_TRUE(written);
    ASSERT_EQ(spy.calls.size(), 2u) << "one sync a write";
    EXPECT_TRUE(spy.calls[0].first.startsWith(path + "."))
        << "the temporary file, not " << spy.calls[0].first.toStdString();
    // The target is read during the sync, so "old" here proves the new bytes had not yet taken the
    // name.
    EXPECT_EQ(spy.calls[0].second, "old") << "synced before the rename";
    EXPECT_TRUE(failed);
    EXPECT_EQ(reason, systemText(EIO));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(namesIn(dir), QStringList{"file.txt"}) << "the temporary file is gone";
}
