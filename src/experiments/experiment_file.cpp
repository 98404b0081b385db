/*
 * Turns a TOML experiment file into an Experiment and works out from it each run's settings, seed,
 * output files and command line. readExperiment() hands the parsed tables to readChecked(), whose
 * helpers throw a Mistake with a line and a key, and turns that into one message. Runs are not
 * stored: a run number is split into a repetition, a point of [together] and values of [vary], and
 * the texts in run.varied lie in the order of variedSettings(). The later arithmetic on run
 * numbers rests on the limits checked while reading. Seeds the file does not give are drawn in run
 * order from 0, as each avoids those before it.
 */
#include "experiments/experiment_file.h"

#include "files/setting_value.h"
#include "platform/file_reading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace {

using Mistake = SettingMistake;

/// Run numbers are ints, and every run is listed before any starts.
constexpr long long maxRuns = 10'000'000;

// Both bounds are allowed values. A float such as 3.0 is no TOML integer and is refused too.
// Callers narrow the result to int or make it unsigned, relying on the bounds they pass.
long long wholeNumber(const toml::node& node, const std::string& key, long long low, long long high)
{
    if (!node.is_integer() || node.as_integer()->get() < low || node.as_integer()->get() > high)
        throw Mistake{lineOf(node), key,
                      "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not "
                          + shown(node)};
    return node.as_integer()->get();
}

// Gives the values as texts, in the order the runs take them. A list goes through settingValue()
// like a fixed setting; a range is for number settings alone and is written out value by value.
std::vector<std::string> variedValues(const SettingSpec& spec, const toml::node& node, const std::string& key,
                                      const std::string& baseDir)
{
    std::vector<std::string> values;
    if (const toml::array* list = node.as_array()) {
        if (list->empty())
            throw Mistake{lineOf(node), key, "needs at least one value"};
        // A value listed twice is kept twice, and each copy makes runs of its own.
        for (const toml::node& v : *list)
            values.push_back(settingValue(spec, v, key, baseDir));
        return values;
    }
    const toml::table* range = node.as_table();
    if (!range || spec.kind != SettingSpec::Number)
        throw Mistake{lineOf(node), key,
                      spec.kind == SettingSpec::Number ? "needs a list of values or { from = A, to = B, step = C }"
                                                       : "needs a list of values"};
    // Unknown keys come before missing ones, so a misspelt "form" is reported by its own name and
    // not as a lack of 'from'.
    for (auto&& [name, part] : *range)
        if (name != "from" && name != "to" && name != "step")
            throw Mistake{lineOf(part), key + "." + std::string(name.str()), "is not part of a range (from, to, step)"};
    for (const char* needed : {"from", "to"})
        if (!range->contains(needed))
            throw Mistake{lineOf(node), key, std::string("needs '") + needed + "'"};
    // Keeps the arithmetic below within a long long: the span is at most 8589934590, and v += step
    // cannot overflow when it passes the end.
    const long long limit = 4294967295LL;
    const long long from = wholeNumber(*range->get("from"), key + ".from", -limit, limit);
    const long long to = wholeNumber(*range->get("to"), key + ".to", -limit, limit);
    long long step = 1;
    if (const toml::node* s = range->get("step")) {
        step = wholeNumber(*s, key + ".step", -limit, limit);
        if (step == 0)
            throw Mistake{lineOf(*s), key + ".step", "must not be 0"};
    }
    // By the signs: the product of the span and the step can pass what a long long holds.
    if (step > 0 ? to < from : to > from)
        throw Mistake{lineOf(node), key,
                      "runs the wrong way: from " + std::to_string(from) + " to " + std::to_string(to) + " in steps of "
                          + std::to_string(step)};
    // A run list is held whole; a range this long is a slip of the finger.
    const long long count = (to - from) / step + 1;
    // Checked before the loop, so that too long a range is refused without building its texts.
    if (count > maxRuns)
        throw Mistake{lineOf(node), key, "has " + std::to_string(count) + " values, more than an experiment can run"};
    for (long long v = from; step > 0 ? v <= to : v >= to; v += step) {
        if (!allows(spec, v))
            throw Mistake{lineOf(node), key, "must be " + describe(spec) + ", not " + std::to_string(v) + " of the range"};
        values.push_back(std::to_string(v));
    }
    return values;
}

/// A time limit as Slurm writes one: "HH:MM:SS" or "D-HH:MM:SS", in seconds.
long long timeLimit(const toml::node& node)
{
    // Anything but a string becomes an empty text, which reads no fields and so gets the same
    // message as a malformed time.
    const std::string text = node.is_string() ? node.as_string()->get() : std::string();
    long long days = 0, hours = -1, minutes = -1, seconds = -1;
    char rest = 0;
    const bool withDays = text.find('-') != std::string::npos;
    // The %c at the end catches what follows the seconds: "01:00:00:5" reads 4 fields where 3 are
    // due, and is refused.
    const int read = withDays ? std::sscanf(text.c_str(), "%lld-%lld:%lld:%lld%c", &days, &hours, &minutes, &seconds, &rest)
                              : std::sscanf(text.c_str(), "%lld:%lld:%lld%c", &hours, &minutes, &seconds, &rest);
    // sscanf would skip blanks before a number and take a plus sign; this check refuses both.
    const bool digitsOnly = text.find_first_not_of("0123456789-:") == std::string::npos;
    // Hours may pass 23 only where no days are written: "48:00:00" is good, "1-48:00:00" is not. A
    // limit of zero is refused.
    if (!digitsOnly || read != (withDays ? 4 : 3) || days < 0 || days > 365 || hours < 0
        || hours > (withDays ? 23 : 365 * 24) || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59
        || days + hours + minutes + seconds == 0)
        throw Mistake{lineOf(node), "time",
                      "must be a time limit of a run on a cluster, \"HH:MM:SS\" or \"D-HH:MM:SS\" (up to a year), not "
                          + shown(node)};
    // "1-02:03:04" is 26 hours, 1563 minutes, and so 93784 seconds.
    return ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
}

// Just one of `scene` and `vary` is given, and it decides whether a key takes one value or
// several; [together] comes in as `vary`. The file's order is kept, since the order of the runs
// follows it, and each line is kept for later messages and for sorting the arguments.
void readSettings(const toml::table& table, const std::string& section, std::vector<RunSetting>* scene,
                  std::vector<VariedSetting>* vary, const std::string& baseDir)
{
    for (const auto& [name, node] : inFileOrder(table)) {
        // The scene file, read apart.
        if (scene && name == "scene")
            continue;
        const std::string key = section + "." + name;
        const SettingSpec* spec = findSpec(name);
        if (!spec)
            throw Mistake{lineOf(*node), key, "is no setting of a run"};
        if (scene)
            scene->push_back({name, settingValue(*spec, *node, key, baseDir), lineOf(*node)});
        else
            vary->push_back({name, variedValues(*spec, *node, key, baseDir), lineOf(*node)});
    }
}

/// The scene file's settings as the base of [scene]: what [scene] and [vary] name holds over them.
void readSceneFile(const toml::node& node, const std::string& key, const std::string& baseDir, Experiment& e)
{
    if (!node.is_string() || node.as_string()->get().empty())
        throw Mistake{lineOf(node), key, "must be the scene file's name in quotes, not " + shown(node)};
    // A relative name counts from the experiment file's folder, not from where the program was
    // started.
    e.scenePath = node.as_string()->get();
    if (e.scenePath.front() != '/' && !baseDir.empty())
        e.scenePath = baseDir + "/" + e.scenePath;
    std::string reason;
    if (!readInputFile(e.scenePath, InputKind::Scene, e.sceneContent, reason))
        throw Mistake{lineOf(node), key, "cannot read the scene file '" + e.scenePath + "': " + reason};
    // A mistake inside the scene file is reported at the experiment's line that names the file;
    // the text made from `m` carries the scene file's own path.
    SettingMistake m;
    const std::optional<std::vector<SceneSetting>> file = readScene(e.sceneContent, m);
    if (!file)
        throw Mistake{lineOf(node), key, mistakeText(m, e.scenePath)};
    // What the experiment sets itself, in any of its three tables. They must have been read before
    // this, or the scene file's values would not give way to them.
    std::vector<std::string> names;
    for (const RunSetting& s : e.scene)
        names.push_back(s.name);
    for (const VariedSetting* v : variedSettings(e))
        names.push_back(v->name);
    std::vector<RunSetting> base = unnamed(*file, names);
    for (RunSetting& b : base)
        b.line = 0;
    e.scene.insert(e.scene.begin(), base.begin(), base.end());
}

/// The summary's window must hold a measured row of every run. Its rows are counted by the
/// iteration, which a run that opens an agent file takes from the file.
void checkWindow(const Experiment& e, int line)
{
    const std::string window = "\"last " + std::to_string(e.summaryLast) + "\"";
    if (!settingValues(e, "open-agents").empty())
        throw Mistake{line, "summary",
                      window + " cannot go with open-agents, whose runs count their steps from the file's iteration"};
    // 0 stands for measure = "end". It has to leave here, as the cadence below would be 0 and is
    // divided by.
    if (e.measureEvery == 0)
        return;
    std::vector<std::string> intervals = settingValues(e, "render-interval");
    // No run sets the interval, so they all have its starting value.
    if (intervals.empty())
        intervals = {startingValue("render-interval", "")};
    // One interval that fails is enough to refuse the file, since each of them belongs to some
    // run.
    for (const std::string& interval : intervals) {
        // A row every this many steps.
        const long long cadence = e.measureEvery * std::stoll(interval);
        // The division rounds down to the last multiple. 1000 steps with a row every 300 have
        // their last row at 900: "last 100" covers the steps after 900 and misses it, "last 101"
        // holds it. A cadence longer than the run gives 0, which is no row to summarise.
        const long long lastRow = e.steps / cadence * cadence;
        if (lastRow == 0 || lastRow <= e.steps - e.summaryLast)
            throw Mistake{line, "summary",
                          window + " holds no measured row of a run of " + std::to_string(e.steps)
                              + " steps measured every " + std::to_string(cadence) + " steps"};
    }
}

// Takes `e` with its path and content set and fills in the rest. The loop reads the plain keys and
// only notes where the tables are, so the keys may stand in any order; the tables, the checks
// between them and the scene file follow once it is through. The noted pointers lead into `file`,
// which must outlive the call.
Experiment readChecked(const toml::table& file, Experiment e)
{
    const std::size_t slash = e.path.rfind('/');
    // "a/b.toml" gives "a", "/b.toml" gives "/", and a bare "b.toml" gives an empty folder, which
    // leaves relative names as they are.
    const std::string baseDir = slash == std::string::npos ? std::string() : e.path.substr(0, slash == 0 ? 1 : slash);
    const toml::table* scene = nullptr;
    const toml::table* vary = nullptr;
    const toml::node* sceneFile = nullptr;
    std::string sceneKey = "scene";
    const toml::table* together = nullptr;
    // 0 means the key is not in the file; the checks on the field below run only if fieldLine was
    // set.
    int fieldLine = 0, summaryLine = 0;
    for (const auto& [key, node] : inFileOrder(file)) {
        // Called only for keys that must be tables, so the message names the key at hand.
        const auto table = [&, &key = key, &node = node] {
            if (!node->is_table())
                throw Mistake{lineOf(*node), key, "must be a table, [" + key + "]"};
            return node->as_table();
        };
        if (key == "name") {
            if (!node->is_string())
                throw Mistake{lineOf(*node), key, "must be a text in quotes"};
            e.name = node->as_string()->get();
        } else if (key == "steps") {
            e.steps = wholeNumber(*node, key, 0, 2147483647);
        } else if (key == "repetitions") {
            e.repetitions = int(wholeNumber(*node, key, 1, maxRuns));
        } else if (key == "seed") {
            // TOML integers are signed 64-bit numbers, so the upper half of the unsigned range
            // cannot be written in the file.
            e.seed = std::uint64_t(wholeNumber(*node, key, 0, std::numeric_limits<std::int64_t>::max()));
        } else if (key == "field") {
            // settingValue() has checked the text by the rules of the field setting, so what
            // sscanf returns is not looked at.
            const std::string text = settingValue(*findSpec("field"), *node, key, baseDir);
            std::sscanf(text.c_str(), "%dx%d", &e.fieldWidth, &e.fieldHeight);
            fieldLine = lineOf(*node);
        } else if (key == "measure") {
            const std::string text = node->is_string() ? node->as_string()->get() : std::string();
            // "every " is 6 characters long; the min() keeps substr() from throwing on a shorter
            // text, which leaves no digits.
            const std::string_view digits = std::string_view(text).substr(std::min(text.size(), std::size_t(6)));
            int every = 0;
            // from_chars takes no blank or plus sign and reports a number too large for an int.
            // Comparing `end` with the end of the text refuses "every 10x", where it would stop
            // after the 10.
            const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), every);
            if (text == "end")
                e.measureEvery = 0;
            else if (text.starts_with("every ") && !digits.empty() && fault == std::errc() && end == digits.data() + digits.size()
                     && every >= 1)
                e.measureEvery = every;
            else
                throw Mistake{lineOf(*node), key,
                              "must be \"every N\" (N from 1 to " + std::to_string(std::numeric_limits<int>::max())
                                  + ") or \"end\", not " + shown(*node)};
        } else if (key == "time") {
            e.timeLimit = timeLimit(*node);
        } else if (key == "summary") {
            const std::string text = node->is_string() ? node->as_string()->get() : std::string();
            // As for "every N", with the 5 characters of "last ". N may be larger than the number
            // of steps; the window then reaches back over the whole run.
            const std::string_view digits = std::string_view(text).substr(std::min(text.size(), std::size_t(5)));
            long long last = 0;
            const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), last);
            if (text == "end")
                e.summaryLast = 0;
            else if (text.starts_with("last ") && !digits.empty() && fault == std::errc()
                     && end == digits.data() + digits.size() && last >= 1)
                e.summaryLast = last;
            else
                throw Mistake{lineOf(*node), key, "must be \"last N\" (N from 1) or \"end\", not " + shown(*node)};
            summaryLine = lineOf(*node);
        } else if (key == "scene") {
            // A scene file alone, or the [scene] table, which may name one as well.
            if (node->is_string()) {
                sceneFile = node;
            } else {
                // The table is checked first, then asked for a scene file; get() gives null when
                // it names none, and the file is then not read.
                sceneFile = (scene = table())->get("scene");
                sceneKey = "scene.scene";
            }
        } else if (key == "vary") {
            vary = table();
        } else if (key == "together") {
            together = table();
        } else if (key == "outputs") {
            for (const auto& [name, out] : inFileOrder(*table())) {
                // Finds the switch an output's name stands for; null means the name is unknown.
                // Outputs not named keep the value they start with.
                bool* flag = name == "picture"        ? &e.picture
                             : name == "video"        ? &e.video
                             : name == "agents"       ? &e.agents
                             : name == "trajectories" ? &e.trajectories
                                                      : nullptr;
                if (!flag)
                    throw Mistake{lineOf(*out), "outputs." + name,
                                  "is no output (picture, video, agents, trajectories)"};
                if (!out->is_boolean())
                    throw Mistake{lineOf(*out), "outputs." + name, "must be true or false, not " + shown(*out)};
                *flag = out->as_boolean()->get();
            }
        } else if (key == "plots") {
            for (const auto& [name, value] : inFileOrder(*table())) {
                if (name != "titles")
                    throw Mistake{lineOf(*value), "plots." + name, "is no key of [plots] (titles)"};
                if (!value->is_boolean())
                    throw Mistake{lineOf(*value), "plots." + name, "must be true or false, not " + shown(*value)};
                e.plotTitles = value->as_boolean()->get();
            }
        } else {
            throw Mistake{lineOf(*node), key, "is no key of an experiment file"};
        }
    }
    if (scene)
        readSettings(*scene, "scene", &e.scene, nullptr, baseDir);
    if (vary)
        readSettings(*vary, "vary", nullptr, &e.vary, baseDir);
    if (together)
        readSettings(*together, "together", nullptr, &e.together, baseDir);
    // Point i takes the i-th value of each of these settings, so their lists must be equally long.
    // Later code takes the length from the first list and indexes the others by it without a
    // check.
    for (const VariedSetting& t : e.together)
        if (t.values.size() != e.together.front().values.size())
            throw Mistake{t.line, "together." + t.name,
                          "has " + std::to_string(t.values.size()) + " values, not "
                              + std::to_string(e.together.front().values.size()) + " as together."
                              + e.together.front().name};
    // Repetitions, then the points of [together], then [vary]: the first to pass the limit is named.
    long long runs = e.repetitions;
    const auto limit = [&](const VariedSetting& v, const char* section) {
        if (runs > maxRuns)
            throw Mistake{v.line, section + v.name,
                          "makes more than " + std::to_string(maxRuns) + " runs with the settings before it"};
    };
    if (!e.together.empty()) {
        runs *= (long long)e.together.front().values.size();
        limit(e.together.front(), "together.");
    }
    for (const VariedSetting& v : e.vary) {
        runs *= (long long)v.values.size();
        limit(v, "vary.");
    }
    // A setting may have one source only. Lookups stop at the first match, so a second source
    // would be ignored in silence while its list still multiplied the runs.
    for (const VariedSetting& t : e.together) {
        for (const RunSetting& s : e.scene)
            if (s.name == t.name)
                throw Mistake{t.line, "together." + t.name, "is fixed under [scene] as well"};
        for (const VariedSetting& v : e.vary)
            if (v.name == t.name)
                throw Mistake{t.line, "together." + t.name, "is varied under [vary] as well"};
    }
    for (const RunSetting& s : e.scene)
        for (const VariedSetting& v : e.vary)
            if (s.name == v.name)
                throw Mistake{v.line, "vary." + v.name, "is fixed under [scene] as well"};
    // The field may be set by its own key or in one of the tables, but not by both. Equal names
    // inside one table need no check, as TOML refuses them itself.
    if (fieldLine) {
        for (const VariedSetting* v : variedSettings(e))
            if (v->name == "field")
                throw Mistake{fieldLine, "field", "is varied as well"};
        for (const RunSetting& s : e.scene)
            if (s.name == "field")
                throw Mistake{fieldLine, "field", "is set under [scene] as well"};
    }
    // Comes after the checks above, which are about the experiment file's own words: merged
    // earlier, the scene file's settings would count as written under [scene]. It comes before the
    // checks below, which need the settings complete.
    if (sceneFile)
        readSceneFile(*sceneFile, sceneKey, baseDir, e);
    // Where the file sets a setting, for the message about it.
    const auto mistakeAt = [&](const std::string& name, const std::string& what) -> Mistake {
        for (const VariedSetting& t : e.together)
            if (t.name == name)
                return {t.line, "together." + name, what};
        for (const VariedSetting& v : e.vary)
            if (v.name == name)
                return {v.line, "vary." + name, what};
        for (const RunSetting& s : e.scene)
            if (s.name == name)
                // Line 0: from the scene file, which the experiment names on its own line.
                return s.line ? Mistake{s.line, "scene." + name, what}
                              : Mistake{lineOf(*sceneFile), sceneKey + " (" + name + ")", what};
        return {fieldLine, name, what};
    };
    // Every run's settings as merged, as far as the rules that join them read them.
    forEachValueSet(e, joinedSettings(), [&](const SettingLookup& value) {
        if (const std::optional<SettingConflict> conflict = runConflict(value, e.picture || e.video))
            throw mistakeAt(conflict->key, conflict->what);
    });
    // With the scene file's settings, whose render interval counts too.
    if (e.summaryLast > 0)
        checkWindow(e, summaryLine);
    return e;
}

} // namespace

// On failure gives nothing and sets `error`, naming the file and, for a mistake in its text, the
// place. The text read is kept in the experiment and is the same text that is parsed.
std::optional<Experiment> readExperiment(const std::string& path, std::string& error)
{
    Experiment e;
    e.path = path;
    std::string reason;
    if (!readInputFile(path, InputKind::Experiment, e.content, reason)) {
        error = "cannot read the experiment file '" + path + "': " + reason;
        return std::nullopt;
    }
    try {
        // Parsed before `e` is moved from, since the parser reads e.content.
        const toml::table file = parseSettingsFile(e.content, path);
        return readChecked(file, std::move(e));
    } catch (const toml::parse_error& syntax) {
        error = path + ":" + std::to_string(syntax.source().begin.line) + ": " + std::string(syntax.description());
    } catch (const Mistake& m) {
        error = mistakeText(m, path);
    }
    return std::nullopt;
}

// One step of the well-known SplitMix64 generator, as a plain function: the caller holds the
// state. The sums and products wrap around by intent, and each step can be undone, so different
// states give different results. A change to a constant or a shift would change the seeds of the
// runs.
std::uint64_t splitMix64(std::uint64_t state)
{
    std::uint64_t z = state + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The settings of [together] first, then those of [vary]. run.varied holds its texts in this same
// order, so the two are read by one index; runSettings() must keep to it. The pointers lead into
// `e`: they end with it, or when its lists change.
std::vector<const VariedSetting*> variedSettings(const Experiment& e)
{
    std::vector<const VariedSetting*> varied;
    for (const VariedSetting& t : e.together)
        varied.push_back(&t);
    for (const VariedSetting& v : e.vary)
        varied.push_back(&v);
    return varied;
}

namespace {

/// The value the experiment fixes for every run, from the scene file, [scene] or its own field.
std::optional<std::string> fixedValue(const Experiment& e, const std::string& name)
{
    // e.scene holds the scene file's settings too once these are merged, and is asked before the
    // experiment's own field.
    for (const RunSetting& s : e.scene)
        if (s.name == name)
            return s.value;
    if (name == "field")
        return std::to_string(e.fieldWidth) + "x" + std::to_string(e.fieldHeight);
    return std::nullopt;
}

} // namespace

// `run` must come from the same experiment, as its values are found by their place. Nothing is
// returned for a setting left at its starting value.
std::optional<std::string> runValue(const Experiment& e, const ExperimentRun& run, const std::string& name)
{
    const std::vector<const VariedSetting*> varied = variedSettings(e);
    for (std::size_t i = 0; i < varied.size(); ++i)
        if (varied[i]->name == name)
            return run.varied[i];
    return fixedValue(e, name);
}

// Visits each combination of the values of `names`, whatever else varies. `visit` may ask only for
// these names: another varied setting would look as if it were not set. The lookup reads the
// counters of this call, so it must not be kept after a visit.
void forEachValueSet(const Experiment& e, const std::vector<std::string>& names,
                     const std::function<void(const SettingLookup&)>& visit)
{
    const auto named = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    std::vector<const VariedSetting*> together, vary;
    for (const VariedSetting& t : e.together)
        if (named(t.name))
            together.push_back(&t);
    for (const VariedSetting& v : e.vary)
        if (named(v.name))
            vary.push_back(&v);
    // Only the settings named vary here, so a sweep of others costs nothing.
    const std::size_t points = together.empty() ? 1 : together.front()->values.size();
    // The lookup below refers to `point` and `at`, so moving these on changes what it answers
    // without building it anew.
    std::size_t point = 0;
    std::vector<std::size_t> at(vary.size(), 0);
    const SettingLookup value = [&](const std::string& name) -> std::optional<std::string> {
        for (const VariedSetting* t : together)
            if (t->name == name)
                return t->values[point];
        for (std::size_t i = 0; i < vary.size(); ++i)
            if (vary[i]->name == name)
                return vary[i]->values[at[i]];
        return fixedValue(e, name);
    };
    for (point = 0; point < points; ++point) {
        std::fill(at.begin(), at.end(), 0);
        for (;;) {
            visit(value);
            // Counts up like an odometer with the last setting fastest. With lists of 2 and 3,
            // (0,2) overflows the last place, which goes back to 0, and the first moves on: (1,0).
            // After (1,2) both places overflow, i reaches 0 and the point is done. With nothing
            // varied i is 0 at once, after a single visit.
            std::size_t i = vary.size();
            while (i > 0 && ++at[i - 1] == vary[i - 1]->values.size())
                at[--i] = 0;
            if (i == 0)
                break;
        }
    }
}

// An empty result means that nothing sets the name, so the starting value holds; checkWindow()
// tells the cases apart by it. A fixed setting gives a list of one.
std::vector<std::string> settingValues(const Experiment& e, const std::string& name)
{
    for (const VariedSetting* v : variedSettings(e))
        if (v->name == name)
            return v->values;
    if (const std::optional<std::string> fixed = fixedValue(e, name))
        return {*fixed};
    return {};
}

std::size_t runCount(const Experiment& e)
{
    // The points of [together] are one value each of all its settings.
    std::size_t runs = std::size_t(e.repetitions) * (e.together.empty() ? 1 : e.together.front().values.size());
    for (const VariedSetting& v : e.vary)
        runs *= v.values.size();
    return runs;
}

namespace {

/// The seeds that runs 0, 1, 2, ... take, in turn. The headless runner takes 32-bit seeds,
/// where two of thousands of mixed numbers may meet; the later run then takes the next
/// number of its own sequence, so a run's seed rests on the seeds before it. Published
/// tables rest on these seeds, so the sequence never changes; only the seeds are kept, in an
/// open-addressed table of 4 bytes a slot, so that a run of millions costs a pass over numbers.
class RunSeeds {
public:
    // `runs` is how often next() may be called. The slots are a power of two, so that a mask can
    // replace a division, and at least twice the runs, so that the table stays at most half full
    // and a search meets a free slot. 1000 runs take 2048 slots.
    RunSeeds(std::uint64_t master, std::size_t runs) : master(master)
    {
        std::size_t slots = 16;
        while (slots < 2 * runs)
            slots *= 2;
        table.assign(slots, 0);
    }

    // The n-th call gives the seed of run n, so the calls must start at run 0 and leave none out.
    // The starting state comes from the run's number alone; only a seed already taken makes it go
    // further.
    std::uint32_t next()
    {
        std::uint64_t state = master + std::uint64_t(number++) * 0x9E3779B97F4A7C15ULL;
        for (;;) {
            state = splitMix64(state);
            // The upper half of the mixed number is the seed; the whole of it stays the state for
            // another try.
            const auto seed = std::uint32_t(state >> 32);
            if (take(seed))
                return seed;
        }
    }

private:
    /// False when an earlier run has the seed. 0 marks a free slot, so seed 0 is kept apart.
    bool take(std::uint32_t seed)
    {
        // exchange() returns the old mark: the first 0 is accepted and later ones are refused.
        if (seed == 0)
            return !std::exchange(zeroTaken, true);
        const std::size_t mask = table.size() - 1;
        // Starts at the slot of the seed's low bits and goes on slot by slot, round the end, until
        // it meets the seed or a free slot. Nothing is removed, so a free slot proves the seed is
        // new.
        for (std::size_t i = seed & mask;; i = (i + 1) & mask) {
            if (table[i] == seed)
                return false;
            if (table[i] == 0) {
                table[i] = seed;
                return true;
            }
        }
    }

    std::uint64_t master;
    // The run whose seed is drawn next.
    int number = 0;
    std::vector<std::uint32_t> table;
    bool zeroTaken = false;
};

// Whether a setting named "seed" fixes or varies the runs' seeds. The experiment's own seed key
// does not count: it is the number the seeds are drawn from.
bool seedIsGiven(const Experiment& e)
{
    const std::vector<const VariedSetting*> varied = variedSettings(e);
    return std::any_of(e.scene.begin(), e.scene.end(), [](const RunSetting& s) { return s.name == "seed"; })
           || std::any_of(varied.begin(), varied.end(), [](const VariedSetting* v) { return v->name == "seed"; });
}

/// The run with its settings, and its seed where the file gives it. The points of
/// [together] vary slowest, then [vary] in file order.
ExperimentRun runSettings(const Experiment& e, int number)
{
    ExperimentRun run;
    run.number = number;
    // Repetitions of one combination are neighbours: with 2 of them, run 27 is repetition 1 of
    // combination 13.
    run.combination = number / e.repetitions;
    run.repetition = number % e.repetitions;
    std::size_t varyCombinations = 1;
    for (const VariedSetting& v : e.vary)
        varyCombinations *= v.values.size();
    // One point lasts for all combinations of [vary]. With lists of 2 and 4 there are 8, so
    // combination 13 is at point 13 / 8 = 1. A number below runCount() keeps this index within the
    // lists.
    for (const VariedSetting& t : e.together)
        run.varied.push_back(t.values[std::size_t(run.combination) / varyCombinations]);
    const std::size_t first = run.varied.size();
    run.varied.resize(first + e.vary.size());
    std::size_t rest = std::size_t(run.combination) % varyCombinations;
    // Reads the remainder as digits, the last setting being the lowest. The 5 left of combination
    // 13 gives 5 % 4 = 1 for the list of 4, then 5 / 4 = 1 for the list of 2. The texts go in by
    // index, so they stay in file order though found backwards.
    for (std::size_t i = e.vary.size(); i-- > 0;) {
        run.varied[first + i] = e.vary[i].values[rest % e.vary[i].values.size()];
        rest /= e.vary[i].values.size();
    }
    // A given seed is the same for all repetitions of a combination.
    for (const RunSetting& s : e.scene)
        if (s.name == "seed")
            run.seed = std::uint32_t(std::stoull(s.value));
    const std::vector<const VariedSetting*> varied = variedSettings(e);
    for (std::size_t i = 0; i < varied.size(); ++i)
        if (varied[i]->name == "seed")
            run.seed = std::uint32_t(std::stoull(run.varied[i]));
    return run;
}

} // namespace

// The run with this number, as forEachRun() would give it. Drawing its seed means drawing those of
// all earlier runs, so the cost grows with the number; use forEachRun() to go through many runs.
ExperimentRun runAt(const Experiment& e, int number)
{
    ExperimentRun run = runSettings(e, number);
    if (!seedIsGiven(e)) {
        // A table smaller than forEachRun() uses changes no seed, since it only tells whether a
        // number was taken before.
        RunSeeds seeds(e.seed, std::size_t(number) + 1);
        for (int n = 0; n <= number; ++n)
            run.seed = seeds.next();
    }
    return run;
}

// Builds one run at a time and draws the seeds in a single pass. The run passed to `visit` lives
// only for that call, so a visitor that needs it later must copy it.
void forEachRun(const Experiment& e, const std::function<void(const ExperimentRun&)>& visit)
{
    const std::size_t count = runCount(e);
    const bool given = seedIsGiven(e);
    // With given seeds next() is not called, so the table stays at its smallest.
    RunSeeds seeds(e.seed, given ? 0 : count);
    for (std::size_t n = 0; n < count; ++n) {
        ExperimentRun run = runSettings(e, int(n));
        if (!given)
            run.seed = seeds.next();
        visit(run);
    }
}

// Holds all runs in memory at once, each with its own texts; forEachRun() does without that.
std::vector<ExperimentRun> runList(const Experiment& e)
{
    std::vector<ExperimentRun> runs;
    runs.reserve(runCount(e));
    forEachRun(e, [&](const ExperimentRun& run) { runs.push_back(run); });
    return runs;
}

// One text for each of settingColumns(), in that order, with starting values filled in where the
// experiment sets nothing.
std::vector<std::string> runSettingValues(const Experiment& e, const ExperimentRun& run)
{
    std::map<std::string, std::string> given;
    for (const std::string& column : settingColumns())
        if (const std::optional<std::string> value = runValue(e, run, column))
            given[column] = *value;
    // The anaglyph is colour mode 11: either names the other.
    if (given.count("stereo") && given["stereo"] == "true")
        given["colour-mode"] = "11";
    // Must follow the step above: stereo = true has set the colour mode to 11 by now, so it stays
    // true here. A colour mode of 11 alone turns stereo on, and another mode gives "false".
    if (given.count("colour-mode"))
        given["stereo"] = given["colour-mode"] == "11" ? "true" : "false";
    // The rule is settled first because the starting values of other settings are asked for by
    // rule.
    const std::string rule = given.count("rule") ? given["rule"] : startingValue("rule", "");
    std::vector<std::string> values;
    for (const std::string& column : settingColumns())
        values.push_back(given.count(column) ? given[column] : startingValue(column, rule));
    return values;
}

// An empty path means the output is not asked for; the metrics, log and host files have a path in
// any case. Run 7 in "out" has its metrics in "out/runs/7.csv". The order must match the fields of
// RunFiles, which are filled by position.
RunFiles runFiles(const Experiment& e, const std::string& dir, int run)
{
    const std::string base = dir + "/runs/" + std::to_string(run);
    const auto asked = [&](bool output, const char* extension) { return output ? base + extension : std::string(); };
    return {base + ".csv",           asked(e.picture, ".png"),      asked(e.video, ".mp4"), asked(e.agents, ".txt"),
            asked(e.trajectories, ".nc"), base + ".log", base + ".host"};
}

// An experiment with nothing set will do, as the metrics path depends only on the folder and the
// number.
std::string runFile(const std::string& dir, int run) { return runFiles(Experiment(), dir, run).metrics; }

std::vector<std::string> headlessArguments(const Experiment& e, const ExperimentRun& run, const std::string& dir)
{
    // In file order, [scene], [together] and [vary] alike; the runner sets the rule first anyway.
    std::vector<RunSetting> settings = e.scene;
    const std::vector<const VariedSetting*> varied = variedSettings(e);
    for (std::size_t i = 0; i < varied.size(); ++i)
        settings.push_back({varied[i]->name, run.varied[i], varied[i]->line});
    std::stable_sort(settings.begin(), settings.end(),
                     [](const RunSetting& a, const RunSetting& b) { return a.line < b.line; });
    // Seed and field are written here from the run itself, and `add` leaves them out, so each
    // appears once. The field has a value in any case, since fixedValue() falls back on the
    // experiment's width and height.
    std::vector<std::string> args = {"--headless", "--seed",  std::to_string(run.seed), "--steps",
                                     std::to_string(e.steps), "--field", *runValue(e, run, "field")};
    const auto add = [&](const std::string& name, const std::string& value) {
        if (name == "seed" || name == "field")
            return;
        // A switch that is on stands alone, as "--stereo"; one that is off needs "--stereo=false"
        // in one argument. Other values follow their name as an argument of their own, so blanks
        // in them need no quoting.
        if (value == "true")
            args.push_back("--" + name);
        else if (value == "false")
            args.push_back("--" + name + "=false");
        else
            args.insert(args.end(), {"--" + name, value});
    };
    for (const RunSetting& s : settings)
        add(s.name, s.value);
    const RunFiles files = runFiles(e, dir, run.number);
    args.insert(args.end(), {"--measure-every", std::to_string(e.measureEvery), "--metrics", files.metrics,
                             "--atomic", "--one-core"});
    // The pairs point into `files`, which therefore has to be a named variable. An output not
    // asked for has an empty path and gets no option at all.
    for (const auto& [option, path] : {std::pair("--picture", &files.picture), std::pair("--record", &files.video),
                                       std::pair("--save-agents", &files.agents),
                                       std::pair("--trajectories", &files.trajectories)})
        if (!path->empty())
            args.insert(args.end(), {option, *path});
    return args;
}
