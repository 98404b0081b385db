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
