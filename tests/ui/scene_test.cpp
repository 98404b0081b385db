/*
 * Saves and opens scene files through the window's own commands and checks the controls and the
 * flock afterwards. The dialogs are replaced by functions that answer with a fixed path, so a test
 * puts a file there, triggers the command and reads back the state or the collected errors. One
 * test carries a table of controls from one window to another, one feeds in files with mistakes,
 * and one opens files that name a few settings.
 */
#include "ui/unit1.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

/// A window whose file dialogs and error box the test answers.
struct SceneWindow {
    // `path` is copied into the dialog functions, while `asked` and `errors` are reached by
    // reference, so a SceneWindow must stay where it was built.
    explicit SceneWindow(const QString& path)
    {
        form.dialogs.saveFile = [&asked = asked, path](const QString& title, const QString& ext, const QString& filter) {
            asked = {title, ext, filter};
            return std::optional(path);
        };
        // The two dialogs take their arguments in different orders: `asked` holds title, extension
        // and filter after a save, but extension, filter and name after an open.
        form.dialogs.openFile = [&asked = asked, path](const QString& ext, const QString& filter, const QString& name) {
            asked = {ext, filter, name};
            return std::optional(path);
        };
        form.dialogs.showError = [this](const QString& message) { errors << message; };
    }
    TForm1 form{QSize(640, 480), 7u};
    QStringList asked, errors;
};

// A failed ASSERT leaves this function but not the test that called it. The QFile closes as it
// goes out of scope, so the text is written out before the window opens the file.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

/// What the panel shows and the flock is, to see that nothing changed.
std::string panelAndFlock(const TForm1& form)
{
    // Joins the scene settings, the x of each agent and the iteration into one string, so a single
    // comparison notices a moved slider, a step or a reset. to_string writes six decimals, and
    // smaller differences do not show.
    std::string all = sceneText(form.sceneSettings());
    for (int i = 0; i < form.world.population; ++i)
        all += std::to_string(double(form.world.agents[i].x)) + " ";
    return all + std::to_string(form.world.iteration);
}

} // namespace

// Every control a scene holds, set away from its default in one window, saved with Ctrl+S
// and opened with Ctrl+O in another, shows the same there.
TEST(Scene, SavedAndOpenedInTheWindowEveryControlIsAsBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("show.toml");
    // Each control with the value it is given, and what it reads back.
    struct Control {
        const char* name;
        std::function<void(TForm1&)> set;
        std::function<int(const TForm1&)> read;
    };
    // Takes a pointer to the window's member rather than a track bar, so that the same entry can
    // set one window and read another. The inner functions copy their captures because they
    // outlive this call.
    const auto slider = [](const char* name, TrackBar* TForm1::*bar, int value) {
        return Control{name, [=](TForm1& f) { (f.*bar)->setPosition(value); },
                       [=](const TForm1& f) { return (f.*bar)->position(); }};
    };
    const auto radios = [](const char* name, RadioGroup* TForm1::*group, int item) {
        return Control{name, [=](TForm1& f) { (f.*group)->setItemIndex(item); },
                       [=](const TForm1& f) { return (f.*group)->itemIndex(); }};
    };
    // The entries are applied from top to bottom. The rule stands first because a rule's preset
    // can overwrite other controls, as rule 18 does with the size and the trails. The musicians
    // come after the population, since agents 40 and 3 have to be among its 44.
    const std::vector<Control> controls = {
        radios("rule", &TForm1::RadioGroupRules, 19),
        radios("space", &TForm1::RadioGroupSpace, 2),
        slider("population", &TForm1::TrackBarPopulation, 44),
        slider("speed", &TForm1::TrackBarSimSpeed, 31),
        slider("radius", &TForm1::TrackBarRadius, 123),
        slider("independence", &TForm1::TrackBarIndependence, 456),
        slider("variation", &TForm1::TrackBarVariance, 17),
        radios("shape", &TForm1::RadioGroupAgentViz, 2),
        slider("size", &TForm1::TrackBarSize, 13),
        radios("colour-mode", &TForm1::RadioGroupColor, 11),
        radios("spectrum", &TForm1::RadioGroupSpectrum, 5),
        slider("colour-range", &TForm1::TrackBarColorRange, 7000),
        radios("outline", &TForm1::RadioGroupOutline, 2),
        radios("pen-width", &TForm1::RadioGroupPenWidth, 3),
        radios("trails", &TForm1::RadioGroupTrail, 0),
        slider("stereo-depth", &TForm1::TrackBarDepth, 150),
        slider("stereo-right-colour", &TForm1::TrackBarCyan, 99),
        slider("measure-radius", &TForm1::TrackBarMeasureRadius, 120),
        radios("render-interval", &TForm1::RadioGroupRenderInterval, 2),
        radios("clear-interval", &TForm1::RadioGroupClearScreenTimer, 3),
        radios("obstacles", &TForm1::RadioGroupObstacles, 1),
        radios("players", &TForm1::RadioGroupVoices, 0),
        radios("keys", &TForm1::RadioGroupKeyboard, 0),
        radios("notes-per-second", &TForm1::RadioGroupBeatsPerSecond, 2),
        radios("instrument1", &TForm1::RadioGroupInstrument1, 3),
        radios("instrument2", &TForm1::RadioGroupInstrument2, 0),
        radios("music", &TForm1::RadioGroupSound, 1),
        {"obstacle1", [](TForm1& f) { f.placeObstacle(215, 115); }, [](const TForm1& f) {
             // Packs the corner into one int, so 200,100 would read 2000100; -1 stands for a
             // hidden rectangle.
             return f.Shape1->isHidden() ? -1 : f.Shape1->x() * 10000 + f.Shape1->y();
         }},
        {"obstacle2", [](TForm1&) {}, [](const TForm1& f) { return f.Shape2->isHidden() ? -1 : f.Shape2->x(); }},
        {"musicians", [](TForm1& f) { f.pickMusician(40), f.pickMusician(3); },
         [](const TForm1& f) { return f.world.playerAgent1 * 1000 + f.world.playerAgent2; }},
    };

    SceneWindow saved(path);
    for (const Control& c : controls)
        c.set(saved.form);
    saved.form.show();
    QApplication::processEvents();
    QTest::keyClick(saved.form.EditPop, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saved.asked, (QStringList{"Save Scene", ".toml", "Scene|*.toml"}));
    ASSERT_TRUE(saved.errors.isEmpty()) << saved.errors.join("\n").toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("# A scene of flockwork ")) << text.toStdString();

    SceneWindow opened(path);
    // A rectangle the file has hidden goes.
    opened.form.placeObstacle(400, 300);
    // The saved window had one rectangle placed, so obstacle2 reads -1 there, and this second one
    // has to vanish on opening.
    opened.form.placeObstacle(300, 300);
    opened.form.show();
    QApplication::processEvents();
    QTest::keyClick(opened.form.EditPop, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened.asked, (QStringList{".toml", "Scene|*.toml", "*.toml"}));
    ASSERT_TRUE(opened.errors.isEmpty()) << opened.errors.join("\n").toStdString();
    // Compares window with window rather than with the table's values, so a control that adjusts
    // what it is given is still compared as it stood when saved.
    for (const Control& c : controls)
        EXPECT_EQ(c.read(opened.form), c.read(saved.form)) << c.name;
    EXPECT_EQ(opened.form.world.obstacles[0].left, 200) << "the rectangles the step bounces off";
    EXPECT_FALSE(opened.form.world.obstacles[1].visible);
    EXPECT_EQ(opened.form.TimerSound.interval(), saved.form.TimerSound.interval());
    EXPECT_EQ(sceneText(opened.form.sceneSettings()), text.toStdString());
}

// A file is checked whole before the first control is set: the settings before the mistake
// would otherwise change the panel and reset the flock.
TEST(Scene, AFileWithAMistakeIsRefusedAndChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.toml");
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"radius = 50\nwings = 3\n", "Line 2: wings: is no setting of a scene"},
        {"radius = 50\nsize = 81\n", "Line 2: size: must be a whole number from 1 to 80, not 81"},
        // Within what a headless run takes, beyond the slider of a window 480 pixels high.
        {"population = 40\nmeasure-radius = 300\n", "Line 2: measure-radius: must be from 0 to 240, not 300"},
        {"population = 40\nmusicians = \"3,45\"\n", "Line 2: musicians: must be agents from 0 to 39 with a population of 40, not 3,45"},
        {"rule = 3\ncolour-mode = 2\nstereo = true\n", "Line 2: colour-mode: cannot be 2 with stereo"},
        {"population = 40\nobstacle1 = [1, 2]\n", "Line 2: obstacle1: must be a corner \"X,Y\""},
        {"population = 40\nseed = 4\n", "Line 2: seed: is no setting of a scene"},
        {"radius = 50\nsize = \n", "Line 2: "},
        {"radius = 50\nmodel = \"vicsek\"\n", "Line 2: the window runs model \"flockwork\" only"},
    };
    SceneWindow window(path);
    // The size and the one step take the window away from its starting state, so that a reset to
    // iteration 0 would show too.
    window.form.TrackBarSize->setPosition(33);
    window.form.ButtonStepClick();
    const std::string before = panelAndFlock(window.form);
    for (const auto& c : cases) {
        writeFile(path, c.text);
        window.errors.clear();
        window.form.OpenScene1Click();
        ASSERT_EQ(window.errors.size(), 1) << c.text;
        EXPECT_TRUE(window.errors[0].startsWith("Cannot open scene \"" + path + "\". " + c.message))
            << window.errors[0].toStdString();
        EXPECT_EQ(panelAndFlock(window.form), before) << c.text;
    }
}

// Opening sets what the file names as a hand would, the rule first, and nothing else.
TEST(Scene, OpeningSetsOnlyWhatTheFileNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("part.toml");
    SceneWindow window(path);
    window.form.TrackBarRadius->setPosition(99);
    // Three steps make a reset visible: the count stays 3 after the first file and falls to 0
    // after the second.
    for (int i = 0; i < 3; ++i)
        window.form.ButtonStepClick();
    // The size stands before the rule here and still ends as 5, which requires the rule and its
    // preset to be applied first, whatever the order in the file.
    writeFile(path, "size = 5\nrule = 18\nvariation = 12\n");
    window.form.OpenScene1Click();
    ASSERT_TRUE(window.errors.isEmpty()) << window.errors.join("\n").toStdString();
    const World& w = window.form.world;
    EXPECT_EQ(w.glyphSize, 5) << "over rule 18's preset";
    EXPECT_TRUE(w.trailsEnabled) << "rule 18's preset";
    EXPECT_EQ(w.variance, 12);
    EXPECT_EQ(w.sightRadius, 99) << "not named";
    EXPECT_EQ(w.iteration, 3) << "no control that resets was changed";

    writeFile(path, "population = 50\n");
    window.form.OpenScene1Click();
    EXPECT_EQ(w.population, 50);
    EXPECT_EQ(w.iteration, 0) << "reset as the population slider does";
}
