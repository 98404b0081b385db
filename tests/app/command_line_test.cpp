/*
 * Feeds written-out command lines to the parser and compares the options, the error text or the
 * resulting form with what is expected. The work has two stages: readOptions checks the words and
 * which options may go together, and keeps scene settings as text; applyScene then checks that
 * text against a form's controls and sets them. The help and the saved scene are held against live
 * forms, so that ranges, captions and setting names cannot drift apart. No form is shared between
 * tests, so their order does not matter.
 */
#include "app/command_line.h"
#include "app/headless.h"
#include "ui/unit1.h"

#include <QRadioButton>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds the argument array a main function would get. The pointers lead into the by-value args,
// so they hold only until this function returns.
Options read(std::vector<std::string> args)
{
    // The program's name takes place 0. It must go in before any pointer is taken, because
    // inserting moves the strings the pointers would lead to.
    args.insert(args.begin(), "flockwork");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The array has no closing null pointer, so the count alone tells where it ends.
    return readOptions(int(argv.size()), argv.data());
}

} // namespace

TEST(CommandLine, ReadsTheHeadlessRunsOptions)
{
    // Takes both ends of the undrawn field's range at once: 1000000 is the largest side and 16 the
    // smallest. With a picture or video the same width would be refused, being over 8192.
    const Options big = read({"--headless", "--field", "1000000x16", "--flat"});
    ASSERT_EQ(big.error, "");
    EXPECT_EQ(big.fieldWidth, 1000000) << "nothing drawn, so no limit of a picture";
    EXPECT_TRUE(big.flat);
    // The later of two mentions wins, so a switch can be turned off again after it was given.
    EXPECT_FALSE(read({"--headless", "--flat", "--flat=false"}).flat) << "as an experiment hands a switch that is off";
    // Mixes the two ways of giving a value, a separate word and an equals sign, and has the ending
    // in capitals to show that .MKV passes as .mkv does.
    const Options o = read({"--headless", "--steps", "250", "--field=640x360", "--rule", "18", "--size=5",
                            "--trails", "--stereo", "--seed", "7", "--fps", "30", "--record", "run.MKV",
                            "--picture", "end.png", "--save-agents", "end.txt", "--metrics", "m.csv",
                            "--open-agents", "start.txt"});
    ASSERT_EQ(o.error, "");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.steps, 250);
    EXPECT_EQ(o.fieldWidth, 640);
    EXPECT_EQ(o.fieldHeight, 360);
    // Only rule, size, trails and stereo are scene settings; the seed, the files and the rest have
    // fields of their own. The count is asserted because the loop below indexes the list.
    ASSERT_EQ(o.scene.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"rule", "18"}, {"size", "5"}, {"trails", "true"}, {"stereo", "true"}};
    // Settings keep the order they were given in, and their values stay text: 18 is still the
    // string "18", and a bare switch such as --trails becomes "true".
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::pair(o.scene[i].name, o.scene[i].value), expected[i]);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.framesPerSecond, 30);
    EXPECT_EQ(o.record, "run.MKV");
    EXPECT_EQ(o.picture, "end.png");
    EXPECT_EQ(o.saveAgents, "end.txt");
    EXPECT_EQ(o.metrics, "m.csv");
    EXPECT_EQ(o.openAgents, "start.txt");
}

TEST(CommandLine, RefusesWhatCannotRun)
{
    // Each error is the start of the expected message, so a case may leave out the tail. The
    // drawn-field limit is tried with the output named after the field and before it, since the
    // order must not matter: 8193x100 with a picture and 64x8193 with a video both fail by one
    // pixel. Musicians meet two limits: "3,-1" fails the fixed range of 0 to 699, while "0,300"
    // passes that and fails against the population of 300, whose last agent is 299.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--headless", "--steps", "-1"}, "--steps needs a whole number from 0 to 2147483647, not '-1'"},
        {{"--headless", "--steps"}, "--steps needs a whole number from 0 to 2147483647"},
        {{"--headless", "--field", "640"}, "--field needs a width and a height from 16 to 1000000, as in 1920x1080, not '640'"},
        {{"--headless", "--field", "1000001x100"}, "--field needs a width and a height from 16 to 1000000"},
        {{"--headless", "--field", "8193x100", "--picture", "end.png"},
         "--field must be at most 8192x8192 with a picture or video output, not 8193x100"},
        {{"--headless", "--record", "run.mkv", "--field", "64x8193"},
         "--field must be at most 8192x8192 with a picture or video output, not 64x8193"},
        {{"--headless", "--flat", "--stereo"}, "--flat cannot be true with stereo, which gives the agents a depth"},
        {{"--flat"}, "--flat works only with --headless"},
        {{"--stereo", "--colour-mode", "3"}, "--colour-mode cannot be 3 with stereo, which is colour mode 11"},
        {{"--musicians", "0,300"}, "--musicians must be agents from 0 to 299 with a population of 300, not 0,300"},
        {{"--headless", "--flat=yes"}, "--flat needs true or false, not 'yes'"},
        {{"--headless", "--field", "64x64x"}, "--field needs a width"},
        {{"--headless", "--rule", "two"}, "--rule needs a whole number"},
        {{"--headless", "--record", "run.avi"}, "--record needs a name ending in .mp4, .webm or .mkv, not 'run.avi'"},
        {{"--headless", "--picture"}, "--picture needs a file name"},
        {{"--headless", "--picture", "end.jpg"}, "--picture needs a name ending in .png or .bmp, not 'end.jpg'"},
        {{"--headless", "--picture", "end"}, "--picture needs a name ending in .png or .bmp, not 'end'"},
        {{"--headless", "--rule", "1x"}, "--rule needs a whole number, not '1x'"},
        {{"--fps", "0"}, "--fps needs a whole number from 1 to 240, not '0'"},
        {{"--record", "run.mp4"}, "--record works only with --headless"},
        {{"--steps", "5"}, "--steps works only with --headless"},
        {{"--trails=1"}, "--trails needs true or false, not '1'"},
        {{"--obstacle2", "5;7"}, "--obstacle2 needs a corner \"X,Y\" with each from -15 to 1000000, or \"hidden\", not '5;7'"},
        {{"--headless", "--scene"}, "--scene needs a file name"},
        {{"--save-scene", "s.toml"}, "--save-scene works only with --headless"},
        {{"--scene", "/no/such/scene.toml"}, "cannot read the scene file '/no/such/scene.toml': No such file"},
        {{"--atomic"}, "--atomic works only with --headless"},
        {{"--headless", "--measure-every", "-1"}, "--measure-every needs a whole number from 0"},
        {{"--experiment", "e.toml"}, "--experiment needs --out DIR"},
        {{"--out", "d"}, "--out works only with --experiment"},
        {{"--jobs", "2"}, "--jobs works only with --experiment"},
        {{"--experiment", "e.toml", "--out", "d", "--jobs", "0"}, "--jobs needs a whole number from 1 to 1024"},
        {{"--experiment", "e.toml", "--out", "d", "--list", "--collect"}, "--list, --run, --collect and --slurm are one each"},
        {{"--experiment", "e.toml", "--out", "d", "--submit"}, "--submit works only with --slurm"},
        {{"--experiment", "e.toml", "--out", "d", "--headless"}, "--experiment and --headless cannot go together"},
        {{"--experiment", "e.toml", "--out", "d", "--radius", "9"}, "the runs' settings and seeds go in the experiment file"},
        {{"--experiment", "e.toml", "--out", "d", "--music"}, "the runs' settings and seeds go in the experiment file"},
        {{"--experiment", "e.toml", "--out", "d", "--musicians", "0,1"}, "the runs' settings and seeds go in the experiment file"},
        {{"--instrument1", "Piano"}, "--instrument1 needs Mbox, Glock, Rhodes or Breath, not 'Piano'"},
        {{"--instrument2"}, "--instrument2 needs Mbox, Glock, Rhodes or Breath, not ''"},
        {{"--musicians", "3"}, "--musicians needs two agent numbers from 0 to 699, as in \"0,15\", not '3'"},
        {{"--musicians", "3,-1"}, "--musicians needs two agent numbers"},
        {{"--midi", "notes.mid"}, "--midi works only with --headless"},
    };
    for (const auto& c : cases) {
        // A command line that is wrongly accepted leaves the error empty, which differs from every
        // expected text, so it fails here too.
        const Options o = read(c.args);
        EXPECT_EQ(o.error.substr(0, std::string(c.error).size()), c.error) << c.args[0] << " ...: " << o.error;
    }
}

// The ranges --help gives are the controls' own: a control changed without its help line fails here.
TEST(CommandLine, AHeadlessRunLeavesQtsPlatformOut)
{
    // Holds the platform option in both spellings, with one and with two dashes, each followed by
    // its value as a word of its own, and another Qt option that must survive.
    std::vector<std::string> args = {"flockwork", "-platform", "xcb",    "--headless",
                                     "--platform", "wayland",  "-style", "fusion"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // Writes a null pointer as "(end)", so that comparing the text also proves that the list
    // closes with exactly one, as the argument array of a main function does.
    const auto joined = [](const std::vector<char*>& kept) {
        std::string all;
        for (char* a : kept)
            all += a ? std::string(a) + " " : "(end)";
        return all;
    };
    // For a headless run both platform options go together with their values: of eight words four
    // remain. A value left behind would show up as a stray xcb or wayland.
    EXPECT_EQ(joined(qtArguments(int(argv.size()), argv.data(), true)), "flockwork --headless -style fusion (end)");
    // Without a headless run the words pass through unchanged, although --headless is among them:
    // the flag passed in decides, not the list.
    EXPECT_EQ(joined(qtArguments(int(argv.size()), argv.data(), false)),
              "flockwork -platform xcb --headless --platform wayland -style fusion (end)");
}

TEST(CommandLine, TheHelpGivesTheControlsRanges)
{
    TForm1 form(QSize(640, 480), 1u);
    // Groups numbered from 0 end at their count less one, so the 22 rules give 0 to 21. Notes per
    // second and pen width are numbered from 1 and end at the count itself.
    const struct {
        const char* option;
        int low, high;
    } controls[] = {
        {"--rule", 0, form.RadioGroupRules->count() - 1},
        {"--space", 0, form.RadioGroupSpace->count() - 1},
        {"--population", form.TrackBarPopulation->min(), form.TrackBarPopulation->max()},
        {"--radius", form.TrackBarRadius->min(), form.TrackBarRadius->max()},
        {"--colour-mode", 0, form.RadioGroupColor->count() - 1},
        {"--shape", 0, form.RadioGroupAgentViz->count() - 1},
        {"--size", form.TrackBarSize->min(), form.TrackBarSize->max()},
        {"--independence", form.TrackBarIndependence->min(), form.TrackBarIndependence->max()},
        {"--variation", form.TrackBarVariance->min(), form.TrackBarVariance->max()},
        {"--notes-per-second", 1, form.RadioGroupBeatsPerSecond->count()},
        {"--speed", form.TrackBarSimSpeed->min(), form.TrackBarSimSpeed->max()},
        {"--colour-range", form.TrackBarColorRange->min(), form.TrackBarColorRange->max()},
        {"--stereo-depth", form.TrackBarDepth->min(), form.TrackBarDepth->max()},
        {"--stereo-right-colour", form.TrackBarCyan->min(), form.TrackBarCyan->max()},
        {"--spectrum", 0, form.RadioGroupSpectrum->count() - 1},
        {"--outline", 0, form.RadioGroupOutline->count() - 1},
        {"--pen-width", 1, form.RadioGroupPenWidth->count()},
    };
    const std::string help = usage();
    for (const auto& c : controls) {
        // Matches a line such as "  --rule N  ... (0 to 21)". The middle part may hold neither a
        // line break nor an opening bracket, so the range must be the first bracket on the
        // option's own line, and a neighbour's range cannot stand in for it.
        const std::regex line(std::string("\n  ") + c.option + " N +[^\n(]*\\(" + std::to_string(c.low) + " to "
                              + std::to_string(c.high) + "\\)");
        EXPECT_TRUE(std::regex_search(help, line)) << c.option;
    }
}

// A user finds rule 18 by its caption: every item of the numbered groups is in --help, after
// its number, at the start of a column.
TEST(CommandLine, TheHelpNamesEveryItemByNumberAndCaption)
{
    TForm1 form(QSize(640, 480), 1u);
    const std::string help = usage();
    for (RadioGroup* group :
         {form.RadioGroupRules, form.RadioGroupSpace, form.RadioGroupColor, form.RadioGroupAgentViz})
        for (int i = 0; i < group->count(); ++i) {
            // Some captions may already begin with their number. It is cut off and put back, so
            // that item 2 is looked for as "2 " and its caption either way, not with the number
            // twice.
            std::string caption = group->button(i)->text().toStdString();
            const std::string number = std::to_string(i) + " ";
            if (caption.starts_with(number))
                caption.erase(0, number.size());
            const std::string item = number + caption;
            // At the end of a line, or before the next column.
            const std::size_t at = std::min(help.find(item + "\n"), help.find(item + "  "));
            // The value for "not found" is the largest there is, so the smaller of the two results
            // has it only when both searches fail. The test must stop then, before the position is
            // used.
            ASSERT_NE(at, std::string::npos) << item;
            // Two blanks must stand before the number. Item 2 found inside a 12 would have the
            // digit 1 there instead.
            EXPECT_EQ(help.substr(at - 2, 2), "  ") << item;
        }
    EXPECT_NE(help.find("Ctrl+Q"), std::string::npos);
}

// What --help offers as scene options is what a saved scene holds, key for key: a setting
// that one of them leaves out cannot be carried from the command line to a file or back.
TEST(CommandLine, TheHelpAndASavedSceneNameTheSameSettings)
{
    const std::string help = usage();
    // The two headings bound the part of the help that lists scene options. Rewording either one
    // stops the test at the assertions below, before a false position can be used to cut the text.
    const std::size_t from = help.find("\nScene options"), to = help.find("\nA switch takes");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::set<std::string> offered;
    // The line break and two blanks tie the match to the start of an entry, so an option merely
    // mentioned in another's description is not counted.
    const std::regex option("\n  --([a-z0-9-]+)");
    const std::string section = help.substr(from, to - from);
    // The iterator points into the section, which is therefore kept in a variable for the whole
    // loop. The second one, built without arguments, marks the end.
    for (std::sregex_iterator m(section.begin(), section.end(), option), end; m != end; ++m)
        offered.insert((*m)[1]);

    TForm1 form(QSize(640, 480), 1u);
    std::set<std::string> saved;
    const std::string scene = sceneText(form.sceneSettings());
    // A key counts only when it starts a line and is followed by an equals sign between blanks.
    const std::regex key("\n([a-z0-9-]+) = ");
    for (std::sregex_iterator m(scene.begin(), scene.end(), key), end; m != end; ++m)
        saved.insert((*m)[1]);
    // Two empty sets would be equal, so without this the test could pass after both patterns had
    // stopped matching.
    EXPECT_FALSE(saved.empty());
    // The comparison works both ways: it fails for an option that is not saved and for a saved key
    // that is not offered.
    EXPECT_EQ(offered, saved);
}

TEST(Scene, TheRulesPresetsComeFirstAndWhatIsGivenHolds)
{
    TForm1 form(QSize(640, 480), 1u);
    std::string error;
    // The size comes before the rule, whose preset would make it 1.
    ASSERT_TRUE(applyScene(form, read({"--size", "5", "--rule", "18", "--population", "40"}), error)) << error;
    EXPECT_EQ(form.world.ruleIndex, 18);
    EXPECT_EQ(form.world.glyphSize, 5);
    EXPECT_TRUE(form.world.trailsEnabled) << "rule 18's preset";
    EXPECT_EQ(form.world.population, 40);
    EXPECT_EQ(form.EditPop->text(), "40") << "through the slider's handler";

    // Names no rule. The render interval is given as the interval itself, 100, while the space is
    // given as the number of its item.
    TForm1 other(QSize(640, 480), 1u);
    ASSERT_TRUE(applyScene(other, read({"--stereo", "--render-interval", "100", "--trails", "--space", "2"}), error));
    EXPECT_TRUE(other.world.stereoMode);
    EXPECT_EQ(other.world.renderInterval, 100);
    EXPECT_TRUE(other.world.trailsEnabled);
    EXPECT_EQ(other.RadioGroupSpace->itemIndex(), 2);
}

TEST(Scene, TheMusicAndTheShowAreSetAsByHand)
{
    TForm1 form(QSize(640, 480), 1u);
    // The show would enter the run loop; the caller steps.
    form.runLoopHeld = true;
    std::string error;
    ASSERT_TRUE(applyScene(form, read({"--auto-run", "--rule", "2", "--music", "--musicians", "4,9", "--players", "1",
                                       "--keys", "7", "--notes-per-second", "7", "--instrument1", "Glock",
                                       "--instrument2", "Breath", "--clear-interval", "30"}),
                           error))
        << error;
    // The expected numbers are worked out from the options: seven notes a second make 1000 / 7,
    // cut to 142, and a clear interval of 30 seconds makes 30000.
    World& w = form.world;
    EXPECT_EQ(w.playerAgent1, 4);
    EXPECT_EQ(w.playerAgent2, 9);
    EXPECT_TRUE(w.singlePlayer);
    // The index counts the choices 7 and 47 from 0, so 7 keys is index 0, where a new World has 1.
    EXPECT_EQ(w.keyboardIndex, 0);
    // "7" and "Glock" are the items shown at start, while the pace and the program are others.
    EXPECT_EQ(form.TimerSound.interval(), 142);
    // A new World has programs 10 and 4, so 9 and 121 can only come from the two instrument
    // options.
    EXPECT_EQ(w.player1Program, 9);
    EXPECT_EQ(w.player2Program, 121);
    EXPECT_TRUE(form.TimerClearScreen.enabled());
    EXPECT_EQ(form.TimerClearScreen.interval(), 30000);
    EXPECT_TRUE(w.musicEnabled);
    EXPECT_TRUE(form.TimerSound.enabled());
    EXPECT_EQ(form.RadioGroupAuto->itemIndex(), 1);
    EXPECT_TRUE(form.TimerColor.enabled()) << "the show, decided on rule 2 although the rule came after";
    EXPECT_TRUE(form.TimerBeatsPerSecond.enabled());
    EXPECT_FALSE(form.TimerOrbits.enabled());

    // The same switch with rule 19 must start the other show: the orbit timer runs and the colour
    // timer stays off, the reverse of the case above.
    TForm1 orbits(QSize(640, 480), 1u);
    orbits.runLoopHeld = true;
    ASSERT_TRUE(applyScene(orbits, read({"--auto-run", "--rule", "19"}), error)) << error;
    EXPECT_TRUE(orbits.TimerOrbits.enabled()) << "the orbit show";
    EXPECT_FALSE(orbits.TimerColor.enabled());
    // No space was given, and a new World has mode 1, so the 2 comes from the rule or its show.
    EXPECT_EQ(orbits.world.spaceMode, 2);
}

TEST(Scene, AValueOutsideItsControlsRangeIsRefused)
{
    // The limits are the panel's own, narrower than a headless run's, and most cases miss by one,
    // as 701 does against 700. The very long numbers do not fit an int, and the one with twenty
    // nines not even 64 bits; they must still be refused as out of range and quoted digit for
    // digit.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--population", "701"}, "--population must be from 3 to 700, not 701"},
        {{"--rule", "22"}, "--rule must be from 0 to 21, not 22"},
        {{"--shape", "-1"}, "--shape must be from 0 to 3, not -1"},
        {{"--render-interval", "5"}, "--render-interval must be 1, 10, 100 or 1000, not 5"},
        {{"--variation", "201"}, "--variation must be from 0 to 200, not 201"},
        {{"--independence", "0"}, "--independence must be from 1 to 2000, not 0"},
        {{"--population", "99999999999"}, "--population must be from 3 to 700, not 99999999999"},
        {{"--rule", "-99999999999999999999"}, "--rule must be from 0 to 21, not -99999999999999999999"},
        {{"--render-interval", "2147483649"}, "--render-interval must be 1, 10, 100 or 1000, not 2147483649"},
        {{"--players", "3"}, "--players must be 1 or 2, not 3"},
        {{"--keys", "8"}, "--keys must be 7 or 47, not 8"},
        {{"--notes-per-second", "0"}, "--notes-per-second must be 1, 2, 3, 4, 5, 6 or 7, not 0"},
        {{"--clear-interval", "20"}, "--clear-interval must be 0, 15, 30 or 60, not 20"},
    };
    for (const auto& c : cases) {
        // A new form for each case keeps a setting that slipped through from hiding behind the
        // next one.
        TForm1 form(QSize(640, 480), 1u);
        std::string error;
        EXPECT_FALSE(applyScene(form, read(c.args), error));
        // The whole message must match here, not just its start.
        EXPECT_EQ(error, c.error);
        // A refused value is not moved to the nearest limit either: 701 leaves the starting 300,
        // not 700.
        EXPECT_EQ(form.world.population, 300) << "nothing was set";
    }
}
