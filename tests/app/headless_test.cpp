#include "app/command_line.h"
#include "app/headless.h"
#include "media/decode.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

/// Runs the headless command line `args`; the status, with stderr and the progress line kept.
struct HeadlessRun {
    explicit HeadlessRun(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"flockwork", "--headless"});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        const Options options = readOptions(int(argv.size()), argv.data());
        EXPECT_EQ(options.error, "");
        std::FILE* progressFile = std::tmpfile();
        testing::internal::CaptureStderr();
        status = runHeadless(options, progressFile);
        errors = testing::internal::GetCapturedStderr();
        std::rewind(progressFile);
        char line[256] = {};
        while (std::fgets(line, sizeof line, progressFile))
            progress += line;
        std::fclose(progressFile);
    }
    int status = -1;
    std::string errors, progress;
};

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Headless, TheSameCommandLineTwiceWritesTheSameFiles)
{
    QTemporaryDir dir;
    std::vector<QByteArray> agents, metrics, videoFiles;
    std::vector<Decoded> videos;
    for (const char* run : {"a", "b"}) {
        const auto file = [&](const char* ext) { return dir.filePath(QString(run) + ext).toStdString(); };
        const HeadlessRun r({"--seed", "3", "--population", "60", "--rule", "2", "--steps", "24", "--field", "161x121",
                     "--record", file(".mkv"), "--save-agents", file(".txt"), "--picture", file(".png"),
                     "--metrics", file(".csv")});
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.progress.rfind("flockwork: 24 steps in ", 0), 0u) << "one summary line off a terminal: "
                                                                      << r.progress;
        agents.push_back(contents(QString::fromStdString(file(".txt"))));
        metrics.push_back(contents(QString::fromStdString(file(".csv"))));
        videos.push_back(decode(QString::fromStdString(file(".mkv"))));
        videoFiles.push_back(contents(QString::fromStdString(file(".mkv"))));
        const Decoded& video = videos.back();
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.pictures.size(), 24u) << "one frame a step at render interval 1";
        EXPECT_EQ(video.width, 161);
        EXPECT_EQ(video.height, 121);
        // The picture at the end is the video's last frame.
        const QImage picture = QImage(QString::fromStdString(file(".png")), "PNG").convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(video.pictures.empty());
        EXPECT_EQ(picture, video.pictures.back());
    }
    EXPECT_FALSE(agents[0].isEmpty());
    EXPECT_EQ(agents[0], agents[1]);
    EXPECT_EQ(metrics[0].count("\r\n"), 25) << "a header and a row a presented step";
    EXPECT_EQ(metrics[0], metrics[1]);
    EXPECT_EQ(videos[0].pictures, videos[1].pictures);
    EXPECT_EQ(videoFiles[0], videoFiles[1]) << "byte for byte";
    EXPECT_NE(videos[0].pictures.front(), videos[0].pictures.back()) << "the flock moved";
}

TEST(Headless, OnlyPresentedStepsAreRecordedAndMeasured)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("run.mkv"), rows = dir.filePath("run.csv");
    const HeadlessRun r({"--seed", "5", "--population", "20", "--steps", "35", "--render-interval", "10", "--field",
                 "96x64", "--record", video.toStdString(), "--metrics", rows.toStdString()});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(decode(video).pictures.size(), 3u) << "steps 10, 20 and 30";
    const QList<QByteArray> lines = contents(rows).split('\n');
    ASSERT_EQ(lines.size(), 5) << "header, three rows, and the empty rest after the last line end";
    EXPECT_TRUE(lines[1].startsWith("10,2,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].startsWith("30,2,")) << lines[3].toStdString();
}

TEST(Headless, AFileThatCannotBeReadOrWrittenEndsWithStatusOne)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath("no/such/folder/").toStdString();
    const std::string agents = dir.filePath("end.txt").toStdString();
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--picture", missing + "end.png", "--save-agents", agents}, 1, "Cannot create file"},
        {{"--open-agents", missing + "start.txt"}, 1, "Cannot open file"},
        {{"--record", missing + "run.mp4"}, 1, "Cannot record video"},
        {{"--metrics", missing + "run.csv"}, 1, "Cannot save file"},
        {{"--population", "800"}, 2, "--population must be from 3 to 700, not 800"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--steps", "3", "--field", "64x48"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HeadlessRun r(args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.args[0] << ": " << r.errors;
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(agents))) << "told before the run, which then writes nothing";
}

// The measures are written beside their name and take it only at the end: a run that
// cannot start its video leaves the earlier file as it was (a run that cannot write the
// measures themselves is a test of the program, under a file size limit).
TEST(Headless, AVideoThatCannotStartLeavesTheEarlierMeasures)
{
    QTemporaryDir dir;
    const QString rows = dir.filePath("run.csv");
    {
        QFile earlier(rows);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\n");
    }
    const HeadlessRun r({"--steps", "10", "--field", "64x48", "--metrics", rows.toStdString(), "--record",
                         dir.filePath("no/such/folder/run.mp4").toStdString()});
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(contents(rows), "earlier\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.csv"}) << "no temporary file left";
}
