#include "platform/file_writing.h"

#include "platform/file_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray contentOf(const QString& path)
{
    QFile f(path);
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

    void close() { ::chmod(QFile::encodeName(folder.path()).constData(), 0555); }

    ~ReadOnlyFolder() override { ::chmod(QFile::encodeName(folder.path()).constData(), 0755); }

    QTemporaryDir top;
    QDir folder{top.filePath("folder")};
    QString reason;
};

} // namespace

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

TEST_F(ReadOnlyFolder, AFileThatCannotBeWrittenEitherIsReportedAndKept)
{
    const QString path = fileWith("earlier\n", 0444);
    {
        FileAccessAsNobody nobody;
        EXPECT_FALSE(writeWholeFile(path, "new\n", reason));
        EXPECT_EQ(reason, systemText(EACCES));
        reason.clear();
        EXPECT_FALSE(writeWholeFile(folder.filePath("other.txt"), "new\n", reason));
        EXPECT_EQ(reason, systemText(EACCES));
    }
    EXPECT_EQ(contentOf(path), "earlier\n");
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{"file.txt"});
}

TEST_F(ReadOnlyFolder, APipeInItIsNeitherWrittenNorWaitedFor)
{
    const std::string fifo = QFile::encodeName(folder.filePath("pipe")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    close();
    const bool written = notBlockingOn(fifo, [&] {
        FileAccessAsNobody nobody;
        return writeWholeFile(QString::fromStdString(fifo), "new\n", reason);
    });
    EXPECT_FALSE(written);
    EXPECT_FALSE(reason.isEmpty());
}
