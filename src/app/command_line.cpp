/*
 * Turns the program's arguments into an Options and writes the help text. readOptions walks the
 * arguments once, has setting values checked by valueMistake, then reads the scene file, puts its
 * settings under those given as options and looks for combinations that do not go together, asking
 * through the lookup that mergedSettings returns. The first mistake found ends the reading and is
 * left as text in the Options, marked when the scene file could not be read or understood; nothing
 * here prints or exits. qtArguments makes a separate list from the same arguments for Qt's
 * application object.
 */
#include "app/command_line.h"

#include "media/video_encoder.h"
#include "platform/file_reading.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

// settingsHelp() supplies the lines of the settings, one scope at a time. The options that
// readOptions() handles itself are written out by hand, so their ranges here must be kept in step
// with its calls of wholeNumber(), such as 1 to 240 for --fps.
std::string usage()
{
    return "Usage: flockwork [--seed N] [scene options] [--fps N]\n"
           "       flockwork --headless [--steps N] [--field WxH] [scene options] [outputs]\n"
           "       flockwork --experiment FILE --out DIR [--jobs N | --list | --run I | --collect | --slurm]\n"
           "An interactive flocking simulation that fills the whole screen.\n"
           "\n"
           + settingsHelp(SettingSpec::Start)
           + "  --scene FILE         start from a scene file's settings (the menu's Save Scene...);\n"
             "                       the scene options given hold over the file's\n"
             "  --fps N              frames per second of a recorded video (1 to 240; 60)\n"
             "  --help               show this text and exit\n"
             "  --version            show the version and exit\n"
             "\n"
             "Scene options, set as the panel's controls would be, in the controls' ranges (a\n"
             "headless run takes more agents and more variation than the panel):\n"
           + settingsHelp(SettingSpec::Panel)
           + "A switch takes =false as well (--trails=false), to turn off what a scene file or a\n"
             "rule's preset turns on. The rule's presets come first; the other settings then apply\n"
             "in the order given, the musicians, the music and the show last. A headless run keeps\n"
             "the show's time itself: each presented step is one frame of 1/fps second, and every\n"
             "timer ticks on those frames.\n"
             "What the numbers mean: places are pixels of the field, agents' velocities pixels\n"
             "per step. The sight radius, in pixels, is half the side of a cube: another agent is in\n"
             "sight when it is nearer than the radius along x, y and a hidden depth that reset\n"
             "draws uniformly over the field's height and keeps even in a flat picture, so with\n"
             "a radius well below the height an agent sees fewer than a flat circle would hold.\n"
             "Independence weighs the agent's own velocity against its rule's direction (the\n"
             "sum of the velocities in sight, or the way to its target). Variation is the width\n"
             "of a uniform jitter of each new heading in thousandths of a radian: 200 is +-0.1 rad.\n"
             "\n"
             "Headless runs (no window, no display needed):\n"
             "  --headless           run the scene without a window and exit\n"
             "  --steps N            steps to run (0 to 2147483647; 1000)\n"
           + settingsHelp(SettingSpec::Headless)
           + "  --record FILE        video of every presented step (.mp4, .webm or .mkv)\n"
             "  --picture FILE       picture of the field at the end (.png or .bmp)\n"
             "  --save-agents FILE   agent data file at the end\n"
             "  --metrics FILE       the flock's measures as CSV, one row per presented step\n"
             "  --trajectories FILE  every agent's place and velocity at the measured steps (NetCDF-4)\n"
             "  --midi FILE          the musicians' notes as a Standard MIDI File (.mid)\n"
             "  --save-scene FILE    the panel's settings at the end as a scene file\n"
             "  --measure-every N    a row of measures every Nth presented step only; 0: one row\n"
             "                       after the last step (0 to 2147483647; 1)\n"
             "  --atomic             write the measures and trajectories only when every step ran,\n"
             "                       whole or not at all\n"
             "  --one-core           keep the run to one core (no drawing thread, one thread below)\n"
             "  --threads N          threads of a vicsek step (1 to 1024; one a core); the result is\n"
             "                       the same to the bit whatever the number\n"
             "Every output's folder is checked before the first step.\n"
             "\n"
             "Experiments (parameter sweeps with repetitions, from a TOML file):\n"
             "  --experiment FILE    the experiment to run\n"
             "  --out DIR            folder of its runs and tables; needed with --experiment\n"
             "  --jobs N             run it here in N worker processes (1 to 1024; one a core)\n"
             "  --list               print one headless command line per run not yet done\n"
             "  --run I              run run I alone (a Slurm array task: $SLURM_ARRAY_TASK_ID)\n"
             "  --collect            build the tables from the runs done; name the runs missing and\n"
             "                       those whose file is damaged\n"
             "  --slurm              write DIR/experiment.sbatch, a job array over the runs not done,\n"
             "                       and print how to submit it with a collect job after it\n"
             "  --submit             with --slurm: submit the two jobs as well\n"
             "\n"
             "Qt's own options (-platform, -display, -style and the others) go to Qt; a headless\n"
             "run leaves out -platform.\n"
             "\n"
             "Right-click the field for the menu; the panel's Close, the menu's Exit or Ctrl+Q ends\n"
             "the program.\n"
             "Exit status: 0 done, 1 a file could not be read or written, a run failed or is missing,\n"
             "or there is no display, 2 a bad command line or experiment file; a headless run\n"
             "stopped by signal N (SIGHUP, SIGINT, SIGTERM) finishes its files, then 128+N.\n";
}

namespace {

/// One of Qt's own options, which the application object takes out of the arguments.
struct QtOption {
    /// Without the leading dash; Qt takes one dash or two.
    std::string_view name;
    /// The next argument is its value.
    bool takesValue;
};

/// Qt's options as Qt 6 takes them out: those of every platform, of widgets, and of X11.
constexpr QtOption qtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true}, {"qwindowicon", true}, {"session", true},
    {"qmljsdebugger", true}, {"reverse", false}, {"testability", false},

    {"style", true}, {"stylesheet", true}, {"widgetcount", false},

    {"display", true}, {"geometry", true}, {"title", true}, {"icon", true}, {"name", true},
    {"visual", true}, {"nograb", false}, {"dograb", false},
};

/// Qt's option that `arg` is, if any. Three take their value after a "=" as well.
std::optional<QtOption> qtOption(std::string_view arg)
{
    // Drops one dash of two, so that "--style" and "-style" compare alike from here on.
    if (arg.starts_with("--"))
        arg.remove_prefix(1);
    // A bare word is not an option of Qt's; readOptions() then reports it as unknown.
    if (!arg.starts_with("-"))
        return std::nullopt;
    arg.remove_prefix(1);
    for (const QtOption& o : qtOptions)
        if (arg == o.name)
            return o;
    // The value is part of this argument, so takesValue is false: true would make readOptions()
    // skip the argument after it. The returned name is a view into the caller's string and lasts
    // no longer than that.
    for (std::string_view joined : {"style=", "stylesheet=", "qmljsdebugger="})
        if (arg.starts_with(joined))
            return QtOption{arg, false};
    return std::nullopt;
}

} // namespace

// Tells why `text` cannot be the value of `spec`, or returns an empty string when it can. The
// message begins with `name` as the caller spells it: "--agent-speed" from the command line,
// "agent_speed" from Python.
std::string valueMistake(const std::string& name, const SettingSpec& spec, const std::string& text)
{
    std::string error;
    // An empty text is left out of the message, which would otherwise end in "not ''".
    const auto refuse = [&](const std::string& needs) {
        error = name + " needs " + needs;
        if (!text.empty())
            error += ", not '" + text + "'";
    };
    const bool number = spec.kind == SettingSpec::Number;
    long long n = 0;
    // from_chars takes a minus sign but no plus sign and no leading blank, so "+5" and " 5" are
    // not whole numbers here.
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // A number too long for long long still counts as whole, since from_chars moves `stop` past
    // its digits: "99999999999999999999" is whole but out of range, while "12px" stops after the
    // 12 and is not whole.
    const bool whole = (ec == std::errc() || ec == std::errc::result_out_of_range)
                       && stop == text.data() + text.size() && !text.empty();
    if (spec.inScene() && number) {
        // Any whole number here, however long: the control's own range is checked, and
        // told, once the panel exists.
        if (!whole)
            refuse("a whole number");
    } else if (number && !(whole && ec == std::errc() && allows(spec, n))) {
        // A number outside the scene has its range checked at once. The conversion itself must
        // have worked too: on overflow from_chars leaves n at 0, which might lie within the range.
        refuse("a whole number from " + std::to_string(spec.low) + " to " + std::to_string(spec.high));
    } else if (spec.kind == SettingSpec::Size && !settingText(spec, text)) {
        // The setting's starting value serves as the example of how to write one.
        refuse("a width and a height from " + std::to_string(spec.low) + " to " + std::to_string(spec.high)
               + ", as in " + spec.initial);
    } else if (spec.kind == SettingSpec::File && text.empty()) {
        error = name + " needs a file name";
    } else if (!number && !settingText(spec, text)) {
        error = name + " needs " + describe(spec) + ", not '" + text + "'";
    }
    return error;
}

// Mistakes are not thrown: the first goes into o.error, and the later stages run while that is
// empty. --help and --version do not end the reading, so an unknown option beside them is still an
// error, but the scene file is not read then and combinations are not checked.
Options readOptions(int argc, char** argv)
{
    Options o;
    // The option being read and where its value is; set per argument below.
    std::string name;
    // Null means that the argument has no "=". An empty value is something else: "--scene=" points
    // at an empty string, so the next argument is not taken in its place.
    const char* value = nullptr;
    int i = 1;
    // The option's value: "--name value" or "--name=value".
    const auto takeValue = [&]() -> const char* {
        // Call this once per option at most: without "=" a second call would take yet another
        // argument.
        if (value)
            return value;
        // Takes the next argument whatever it looks like: "--steps --headless" reads "--headless"
        // as the number and refuses it. At the end of the arguments it gives an empty text, which
        // the caller's own check then reports.
        return i + 1 < argc ? argv[++i] : "";
    };
    // Sets `out` for use only when it returns true; otherwise o.error is filled and `out` may hold
    // a number out of range.
    const auto wholeNumber = [&](long long low, long long high, long long& out) {
        const char* text = takeValue();
        const char* end = text + std::strlen(text);
        const auto [stop, ec] = std::from_chars(text, end, out);
        // "12x" fails because the reading stops before the end, a number too long for long long by
        // its error code, and 0 for --jobs by the lower bound.
        if (ec != std::errc() || stop != end || text == end || out < low || out > high) {
            o.error = name + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            if (*text)
                o.error += ", not '" + std::string(text) + "'";
            return false;
        }
        return true;
    };
    const auto fileName = [&](std::string& out) {
        out = takeValue();
        if (out.empty())
            o.error = name + " needs a file name";
    };
    // What a headless run writes at the end or as it goes.
    const std::pair<std::string_view, std::string Options::*> outputs[] = {
        {"--record", &Options::record},
        {"--picture", &Options::picture},
        {"--save-agents", &Options::saveAgents},
        {"--metrics", &Options::metrics},
        {"--trajectories", &Options::trajectories},
        {"--midi", &Options::midi},
        {"--save-scene", &Options::saveScene},
    };
    // The first option given that only a headless run takes, and one only an experiment takes.
    std::string firstHeadlessOnly, firstExperimentOnly;
    // Ends at the first mistake. takeValue() moves i as well, past a value that stands in an
    // argument of its own.
    for (; i < argc && o.error.empty(); ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        // "--fps=30" splits into the name "--fps" and the value "30". An argument with one dash is
        // kept whole, "=" and all, because it can only be -h or one of Qt's.
        name = arg.starts_with("--") ? arg.substr(0, eq) : arg;
        value = arg.starts_with("--") && eq != std::string::npos ? argv[i] + eq + 1 : nullptr;
        // Noted instead of refused, since --headless may still come later: "--steps 5 --headless"
        // is as good as the other order. The first such option is the one the message names.
        const auto wantsHeadless = [&] {
            if (firstHeadlessOnly.empty())
                firstHeadlessOnly = name;
        };
        const auto wantsExperiment = [&] {
            if (firstExperimentOnly.empty())
                firstExperimentOnly = name;
        };
        long long n = 0;
        // Options without a value are compared by the whole argument, so "--help=x" does not count
        // as --help.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--atomic" || arg == "--one-core") {
            wantsHeadless();
            (arg == "--atomic" ? o.atomic : o.oneCore) = true;
        } else if (name == "--threads") {
            wantsHeadless();
            if (wholeNumber(1, 1024, n))
                o.threads = int(n);
        } else if (name == "--measure-every") {
            wantsHeadless();
            // The upper bound is the largest int, so the conversion below cannot overflow.
            if (wholeNumber(0, 2147483647, n))
                o.measureEvery = int(n);
        } else if (name == "--experiment" || name == "--out") {
            // These two do not count as options that need --experiment; the checks at the end have
            // messages of their own for one without the other.
            fileName(name == "--out" ? o.out : o.experiment);
        } else if (name == "--jobs") {
            wantsExperiment();
            if (wholeNumber(1, 1024, n))
                o.jobs = int(n);
        } else if (name == "--run") {
            wantsExperiment();
            // Run 0 is a real run, so o.run is an optional that stays empty when the option is not
            // given.
            if (wholeNumber(0, 2147483647, n))
                o.run = int(n);
        } else if (arg == "--list" || arg == "--collect" || arg == "--slurm" || arg == "--submit") {
            wantsExperiment();
            (arg == "--list" ? o.list : arg == "--collect" ? o.collect : arg == "--slurm" ? o.slurm : o.submit) = true;
        } else if (const SettingSpec* spec = name.starts_with("--") ? findSpec(name.substr(2)) : nullptr) {
            if (spec->scope == SettingSpec::Headless)
                wantsHeadless();
            // A switch alone is on; "--trails=false" turns off what a scene file turns on, and an
            // experiment hands a switch that is off on as "--flat=false".
            const std::string text = spec->kind == SettingSpec::Switch && !value ? "true" : takeValue();
            o.error = valueMistake(name, *spec, text);
            const std::string key = spec->name;
            // Leaves before the conversions below: std::stoull throws on a text that is no number.
            if (!o.error.empty())
                break;
            // Kept as text in the order given, repeats included; in mergedSettings() the last of a
            // name holds.
            if (spec->inScene())
                o.scene.push_back({key, text});
            else if (key == "seed")
                o.seed = unsigned(std::stoull(text));
            else if (key == "flat")
                o.flat = text == "true";
            else if (key == "open-agents")
                o.openAgents = text;
            else if (key == "field")
                std::sscanf(text.c_str(), "%dx%d", &o.fieldWidth, &o.fieldHeight);
        } else if (name == "--scene") {
            // Only noted here and read after the loop, so the options given before --scene hold
            // over the file just as those after it do.
            fileName(o.sceneFile);
        } else if (name == "--fps") {
            if (wholeNumber(1, 240, n))
                o.framesPerSecond = int(n);
        } else if (name == "--steps") {
            wantsHeadless();
            if (wholeNumber(0, 2147483647, n))
                o.steps = n;
        } else if (const auto output = std::find_if(std::begin(outputs), std::end(outputs),
                                                    [&](const auto& out) { return out.first == name; });
                   output != std::end(outputs)) {
            wantsHeadless();
            // The table pairs the option with its member of Options: for "--midi" this fills
            // o.midi.
            fileName(o.*output->second);
        } else if (const auto qt = qtOption(arg)) {
            // Steps over the value, so that "offscreen" in "-platform offscreen" is not reported
            // as unknown. If it is missing, i passes argc and the loop ends.
            if (qt->takesValue)
                ++i;
        } else {
            // Words without a dash end here as well, for the program takes no arguments but
            // options.
            o.error = "unknown option '" + arg + "'";
        }
    }
    // Checked after the loop, so the last --record given is the one that counts, and before a run
    // starts, which could otherwise end without a video that can be written.
    if (o.error.empty() && !o.record.empty() && !videoFormatFor(QString::fromStdString(o.record)))
        o.error = "--record needs a name ending in .mp4, .webm or .mkv, not '" + o.record + "'";
    if (o.error.empty() && !o.picture.empty()) {
        const QString picture = QString::fromStdString(o.picture);
        if (!picture.endsWith(".png", Qt::CaseInsensitive) && !picture.endsWith(".bmp", Qt::CaseInsensitive))
            o.error = "--picture needs a name ending in .png or .bmp, not '" + o.picture + "'";
    }
    // Left out for --help and --version, so that a missing scene file does not keep the help from
    // being shown.
    if (o.error.empty() && !o.sceneFile.empty() && !o.help && !o.version) {
        std::string bytes, reason;
        SettingMistake mistake;
        std::optional<std::vector<SceneSetting>> file;
        if (!readInputFile(o.sceneFile, InputKind::Scene, bytes, reason)) {
            // errorInFile lets the caller tell trouble with the file from a mistake on the command
            // line.
            o.error = "cannot read the scene file '" + o.sceneFile + "': " + reason;
            o.errorInFile = true;
        } else if (!(file = readScene(bytes, mistake))) {
            o.error = mistakeText(mistake, o.sceneFile);
            o.errorInFile = true;
        } else {
            // The names given as options, which unnamed() gets so that the file's settings give
            // way to them.
            std::vector<std::string> given;
            for (const SceneSetting& s : o.scene)
                given.push_back(s.name);
            std::vector<SceneSetting> settings = unnamed(*file, given);
            // The options go after the file's settings, so they are applied later as well.
            settings.insert(settings.end(), o.scene.begin(), o.scene.end());
            o.scene = settings;
        }
    }
    if (o.error.empty() && !o.help && !o.version) {
        // Asked after the merge, because a setting from the file may conflict with one given as an
        // option. The second argument says whether the run has to draw, for a picture or a video.
        if (const std::optional<SettingConflict> conflict =
                runConflict(mergedSettings(o), !o.picture.empty() || !o.record.empty())) {
            // Searched from the back, because the last setting of a name is the one that holds, as
            // in mergedSettings().
            const auto from = std::find_if(o.scene.rbegin(), o.scene.rend(),
                                           [&](const SceneSetting& s) { return s.name == conflict->key; });
            // A line number above 0 marks a setting that came from the scene file, and the message
            // then names the file and the line. Otherwise, also for a key that is not among the
            // scene settings, such as the field, it is worded as an option.
            o.error = from != o.scene.rend() && from->line > 0
                          ? mistakeText({from->line, conflict->key, conflict->what}, o.sceneFile)
                          : "--" + conflict->key + " " + conflict->what;
        }
    }
    // The window runs the 22 rules only.
    if (o.error.empty() && !o.headless && !o.help && !o.version)
        for (const SceneSetting& s : o.scene)
            if (s.name == "model" && s.value == "vicsek")
                o.error = "--model vicsek works only with --headless; the window runs model flockwork";
    // This also refuses such options beside --experiment, which cannot be combined with
    // --headless.
    if (o.error.empty() && !firstHeadlessOnly.empty() && !o.headless && !o.help && !o.version)
        o.error = firstHeadlessOnly + " works only with --headless";
    if (o.error.empty() && !o.help && !o.version) {
        // A chain, so one message is given even when several tests would fail. --list, --run,
        // --collect and --slurm exclude one another; --jobs is not counted among them.
        if (!firstExperimentOnly.empty() && o.experiment.empty())
            o.error = firstExperimentOnly + " works only with --experiment";
        else if (!o.experiment.empty() && o.out.empty())
            o.error = "--experiment needs --out DIR, the folder of its runs and tables";
        else if (!o.out.empty() && o.experiment.empty())
            o.error = "--out works only with --experiment";
        else if (!o.experiment.empty() && o.headless)
            o.error = "--experiment and --headless cannot go together";
        else if (!o.experiment.empty()
                 && (!o.scene.empty() || o.seed || !o.openAgents.empty() || !o.sceneFile.empty()))
            o.error = "the runs' settings and seeds go in the experiment file, not on the command line";
        else if (int(o.list) + int(o.run.has_value()) + int(o.collect) + int(o.slurm) > 1)
            o.error = "--list, --run, --collect and --slurm are one each";
        else if (o.submit && !o.slurm)
            o.error = "--submit works only with --slurm";
    }
    return o;
}

// A lookup from a setting's name to its text, or nothing when it was not given. It holds a
// reference to `o`, which must therefore outlive it.
SettingLookup mergedSettings(const Options& o)
{
    return [&o](const std::string& name) -> std::optional<std::string> {
        // A switch that is off counts as not given.
        if (name == "flat")
            return o.flat ? std::optional<std::string>("true") : std::nullopt;
        // The field's size matters to a headless run alone; 1920 and 1080 are written back as
        // "1920x1080", the form the option takes.
        if (name == "field")
            return o.headless ? std::optional(std::to_string(o.fieldWidth) + "x" + std::to_string(o.fieldHeight))
                              : std::nullopt;
        if (name == "open-agents")
            return o.openAgents.empty() ? std::nullopt : std::optional(o.openAgents);
        // Runs to the end instead of stopping at the first match, so that a later setting replaces
        // an earlier one: a radius of 50 followed by one of 120 gives 120.
        std::optional<std::string> last;
        for (const SceneSetting& s : o.scene)
            if (s.name == name)
                last = s.value;
        return last;
    };
}

// The arguments for Qt's application object. The pointers are copied and the strings stay the
// caller's, so argv has to live as long as the list is used.
std::vector<char*> qtArguments(int argc, char** argv, bool headless)
{
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (headless && (arg == "-platform" || arg == "--platform")) {
            // Skips the value along with the option; left behind, it would stand in the list as a
            // word of its own. An option without its value at the end simply ends the loop.
            ++i;
            continue;
        }
        kept.push_back(argv[i]);
    }
    // The closing null is part of the vector, so the number of arguments is one less than its
    // size.
    kept.push_back(nullptr);
    return kept;
}
