#include "app/headless_run.h"
#include "files/agent_data.h"
#include "ui/unit1.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// The panel at the end of a run, given to the next, gives the same run with the same seed.
TEST(SceneRun, ASavedSceneRunsAgainTheSame)
{
    QTemporaryDir dir;
    const auto file = [&](const char* name) { return dir.filePath(name).toStdString(); };
    const std::vector<std::string> common = {"--seed", "9", "--steps", "40", "--field", "200x150"};
    std::vector<std::string> first = common;
    first.insert(first.end(), {"--rule", "8", "--population", "45", "--space", "0", "--radius", "60", "--variation",
                               "30", "--obstacles", "--obstacle1", "20,30", "--speed", "12", "--save-scene",
                               file("a.toml"), "--save-agents", file("a.txt")});
    const HeadlessRun a(first);
    ASSERT_EQ(a.status, 0) << a.errors;
    std::vector<std::string> second = common;
    second.insert(second.end(), {"--scene", file("a.toml"), "--save-scene", file("b.toml"), "--save-agents",
                                 file("b.txt")});
    const HeadlessRun b(second);
    ASSERT_EQ(b.status, 0) << b.errors;
    EXPECT_NE(contents(dir.filePath("a.toml")).find("\nobstacle1 = \"20,30\"\n"), std::string::npos);
    EXPECT_EQ(contents(dir.filePath("b.toml")), contents(dir.filePath("a.toml")));
    EXPECT_FALSE(contents(dir.filePath("a.txt")).empty());
    EXPECT_EQ(contents(dir.filePath("b.txt")), contents(dir.filePath("a.txt")));

    // Without the obstacle the flock flies otherwise: the scene carried it.
    std::vector<std::string> open = second;
    open.insert(open.end(), {"--obstacle1", "hidden", "--save-agents", file("c.txt")});
    ASSERT_EQ(HeadlessRun(open).status, 0);
    EXPECT_NE(contents(dir.filePath("c.txt")), contents(dir.filePath("a.txt")));
}

// Options on the command line hold over the file's, presets and switches included, and
// the rest of the file still applies.
TEST(SceneRun, TheCommandLineHoldsOverTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.toml");
    writeFile(path, "rule = 18\npopulation = 30\nsize = 7\ntrails = true\ncolour-mode = 3\nradius = 40\n");
    int size = 0, population = 0, radius = 0, colourMode = 0, rule = 0;
    bool trails = true;
    const HeadlessRun r({"--field", "64x48", "--steps", "0", "--scene", path.toStdString(), "--radius", "77",
                         "--trails=false", "--stereo", "--rule", "2"},
                        [&](TForm1& form) {
                            const World& w = form.world;
                            size = w.glyphSize, population = w.population, radius = w.sightRadius;
                            colourMode = w.colourMode, rule = w.ruleIndex, trails = w.trailsEnabled;
                        });
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(rule, 2);
    EXPECT_EQ(radius, 77);
    EXPECT_FALSE(trails);
    EXPECT_EQ(colourMode, 11) << "--stereo over the file's colour mode";
    EXPECT_EQ(size, 7) << "the file's, which no option names";
    EXPECT_EQ(population, 30);

    // A value the file holds that the run's field cannot take is told with the file's line,
    // before the run starts.
    writeFile(path, "radius = 40\nmeasure-radius = 30\n");
    std::vector<std::string> args = {"flockwork", "--headless", "--field", "64x48", "--scene", path.toStdString()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    EXPECT_EQ(readOptions(int(argv.size()), argv.data()).error,
              path.toStdString() + ":2: measure-radius: must be from 0 to 24 on a field 48 high, not 30");
}

// A scene set up in the window runs in a headless run as it does in the window: the same
// seed and field give the same flock step for step.
TEST(SceneRun, ASceneSavedInTheWindowRunsTheSameHeadless)
{
    QTemporaryDir dir;
    TForm1 window(QSize(240, 160), 21u);
    window.RadioGroupRules->setItemIndex(14);
    window.TrackBarPopulation->setPosition(35);
    window.RadioGroupSpace->setItemIndex(0);
    window.TrackBarRadius->setPosition(45);
    window.RadioGroupObstacles->setItemIndex(1);
    window.placeObstacle(100, 60);
    writeFile(dir.filePath("w.toml"), QByteArray::fromStdString(sceneText(window.sceneSettings())));
    for (int i = 0; i < 30; ++i)
        window.ButtonStepClick();
    QString reason;
    ASSERT_TRUE(saveAgentData(window.world, dir.filePath("window.txt"), reason)) << reason.toStdString();

    const HeadlessRun headless({"--seed", "21", "--field", "240x160", "--steps", "30", "--scene",
                                dir.filePath("w.toml").toStdString(), "--save-agents",
                                dir.filePath("headless.txt").toStdString()});
    ASSERT_EQ(headless.status, 0) << headless.errors;
    EXPECT_EQ(contents(dir.filePath("headless.txt")), contents(dir.filePath("window.txt")));
}
