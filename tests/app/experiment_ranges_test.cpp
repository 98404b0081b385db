#include "app/headless.h"
#include "experiments/experiment_file.h"
#include "ui/unit1.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

// The experiment file is checked before any run starts, so it keeps its own copy of the
// controls' ranges; this holds the copy to the panel as a headless run has it.
TEST(ExperimentRanges, AreTheHeadlessRunnersControlsRanges)
{
    TForm1 form(QSize(640, 480), 1u);
    openHeadlessRanges(form);
    const struct {
        const char* name;
        int low, high;
    } controls[] = {
        {"rule", 0, form.RadioGroupRules->count() - 1},
        {"space", 0, form.RadioGroupSpace->count() - 1},
        {"population", form.TrackBarPopulation->min(), form.TrackBarPopulation->max()},
        {"radius", form.TrackBarRadius->min(), form.TrackBarRadius->max()},
        {"colour-mode", 0, form.RadioGroupColor->count() - 1},
        {"shape", 0, form.RadioGroupAgentViz->count() - 1},
        {"size", form.TrackBarSize->min(), form.TrackBarSize->max()},
        {"independence", form.TrackBarIndependence->min(), form.TrackBarIndependence->max()},
        {"variation", form.TrackBarVariance->min(), form.TrackBarVariance->max()},
        {"players", 1, form.RadioGroupVoices->count()},
        {"notes-per-second", 1, form.RadioGroupBeatsPerSecond->count()},
        {"speed", form.TrackBarSimSpeed->min(), form.TrackBarSimSpeed->max()},
        {"colour-range", form.TrackBarColorRange->min(), form.TrackBarColorRange->max()},
        {"stereo-depth", form.TrackBarDepth->min(), form.TrackBarDepth->max()},
        {"stereo-right-colour", form.TrackBarCyan->min(), form.TrackBarCyan->max()},
        {"spectrum", 0, form.RadioGroupSpectrum->count() - 1},
        {"outline", 0, form.RadioGroupOutline->count() - 1},
        {"pen-width", 1, form.RadioGroupPenWidth->count()},
    };
    QTemporaryDir dir;
    const std::string path = dir.filePath("e.toml").toStdString();
    const auto accepted = [&](const char* name, int value) {
        std::ofstream(path) << "[scene]\n" << name << " = " << value << "\n";
        std::string error;
        return readExperiment(path, error).has_value();
    };
    for (const auto& c : controls) {
        EXPECT_TRUE(accepted(c.name, c.low)) << c.name << " " << c.low;
        EXPECT_TRUE(accepted(c.name, c.high)) << c.name << " " << c.high;
        EXPECT_FALSE(accepted(c.name, c.low - 1)) << c.name << " " << c.low - 1;
        EXPECT_FALSE(accepted(c.name, c.high + 1)) << c.name << " " << c.high + 1;
    }
}

// The tables name the value a run starts with for a setting the file leaves out, which
// the experiment knows without the panel; this holds it to the panel under every rule.
TEST(ExperimentRanges, TheTablesStartingValuesAreThePanels)
{
    // -1: no rule given, the panel's own.
    for (int rule = -1; rule <= 21; ++rule) {
        TForm1 form(QSize(640, 480), 1u);
        Options options;
        if (rule >= 0)
            options.scene.push_back({"rule", std::to_string(rule)});
        std::string error;
        ASSERT_TRUE(applyScene(form, options, error)) << error;
        const std::string ruleText = rule >= 0 ? std::to_string(rule) : "";
        int compared = 0;
        for (const auto& [name, value] : runSettings(form)) {
            if (name == "field" || (name == "rule" && rule >= 0))
                continue;
            EXPECT_EQ(startingValue(name, ruleText), value) << name << " under rule " << rule;
            ++compared;
        }
        EXPECT_EQ(compared, int(settingColumns().size()) - (rule >= 0 ? 3 : 2))
            << "every column but the field, the agent file and a rule given";
        EXPECT_EQ(startingValue("field", ruleText), "1920x1080") << "the headless runner's own";
    }
}
