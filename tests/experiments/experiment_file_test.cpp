/*
 * Checks how the text of an experiment file becomes a checked list of runs and the command line of
 * each one. A test writes TOML text to a temporary file and reads it back through readExperiment,
 * which leaves either an experiment or an error that starts with the path and line. From an
 * accepted experiment, runList or runAt makes the numbered runs, and headlessArguments and
 * runSettingValues turn a run into options or table values. Reading happens in the helper's
 * constructor, so a scene file that an experiment names must be written first and stay alive until
 * then.
 */
#include "experiments/experiment_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

/// Writes `text` as an experiment file and reads it back.
struct ExperimentText {
    // The whole round trip happens during construction, so a test only has to look at the
    // experiment or the error afterwards. The file stays on disk for as long as the object lives.
    explicit ExperimentText(const std::string& text)
    {
        // mkstemps writes the unique name over the six X characters in place, so this must be a
        // writable array and not a pointer to a literal. The 5 passed below is the length of the
        // suffix ".toml", which stays as it is.
        char name[] = "/tmp/experiment-XXXXXX.toml";
        const int fd = mkstemps(name, 5);
        // Only the unique name is wanted from mkstemps: the text is written through a stream
        // opened by path, so the descriptor would otherwise stay open for each of the many cases.
        close(fd);
        path = name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before readExperiment opens it. A named stream could still hold the text in its
        // buffer at that point.
        std::ofstream(path) << text;
        experiment = readExperiment(path, error);
    }
    // Removing the file here also covers a test that leaves early through a failed ASSERT.
    ~ExperimentText() { std::remove(path.c_str()); }
    std::string path, error;
    // Empty when the file was refused; the reason is then in the error string.
    std::optional<Experiment> experiment;
};

} // namespace

// Feeds one faulty text at a time and looks for the line and key in the error. Lines count from 1,
// and a key inside a table carries the table's name: in "[scene]\nradius = 900\n" the fault is
// ":2: scene.radius".
TEST(ExperimentFile, EveryMistakeIsRefusedWithItsLineAndKey)
{
    // A message may be only the beginning of the real one, and for TOML syntax errors it is just
    // the line. Some limits come from several values together: 1000 repetitions of 800 radii are
    // 800000 runs and still fit, but 80 sizes make 64000000, so the size is blamed. With 45 steps
    // measured every 10, the last measured row is at step 40, outside the last 5 steps.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"steps = 10\nspeed = 3\n", ":2: speed: is no key"},
        {"steps = 10\n[scene]\nrule = 2\nwings = 3\n", ":4: scene.wings: is no setting"},
        {"[scene]\nradius = 900\n", ":2: scene.radius: must be a whole number from 1 to 800, not 900"},
        {"[scene]\nrender-interval = 5\n", ":2: scene.render-interval: must be 1, 10, 100 or 1000, not 5"},
        {"[scene]\ntrails = 1\n", ":2: scene.trails: must be true or false"},
        {"[vary]\nvariation = [0, 6284]\n", ":2: vary.variation: must be a whole number from 0 to 6283, not 6284"},
        {"[scene]\npopulation = 1000001\n", ":2: scene.population: must be a whole number from 3 to 1000000"},
        {"[scene]\nstereo = true\nflat = true\n", ":3: scene.flat: cannot be true with stereo"},
        {"[scene]\nflat = true\n[vary]\nstereo = [false, true]\n", ":2: scene.flat: cannot be true with stereo"},
        {"field = \"1000001x100\"\n", ":1: field: must be a width and a height from 16 to 1000000"},
        {"field = \"9000x100\"\n[outputs]\nvideo = true\n", ":1: field: must be at most 8192x8192 with a picture or video"},
        {"\n[vary]\nradius = { from = 20, to = 400, step = 0 }\n", ":3: vary.radius.step: must not be 0"},
        {"[vary]\nradius = { from = 400, to = 20, step = 20 }\n", ":2: vary.radius: runs the wrong way"},
        {"[vary]\nseed = { from = -4294967295, to = 4294967295, step = -4294967295 }\n",
         ":2: vary.seed: runs the wrong way"},
        {"[vary]\nradius = { from = 700, to = 900, step = 100 }\n", ":2: vary.radius: must be a whole number from 1 to 800, not 900"},
        {"[vary]\nradius = { from = 1, to = 9, by = 2 }\n", ":2: vary.radius.by: is not part of a range"},
        {"[vary]\nindependence = []\n", ":2: vary.independence: needs at least one value"},
        {"[vary]\ntrails = { from = 0, to = 1 }\n", ":2: vary.trails: needs a list"},
        {"[scene]\nrule = 2\n[vary]\nrule = [1, 2]\n", ":4: vary.rule: is fixed under [scene] as well"},
        {"[scene]\nstereo = true\ncolour-mode = 3\n", ":3: scene.colour-mode: cannot be 3 with stereo"},
        {"repetitions = 0\n", ":1: repetitions: must be a whole number from 1"},
        {"steps = -1\n", ":1: steps: must be a whole number from 0"},
        {"field = \"1920by1080\"\n", ":1: field: must be a width and a height"},
        {"measure = \"every 0\"\n", ":1: measure: must be \"every N\""},
        {"measure = \"sometimes\"\n", ":1: measure: must be \"every N\""},
        {"time = \"90:00\"\n", ":1: time: must be a time limit of a run on a cluster, \"HH:MM:SS\""},
        {"time = \"1-24:00:00\"\n", ":1: time: must be"},
        {"time = \"2:60:00\"\n", ":1: time: must be"},
        {"time = \"00:00:00\"\n", ":1: time: must be"},
        {"time = \"-1:00:00\"\n", ":1: time: must be"},
        {"time = 3600\n", ":1: time: must be"},
        {"[scene]\nseed = 4294967296\n", ":2: scene.seed: must be a whole number from 0 to 4294967295"},
        {"[scene]\nopen-agents = \"no-such-flock.txt\"\n", ":2: scene.open-agents: cannot read the file"},
        {"[outputs]\nfilm = true\n", ":2: outputs.film: is no output"},
        {"[plots]\ntitle = true\n", ":2: plots.title: is no key of [plots] (titles)"},
        {"[plots]\ntitles = 1\n", ":2: plots.titles: must be true or false, not 1"},
        {"[scene]\ninstrument1 = \"Piano\"\n", ":2: scene.instrument1: must be Mbox, Glock, Rhodes or Breath, not 'Piano'"},
        {"[vary]\ninstrument2 = [\"Mbox\", 3]\n", ":2: vary.instrument2: must be Mbox, Glock, Rhodes or Breath, not 3"},
        {"[scene]\nmusicians = \"3\"\n", ":2: scene.musicians: must be two agent numbers from 0 to 699"},
        {"[scene]\nmusicians = \"0,700\"\n", ":2: scene.musicians: must be two agent numbers"},
        {"[scene]\nmusicians = \"0, 7\"\n", ":2: scene.musicians: must be two agent numbers"},
        {"[scene]\nclear-interval = 20\n", ":2: scene.clear-interval: must be 0, 15, 30 or 60, not 20"},
        {"steps = 10\nname = \"unclosed\n", ":2: "},
        {"steps = 10\nsteps = 20\n", ":2: "},
        {"scene = 3\n", ":1: scene: must be a table"},
        {"[vary]\nseed = { from = 0, to = 4294967295 }\n", ":2: vary.seed: has 4294967296 values"},
        {"repetitions = 1000\n[vary]\nradius = { from = 1, to = 800 }\nsize = { from = 1, to = 80 }\n",
         ":4: vary.size: makes more than 10000000 runs"},
        {"measure = \"every 99999999999\"\n", ":1: measure: must be \"every N\" (N from 1 to 2147483647)"},
        {"measure = \"every 5 \"\n", ":1: measure: must be \"every N\""},
        // Settings that depend on each other, checked for every run before any starts.
        {"[scene]\nmusicians = \"0,600\"\npopulation = 10\n",
         ":2: scene.musicians: must be agents from 0 to 9 with a population of 10, not 0,600"},
        {"[scene]\nmusicians = \"0,300\"\n", ":2: scene.musicians: must be agents from 0 to 299"},
        {"[scene]\nmusicians = \"0,20\"\n[vary]\npopulation = [30, 20]\n", ":2: scene.musicians: must be agents from 0 to 19"},
        {"[scene]\npopulation = 30\n[vary]\nmusicians = [\"0,1\", \"29,30\"]\n", ":4: vary.musicians: must be agents"},
        {"field = \"64x65\"\n[vary]\nmeasure-radius = [0, 33]\n",
         ":3: vary.measure-radius: must be from 0 to 32 on a field 65 high, not 33"},
        {"[vary]\nfield = [\"400x300\", \"400\"]\n", ":2: vary.field: must be a width and a height from 16 to 1000000"},
        {"field = \"400x300\"\n[vary]\nfield = [\"400x300\"]\n", ":1: field: is varied as well"},
        {"[together]\npopulation = [100, 200]\nfield = [\"400x300\"]\n",
         ":3: together.field: has 1 values, not 2 as together.population"},
        {"[together]\npopulation = [100, 200]\nradius = [1, 2]\n[vary]\nradius = [3]\n",
         ":3: together.radius: is varied under [vary] as well"},
        {"[scene]\npopulation = 100\n[together]\npopulation = [100, 200]\n",
         ":4: together.population: is fixed under [scene] as well"},
        {"summary = \"last 0\"\n", ":1: summary: must be \"last N\" (N from 1) or \"end\", not 'last 0'"},
        {"summary = \"mean\"\n", ":1: summary: must be \"last N\""},
        {"steps = 45\nmeasure = \"every 10\"\nsummary = \"last 5\"\n",
         ":3: summary: \"last 5\" holds no measured row of a run of 45 steps measured every 10 steps"},
        {"steps = 30\nmeasure = \"every 2\"\nsummary = \"last 5\"\n[vary]\nrender-interval = [1, 10]\n",
         ":3: summary: \"last 5\" holds no measured row of a run of 30 steps measured every 20 steps"},
        {"summary = \"last 5\"\n[scene]\nopen-agents = \"AGENTS\"\n", ":1: summary: \"last 5\" cannot go with open-agents"},
    };
    // An agent file that reads, so that what is wrong is the summary.
    const std::string agents = std::filesystem::temp_directory_path() / "experiment-file-test-agents.txt";
    std::ofstream(agents) << "3\n0\n0\n0\n";
    // The checks in this loop are EXPECTs, so one failing case does not hide the others and the
    // agent file is still removed at the end.
    for (const auto& c : cases) {
        std::string text = c.text;
        // The agent file's path is known only at run time, so the table holds a six-letter marker
        // that is replaced before the text is written.
        if (const std::size_t at = text.find("AGENTS"); at != std::string::npos)
            text.replace(at, 6, agents);
        const ExperimentText file(text);
        EXPECT_FALSE(file.experiment) << c.text;
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the error begins with the file's path, not merely that it contains it.
        EXPECT_EQ(file.error.rfind(file.path + ":", 0), 0u) << file.error;
        EXPECT_NE(file.error.find(c.message), std::string::npos) << "file:\n" << text << "message: " << file.error;
    }
    std::remove(agents.c_str());
}

// Follows one file from its text to the arguments of a run: the varied settings are crossed, the
// repetitions lie innermost, and each run gets a seed derived for it.
TEST(ExperimentFile, RunsAreTheProductInFileOrderEachRepeatedWithSeedsOfTheirOwn)
{
    // The range counts down and includes both ends: from 50 to 10 by -20 gives 50, 30, 10.
    const ExperimentText file("name = \"small\"\nsteps = 30\nfield = \"200x100\"\nseed = 7\nrepetitions = 3\n"
                              "measure = \"every 5\"\n[scene]\nrule = 2\npopulation = 40\n"
                              "[vary]\nvariation = [0, 100]\nradius = { from = 50, to = 10, step = -20 }\n");
    ASSERT_TRUE(file.experiment) << file.error;
    const Experiment& e = *file.experiment;
    EXPECT_EQ(e.name, "small");
    EXPECT_EQ(e.measureEvery, 5);
    ASSERT_EQ(e.vary.size(), 2u);
    EXPECT_EQ(e.vary[0].name, "variation") << "file order, not sorted by name";
    EXPECT_EQ(e.vary[1].values, (std::vector<std::string>{"50", "30", "10"}));

    const std::vector<ExperimentRun> runs = runList(e);
    // Two variations by three radii by three repetitions, 18 runs. The size is asserted because
    // the lines below index into the list.
    ASSERT_EQ(runs.size(), 2u * 3 * 3);
    std::set<std::uint32_t> seeds;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ExperimentRun& r = runs[i];
        EXPECT_EQ(r.number, int(i));
        EXPECT_EQ(r.repetition, int(i % 3));
        // One variation lasts for 3 radii times 3 repetitions, so it changes at run 9.
        EXPECT_EQ(r.varied[0], i < 9 ? "0" : "100") << "the first key varies slowest";
        // Dropping the repetition with i / 3 leaves the combination, and its remainder by 3 is the
        // place in the radius list. Run 13 gives 13 / 3 = 4, then 4 % 3 = 1, so 50 - 20 = 30.
        EXPECT_EQ(r.varied[1], std::to_string(50 - 20 * int(i / 3 % 3)));
        // A set keeps one copy of equal seeds, so its size matches the number of runs only if they
        // all differ.
        seeds.insert(r.seed);
    }
    EXPECT_EQ(seeds.size(), runs.size()) << "no two runs share a seed";
    EXPECT_EQ(runList(e)[5].seed, runs[5].seed) << "stable for the file";

    // Run 4 has variation 0, radius 30 and repetition 1. The fixed options come first, then the
    // settings, then the measuring and output options; the metrics file is named by the run
    // number.
    const std::vector<std::string> args = headlessArguments(e, runs[4], "/out");
    const std::vector<std::string> expected = {
        "--headless",    "--seed",   std::to_string(runs[4].seed), "--steps",   "30",
        "--field",       "200x100",  "--rule",                     "2",         "--population",
        "40",            "--variation", "0",                       "--radius",  "30",
        "--measure-every", "5",      "--metrics",                  "/out/runs/4.csv", "--atomic",
        "--one-core"};
    EXPECT_EQ(args, expected);
}

// Here [vary] stands above [scene], so the size option must come before the rule. A true switch is
// passed as a bare option and a false one is spelled out as "=false", so that it is still stated
// to the run.
TEST(ExperimentFile, SettingsGoInFileOrderAndOutputsUnderTheRunsFolder)
{
    const ExperimentText file("[vary]\nsize = [4]\n[scene]\nrule = 18\ntrails = true\nstereo = false\n"
                              "[outputs]\npicture = true\nvideo = true\nagents = true\ntrajectories = true\n");
    ASSERT_TRUE(file.experiment) << file.error;
    const std::vector<std::string> args = headlessArguments(*file.experiment, runList(*file.experiment)[0], "/o");
    // Skips the seven leading words: --headless, then --seed, --steps and --field with a value
    // each. The seed is derived and would only clutter the comparison.
    const std::vector<std::string> tail(args.begin() + 7, args.end());
    const std::vector<std::string> expected = {"--size",      "4",           "--rule",  "18",
                                               "--trails",    "--stereo=false", "--measure-every", "1",   "--metrics",
                                               "/o/runs/0.csv", "--atomic",  "--one-core", "--picture",
                                               "/o/runs/0.png", "--record",  "/o/runs/0.mp4", "--save-agents",
                                               "/o/runs/0.txt", "--trajectories", "/o/runs/0.nc"};
    EXPECT_EQ(tail, expected);
}

// The film's settings reach the runs as the command line spells them.
TEST(ExperimentFile, MusicAndShowSettingsGoToTheRunsAsOptions)
{
    const ExperimentText file("[scene]\nmusic = true\nmusicians = \"0,15\"\nkeys = 47\nauto-run = true\n"
                              "[vary]\ninstrument1 = [\"Glock\", \"Breath\"]\n");
    ASSERT_TRUE(file.experiment) << file.error;
    // Run 1 takes the second instrument in the list, "Breath".
    const std::vector<std::string> args = headlessArguments(*file.experiment, runList(*file.experiment)[1], "/o");
    // Eight words after the seven leading ones: the two switches take one word each, the other
    // three settings two.
    const std::vector<std::string> settings(args.begin() + 7, args.begin() + 15);
    const std::vector<std::string> expected = {"--music", "--musicians", "0,15", "--keys", "47", "--auto-run",
                                               "--instrument1", "Breath"};
    EXPECT_EQ(settings, expected);
}

// A seed given as a setting, under [scene] or as a list under [vary], replaces the derived ones.
// Repetitions then share it too: two rules by two repetitions make four runs, all with seed 99.
TEST(ExperimentFile, ASeedInTheFileIsUsedAsItIs)
{
    for (const char* text : {"repetitions = 2\n[scene]\nseed = 99\n[vary]\nrule = [1, 2]\n",
                             "repetitions = 2\n[vary]\nrule = [1, 2]\nseed = [99]\n"}) {
        const ExperimentText file(text);
        ASSERT_TRUE(file.experiment) << file.error;
        const std::vector<ExperimentRun> runs = runList(*file.experiment);
        ASSERT_EQ(runs.size(), 4u);
        for (const ExperimentRun& r : runs)
            EXPECT_EQ(r.seed, 99u) << text;
    }
}

// Ties the derived seeds to a fixed algorithm. The function has to add its increment before
// mixing, since the mixing steps alone turn 0 into 0 and not into the value below.
TEST(ExperimentFile, SeedsComeFromTheMasterSeedAndTheRunNumber)
{
    // SplitMix64's published first output for state 0.
    EXPECT_EQ(splitMix64(0), 0xE220A8397B1DCDAFULL);
    // With nothing varied, the four repetitions are the whole run list, so the run number equals
    // the repetition.
    const ExperimentText a("seed = 1\nrepetitions = 4\n"), b("seed = 2\nrepetitions = 4\n");
    ASSERT_TRUE(a.experiment && b.experiment);
    const auto ra = runList(*a.experiment), rb = runList(*b.experiment);
    for (std::size_t i = 0; i < ra.size(); ++i)
        EXPECT_NE(ra[i].seed, rb[i].seed) << "run " << i;
    // Run N's seed is the upper half of output N (from 0) of the SplitMix64 generator seeded
    // with the master seed, as any published version of it gives; here from this Python:
    //   x = 1; for each run: x = (x + 0x9E3779B97F4A7C15) % 2**64; z = x
    //   z = ((z ^ z >> 30) * 0xBF58476D1CE4E5B9) % 2**64; z = ((z ^ z >> 27) * 0x94D049BB133111EB) % 2**64
    //   seed = (z ^ z >> 31) >> 32
    // A change here makes every table published so far irreproducible with the new version.
    const std::uint32_t published[] = {2433363436u, 3203108257u, 4170425070u, 1908508304u};
    // Asserted first, because the loop indexes the fixed array by the run's position.
    ASSERT_EQ(ra.size(), std::size(published));
    for (std::size_t i = 0; i < ra.size(); ++i)
        EXPECT_EQ(ra[i].seed, published[i]) << "run " << i;
}

namespace {

/// A scene file beside the experiment files of ExperimentText, named by its file name alone.
struct SceneFileText {
    // Uses the same folder as the experiment files, so that a bare file name in the experiment can
    // be found beside it.
    explicit SceneFileText(const std::string& text)
    {
        char name[] = "/tmp/scene-XXXXXX.toml";
        close(mkstemps(name, 5));
        path = name;
        std::ofstream(path) << text;
    }
    ~SceneFileText() { std::remove(path.c_str()); }
    // Drops the five characters of "/tmp/".
    std::string fileName() const { return path.substr(5); }
    std::string path;
};

} // namespace

// The scene file's settings come first; what the experiment file names holds over them.
TEST(ExperimentFile, ASceneFileIsTheBaseOfTheScene)
{
    // Both experiments vary the radius, so the 40 given here must not reach a run. The second also
    // sets the population and turns stereo on, and then the colour mode 3 given here is left out
    // of the arguments, whereas the same pair written directly under [scene] is refused.
    const SceneFileText scene("rule = 5\npopulation = 30\nradius = 40\ntrails = false\ncolour-mode = 3\n");
    for (const std::string& text :
         {"scene = \"" + scene.fileName() + "\"\n[vary]\nradius = [10, 20]\n",
          "[scene]\nstereo = true\nscene = \"" + scene.fileName() + "\"\npopulation = 50\n[vary]\nradius = [10, 20]\n"}) {
        const ExperimentText file(text);
        ASSERT_TRUE(file.experiment) << file.error;
        const Experiment& e = *file.experiment;
        // The experiment gave only a bare name, so equality with the full path shows that it was
        // resolved against the experiment file's folder.
        EXPECT_EQ(e.scenePath, scene.path);
        EXPECT_EQ(e.sceneContent.substr(0, 9), "rule = 5\n");
        const std::vector<std::string> args = headlessArguments(e, runList(e)[1], "/o");
        // Cuts the seven leading words and the six trailing ones, from --measure-every to
        // --one-core, which leaves the merged settings. An overridden setting stands where the
        // experiment file names it, not where the scene file did.
        const std::vector<std::string> settings(args.begin() + 7, args.end() - 6);
        const std::vector<std::string> expected =
            text.starts_with("scene")
                ? std::vector<std::string>{"--rule",      "5",           "--population", "30",     "--trails=false",
                                           "--colour-mode", "3",         "--radius",     "20"}
                : std::vector<std::string>{"--rule", "5", "--trails=false", "--stereo", "--population", "50", "--radius", "20"};
        EXPECT_EQ(settings, expected) << text;
    }

    // A fault inside a scene file is reported with two places: the line of the experiment that
    // names the scene, then the scene file's own path and line.
    const SceneFileText wrong("rule = 5\nradius = 900\n");
    const struct {
        std::string text, message;
    } cases[] = {
        {"scene = \"" + wrong.fileName() + "\"\n",
         ":1: scene: " + wrong.path + ":2: radius: must be a whole number from 1 to 800, not 900"},
        {"steps = 3\n[scene]\nscene = \"no-such-scene.toml\"\n", ":3: scene.scene: cannot read the scene file '/tmp/no-such-scene.toml'"},
        {"[scene]\nscene = 4\n", ":2: scene.scene: must be the scene file's name in quotes, not 4"},
        {"[vary]\nscene = [\"" + scene.fileName() + "\"]\n", ":2: vary.scene: is no setting of a run"},
    };
    for (const auto& c : cases) {
        const ExperimentText file(c.text);
        EXPECT_FALSE(file.experiment) << c.text;
        EXPECT_NE(file.error.find(c.message), std::string::npos) << "file:\n" << c.text << "message: " << file.error;
    }
}

// The population a scene file sets counts as well, and the message points at the file.
TEST(ExperimentFile, MusiciansBeyondAScenesPopulationAreRefused)
{
    const SceneFileText scene("population = 10\nmusicians = \"0,20\"\n");
    const ExperimentText file("steps = 3\nscene = \"" + scene.fileName() + "\"\n");
    EXPECT_FALSE(file.experiment);
    EXPECT_NE(file.error.find(":2: scene (musicians): must be agents from 0 to 9 with a population of 10, not 0,20"),
              std::string::npos)
        << file.error;
}

// Each run's settings are checked once the scene file, [scene], [vary] and [together] are
// merged: a run that could not start is refused before any run starts.
TEST(ExperimentFile, EveryRunsMergedSettingsAreCheckedTogether)
{
    const SceneFileText stereo("stereo = true\n");
    const SceneFileText lines("measure-radius = 300\n");
    const std::string scene = "scene = \"" + stereo.fileName() + "\"\n";
    // An empty message marks a text that must be accepted. In that one, population 40 goes with
    // musicians 0,30 and 20 with 0,10, which is valid only because [together] pairs its lists by
    // position; crossing them would put agent 30 in a flock of 20. The next case pairs them the
    // other way and is refused.
    const struct {
        std::string text, message;
    } refused[] = {
        {scene + "[vary]\nflat = [true, false]\n", ":3: vary.flat: cannot be true with stereo"},
        {scene + "[together]\nflat = [false, true]\nradius = [5, 6]\n", ":3: together.flat: cannot be true with stereo"},
        {"[scene]\nstereo = true\n[vary]\ncolour-mode = [11, 4]\n", ":4: vary.colour-mode: cannot be 4 with stereo"},
        {"[scene]\nflat = true\n[together]\nradius = [5, 6]\nstereo = [false, true]\n",
         ":2: scene.flat: cannot be true with stereo"},
        {"[together]\npopulation = [40, 20]\nmusicians = [\"0,30\", \"0,10\"]\n[vary]\nradius = [5, 6]\n", ""},
        {"[together]\npopulation = [40, 20]\nmusicians = [\"0,10\", \"0,30\"]\n",
         ":3: together.musicians: must be agents from 0 to 19 with a population of 20, not 0,30"},
        {"[together]\nfield = [\"400x400\", \"400x100\"]\nmeasure-radius = [100, 100]\n",
         ":3: together.measure-radius: must be from 0 to 50 on a field 100 high, not 100"},
        {"[outputs]\npicture = true\n[together]\nfield = [\"400x400\", \"9000x100\"]\nradius = [5, 6]\n",
         ":4: together.field: must be at most 8192x8192 with a picture or video output, not 9000x100"},
        {"field = \"400x400\"\nscene = \"" + lines.fileName() + "\"\n",
         ":2: scene (measure-radius): must be from 0 to 200 on a field 400 high, not 300"},
    };
    for (const auto& c : refused) {
        const ExperimentText file(c.text);
        // Needs its own branch, since searching for an empty string always succeeds and would
        // check nothing.
        if (c.message.empty()) {
            EXPECT_TRUE(file.experiment) << c.text << file.error;
            continue;
        }
        EXPECT_FALSE(file.experiment) << c.text;
        EXPECT_NE(file.error.find(c.message), std::string::npos) << "file:\n" << c.text << "message: " << file.error;
    }
}

// The limit on runs counts the points of [together] and the repetitions, with [vary] or without.
TEST(ExperimentFile, TheRunLimitCountsTogetherAndRepetitions)
{
    // The lists under [together] count once, as three points and not nine, but three times
    // 10000000 is already too many. The first key of the table is the one blamed.
    const ExperimentText tooMany("repetitions = 10000000\n[together]\nradius = [1, 2, 3]\nsize = [1, 2, 3]\n");
    EXPECT_FALSE(tooMany.experiment);
    EXPECT_NE(tooMany.error.find(":3: together.radius: makes more than 10000000 runs"), std::string::npos)
        << tooMany.error;
    // Two points times 5000000 is exactly the limit, which is still allowed. Only the reading is
    // tested here; the run list itself is not built.
    const ExperimentText atTheLimit("repetitions = 5000000\n[together]\nradius = [1, 2]\n");
    EXPECT_TRUE(atTheLimit.experiment) << atTheLimit.error;
    // Two sizes double the count to 20000000, and the blame moves to the varied key that went
    // over.
    const ExperimentText withVary("repetitions = 5000000\n[together]\nradius = [1, 2]\n[vary]\nsize = [1, 2]\n");
    EXPECT_NE(withVary.error.find(":5: vary.size: makes more than 10000000 runs"), std::string::npos)
        << withVary.error;
}

// An error that quoted the whole value would run to millions of characters, so its length beyond
// the path must stay under 200 while the start of the list is still shown.
TEST(ExperimentFile, AHugeValueInTheWrongPlaceIsQuotedOnlyByItsStart)
{
    std::string items;
    for (int i = 0; i < 1000000; ++i)
        items += i ? ", 7" : "7";
    for (const std::string& text : {"steps = [" + items + "]\n", "[scene]\nmusicians = [" + items + "]\n"}) {
        const ExperimentText file(text);
        EXPECT_FALSE(file.experiment);
        // The failure text is cut as well, so that a broken limit does not flood the test output.
        EXPECT_LT(file.error.size(), file.path.size() + 200) << file.error.substr(0, 300);
        EXPECT_NE(file.error.find("not [ 7, 7, 7"), std::string::npos) << file.error.substr(0, 300);
    }
}

// A run made from its number alone must match the entry in the full list, seed included, so that
// it does not matter which way a run was obtained.
TEST(ExperimentFile, AnyRunIsMadeAloneAsTheListMakesIt)
{
    // Two radii by three rules by three repetitions make 18 runs. Run 7 is combination 7 / 3 = 2
    // and repetition 1, which means radius 10 and rule 3.
    const ExperimentText file("seed = 5\nrepetitions = 3\n[vary]\nradius = [10, 20]\nrule = [1, 2, 3]\n");
    ASSERT_TRUE(file.experiment) << file.error;
    const std::vector<ExperimentRun> runs = runList(*file.experiment);
    ASSERT_EQ(runCount(*file.experiment), runs.size());
    for (const ExperimentRun& r : runs) {
        const ExperimentRun alone = runAt(*file.experiment, r.number);
        EXPECT_EQ(alone.seed, r.seed);
        EXPECT_EQ(alone.varied, r.varied);
        EXPECT_EQ(alone.combination, r.combination);
        EXPECT_EQ(alone.repetition, r.repetition);
    }
}

// Population and field together keep the density; the points vary slowest.
TEST(ExperimentFile, TogetherPointsAreCrossedWithTheVariedSettings)
{
    // Although [vary] stands first in the text, the values of [together] come first in each run's
    // varied list and change slowest.
    const ExperimentText file("repetitions = 2\n[vary]\nvariation = [0, 100, 200]\n"
                              "[together]\npopulation = [100, 400]\nfield = [\"300x200\", \"600x400\"]\n");
    ASSERT_TRUE(file.experiment) << file.error;
    const std::vector<ExperimentRun> runs = runList(*file.experiment);
    ASSERT_EQ(runs.size(), 2u * 3 * 2);
    for (const ExperimentRun& r : runs) {
        // Each point covers three variations by two repetitions, so the second point starts at run
        // 6.
        const bool big = r.number >= 6;
        // The combination number ignores the repetition, so runs 6 and 7 are both combination 3.
        EXPECT_EQ(r.combination, r.number / 2);
        EXPECT_EQ(r.varied, (std::vector<std::string>{big ? "400" : "100", big ? "600x400" : "300x200",
                                                      std::to_string(100 * (r.combination % 3))}));
    }
    EXPECT_EQ(runAt(*file.experiment, 7).varied, runs[7].varied) << "made alone, the same";
    EXPECT_EQ(runCount(*file.experiment), runs.size());
    const std::vector<std::string> args = headlessArguments(*file.experiment, runs[7], "/o");
    // Starts at --field, because a field under [together] replaces the value of that leading
    // option and is not repeated among the settings. The settings themselves follow the file, so
    // here the variation comes before the population.
    const std::vector<std::string> head(args.begin() + 5, args.begin() + 13);
    EXPECT_EQ(head, (std::vector<std::string>{"--field", "600x400", "--variation", "0", "--population", "400",
                                              "--measure-every", "1"}));
}

// Every table has every setting, so that the tables of two experiments stack: a fixed
// setting, one left to the panel and one the rule's presets set all have their value.
TEST(ExperimentFile, EveryRunHasAValueForEverySettingColumn)
{
    const ExperimentText file("field = \"500x400\"\n[scene]\nrule = 18\nstereo = true\n[vary]\nsize = [4, 6]\n");
    ASSERT_TRUE(file.experiment) << file.error;
    const std::vector<std::string> columns = settingColumns();
    // Only the first seven columns are fixed by name and order here; later ones are looked up by
    // name.
    const std::vector<std::string> first(columns.begin(), columns.begin() + 7);
    EXPECT_EQ(first, (std::vector<std::string>{"rule", "space", "population", "field", "radius", "independence",
                                               "variation"}));
    // Run 1 has the second size, 6.
    const std::vector<std::string> values = runSettingValues(*file.experiment, runList(*file.experiment)[1]);
    // Values and columns are matched by position, so a difference in length must stop the test
    // before they are paired.
    ASSERT_EQ(values.size(), columns.size());
    std::map<std::string, std::string> byName;
    for (std::size_t i = 0; i < columns.size(); ++i)
        byName[columns[i]] = values[i];
    // Looking up a missing column inserts an empty string, so the comparison fails with a readable
    // message.
    EXPECT_EQ(byName["rule"], "18");
    EXPECT_EQ(byName["field"], "500x400");
    EXPECT_EQ(byName["population"], "300") << "the panel's own";
    EXPECT_EQ(byName["independence"], "1000") << "the orbit rules' preset";
    EXPECT_EQ(byName["size"], "6") << "given over the preset";
    EXPECT_EQ(byName["colour-mode"], "11") << "stereo is colour mode 11";
    // Uses count because the index operator would add the key it is asked about.
    EXPECT_EQ(byName.count("seed"), 0u) << "the seed has its own column";
}
