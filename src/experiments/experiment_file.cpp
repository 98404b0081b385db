#include "experiments/experiment_file.h"

#include "files/setting_value.h"
#include "world/run_limits.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <utility>

namespace {

using Mistake = SettingMistake;

/// Run numbers are ints, and every run is listed before any starts.
constexpr long long maxRuns = 10'000'000;

/// The population slider's starting position, which a run that sets none keeps.
constexpr long long startingPopulation = 300;

long long wholeNumber(const toml::node& node, const std::string& key, long long low, long long high)
{
    if (!node.is_integer() || node.as_integer()->get() < low || node.as_integer()->get() > high)
        throw Mistake{lineOf(node), key,
                      "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not "
                          + shown(node)};
    return node.as_integer()->get();
}

std::vector<std::string> variedValues(const SettingSpec& spec, const toml::node& node, const std::string& key,
                                      const std::string& baseDir)
{
    std::vector<std::string> values;
    if (const toml::array* list = node.as_array()) {
        if (list->empty())
            throw Mistake{lineOf(node), key, "needs at least one value"};
        for (const toml::node& v : *list)
            values.push_back(settingValue(spec, v, key, baseDir));
        return values;
    }
    const toml::table* range = node.as_table();
    if (!range || spec.kind != SettingSpec::Number)
        throw Mistake{lineOf(node), key,
                      spec.kind == SettingSpec::Number ? "needs a list of values or { from = A, to = B, step = C }"
                                                       : "needs a list of values"};
    for (auto&& [name, part] : *range)
        if (name != "from" && name != "to" && name != "step")
            throw Mistake{lineOf(part), key + "." + std::string(name.str()), "is not part of a range (from, to, step)"};
    for (const char* needed : {"from", "to"})
        if (!range->contains(needed))
            throw Mistake{lineOf(node), key, std::string("needs '") + needed + "'"};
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
    if (count > maxRuns)
        throw Mistake{lineOf(node), key, "has " + std::to_string(count) + " values, more than an experiment can run"};
    for (long long v = from; step > 0 ? v <= to : v >= to; v += step) {
        if (!allows(spec, v))
            throw Mistake{lineOf(node), key, "must be " + describe(spec) + ", not " + std::to_string(v) + " of the range"};
        values.push_back(std::to_string(v));
    }
    return values;
}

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
    e.scenePath = node.as_string()->get();
    if (e.scenePath.front() != '/' && !baseDir.empty())
        e.scenePath = baseDir + "/" + e.scenePath;
    std::string reason;
    if (!readRegularFile(e.scenePath, e.sceneContent, reason))
        throw Mistake{lineOf(node), key, "cannot read the scene file '" + e.scenePath + "': " + reason};
    SettingMistake m;
    const std::optional<std::vector<SceneSetting>> file = readScene(e.sceneContent, m);
    if (!file)
        throw Mistake{lineOf(node), key, mistakeText(m, e.scenePath)};
    std::vector<std::string> names;
    for (const RunSetting& s : e.scene)
        names.push_back(s.name);
    for (const VariedSetting& v : e.vary)
        names.push_back(v.name);
    std::vector<RunSetting> base = unnamed(*file, names);
    for (RunSetting& b : base)
        b.line = 0;
    e.scene.insert(e.scene.begin(), base.begin(), base.end());
}

Experiment readChecked(const toml::table& file, Experiment e)
{
    const std::size_t slash = e.path.rfind('/');
    const std::string baseDir = slash == std::string::npos ? std::string() : e.path.substr(0, slash == 0 ? 1 : slash);
    const toml::table* scene = nullptr;
    const toml::table* vary = nullptr;
    const toml::node* sceneFile = nullptr;
    std::string sceneKey = "scene";
    int fieldLine = 0;
    for (const auto& [key, node] : inFileOrder(file)) {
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
            e.seed = std::uint64_t(wholeNumber(*node, key, 0, std::numeric_limits<std::int64_t>::max()));
        } else if (key == "field") {
            const std::string text = node->is_string() ? node->as_string()->get() : std::string();
            int w = 0, h = 0;
            char rest = 0;
            if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w < 16 || w > undrawnFieldLimit || h < 16
                || h > undrawnFieldLimit)
                throw Mistake{lineOf(*node), key,
                              "must be a width and a height from 16 to " + std::to_string(undrawnFieldLimit)
                                  + ", as in \"1920x1080\", not " + shown(*node)};
            e.fieldWidth = w;
            e.fieldHeight = h;
            fieldLine = lineOf(*node);
        } else if (key == "measure") {
            const std::string text = node->is_string() ? node->as_string()->get() : std::string();
            const std::string_view digits = std::string_view(text).substr(std::min(text.size(), std::size_t(6)));
            int every = 0;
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
        } else if (key == "scene") {
            // A scene file alone, or the [scene] table, which may name one as well.
            if (node->is_string()) {
                sceneFile = node;
            } else {
                sceneFile = (scene = table())->get("scene");
                sceneKey = "scene.scene";
            }
        } else if (key == "vary") {
            vary = table();
        } else if (key == "outputs") {
            for (const auto& [name, out] : inFileOrder(*table())) {
                bool* flag = name == "picture" ? &e.picture : name == "video" ? &e.video : name == "agents" ? &e.agents
                                                                                                            : nullptr;
                if (!flag)
                    throw Mistake{lineOf(*out), "outputs." + name, "is no output (picture, video, agents)"};
                if (!out->is_boolean())
                    throw Mistake{lineOf(*out), "outputs." + name, "must be true or false, not " + shown(*out)};
                *flag = out->as_boolean()->get();
            }
        } else {
            throw Mistake{lineOf(*node), key, "is no key of an experiment file"};
        }
    }
    if (scene)
        readSettings(*scene, "scene", &e.scene, nullptr, baseDir);
    if (vary)
        readSettings(*vary, "vary", nullptr, &e.vary, baseDir);
    long long runs = e.repetitions;
    for (const VariedSetting& v : e.vary) {
        runs *= (long long)v.values.size();
        if (runs > maxRuns)
            throw Mistake{lineOf(*vary->get(v.name)), "vary." + v.name,
                          "makes more than " + std::to_string(maxRuns) + " runs with the settings before it"};
    }
    for (const RunSetting& s : e.scene)
        for (const VariedSetting& v : e.vary)
            if (s.name == v.name)
                throw Mistake{lineOf(*vary->get(v.name)), "vary." + v.name, "is fixed under [scene] as well"};
    if ((e.picture || e.video) && std::max(e.fieldWidth, e.fieldHeight) > drawnFieldLimit)
        throw Mistake{fieldLine, "field",
                      "must be at most " + std::to_string(drawnFieldLimit) + "x" + std::to_string(drawnFieldLimit)
                          + " with a picture or video output, not " + std::to_string(e.fieldWidth) + "x"
                          + std::to_string(e.fieldHeight)};
    const auto anyOn = [&](const char* name) {
        for (const RunSetting& s : e.scene)
            if (s.name == name && s.value == "true")
                return true;
        for (const VariedSetting& v : e.vary)
            if (v.name == name && std::find(v.values.begin(), v.values.end(), "true") != v.values.end())
                return true;
        return false;
    };
    // A flat flock has no depth to show.
    if (anyOn("stereo") && anyOn("flat")) {
        const bool fixed = std::any_of(e.scene.begin(), e.scene.end(), [](const RunSetting& s) { return s.name == "flat"; });
        throw Mistake{lineOf(*(fixed ? scene : vary)->get("flat")), fixed ? "scene.flat" : "vary.flat",
                      "cannot be true with stereo, which gives the agents a depth"};
    }
    // The anaglyph is a colour mode of its own.
    if (anyOn("stereo")) {
        const auto clash = [](const std::string& value) { return value != "11"; };
        for (const RunSetting& s : e.scene)
            if (s.name == "colour-mode" && clash(s.value))
                throw Mistake{lineOf(*scene->get(s.name)), "scene.colour-mode",
                              "cannot be " + s.value + " with stereo, which is colour mode 11"};
        for (const VariedSetting& v : e.vary)
            if (v.name == "colour-mode" && std::any_of(v.values.begin(), v.values.end(), clash))
                throw Mistake{lineOf(*vary->get(v.name)), "vary.colour-mode",
                              "cannot be other than 11 with stereo, which is colour mode 11"};
    }
    if (sceneFile)
        readSceneFile(*sceneFile, sceneKey, baseDir, e);
    // Every value meets every other in the product, so the extremes decide for all runs.
    struct Values {
        std::vector<std::string> values;
        std::string key;
        int line = 0;
    };
    const auto valuesOf = [&](const std::string& name) -> Values {
        for (const RunSetting& s : e.scene)
            if (s.name == name)
                // Line 0: from the scene file, which the experiment names on its own line.
                return s.line ? Values{{s.value}, "scene." + name, s.line}
                              : Values{{s.value}, sceneKey + " (" + name + ")", lineOf(*sceneFile)};
        for (const VariedSetting& v : e.vary)
            if (v.name == name)
                return {v.values, "vary." + name, v.line};
        return {};
    };
    const Values musicians = valuesOf("musicians");
    long long fewest = startingPopulation;
    for (const std::string& p : valuesOf("population").values)
        fewest = std::min(fewest, std::stoll(p));
    for (const std::string& pair : musicians.values) {
        const std::size_t comma = pair.find(',');
        if (std::max(std::stoll(pair.substr(0, comma)), std::stoll(pair.substr(comma + 1))) >= fewest)
            throw Mistake{musicians.line, musicians.key,
                          "must be agents from 0 to " + std::to_string(fewest - 1) + " with a population of "
                              + std::to_string(fewest) + ", not " + pair};
    }
    // The measure lines' slider reaches half the field's height.
    const Values measureRadius = valuesOf("measure-radius");
    for (const std::string& r : measureRadius.values)
        if (std::stoll(r) > e.fieldHeight / 2)
            throw Mistake{measureRadius.line, measureRadius.key,
                          "must be from 0 to " + std::to_string(e.fieldHeight / 2) + " on a field "
                              + std::to_string(e.fieldHeight) + " high, not " + r};
    return e;
}

} // namespace

std::optional<Experiment> readExperiment(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the experiment file";
        return std::nullopt;
    }
    Experiment e;
    e.path = path;
    e.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    try {
        const toml::table file = toml::parse(e.content, path);
        return readChecked(file, std::move(e));
    } catch (const toml::parse_error& syntax) {
        error = path + ":" + std::to_string(syntax.source().begin.line) + ": " + std::string(syntax.description());
    } catch (const Mistake& m) {
        error = mistakeText(m, path);
    }
    return std::nullopt;
}

std::uint64_t splitMix64(std::uint64_t state)
{
    std::uint64_t z = state + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::size_t runCount(const Experiment& e)
{
    std::size_t runs = std::size_t(e.repetitions);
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
    RunSeeds(std::uint64_t master, std::size_t runs) : master(master)
    {
        std::size_t slots = 16;
        while (slots < 2 * runs)
            slots *= 2;
        table.assign(slots, 0);
    }

    std::uint32_t next()
    {
        std::uint64_t state = master + std::uint64_t(number++) * 0x9E3779B97F4A7C15ULL;
        for (;;) {
            state = splitMix64(state);
            const auto seed = std::uint32_t(state >> 32);
            if (take(seed))
                return seed;
        }
    }

private:
    /// False when an earlier run has the seed. 0 marks a free slot, so seed 0 is kept apart.
    bool take(std::uint32_t seed)
    {
        if (seed == 0)
            return !std::exchange(zeroTaken, true);
        const std::size_t mask = table.size() - 1;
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
    int number = 0;
    std::vector<std::uint32_t> table;
    bool zeroTaken = false;
};

bool seedIsGiven(const Experiment& e)
{
    return std::any_of(e.scene.begin(), e.scene.end(), [](const RunSetting& s) { return s.name == "seed"; })
           || std::any_of(e.vary.begin(), e.vary.end(), [](const VariedSetting& v) { return v.name == "seed"; });
}

/// The run with its settings, and its seed where the file gives it.
ExperimentRun runSettings(const Experiment& e, int number)
{
    ExperimentRun run;
    run.number = number;
    run.combination = number / e.repetitions;
    run.repetition = number % e.repetitions;
    run.varied.resize(e.vary.size());
    std::size_t rest = std::size_t(run.combination);
    for (std::size_t i = e.vary.size(); i-- > 0;) {
        run.varied[i] = e.vary[i].values[rest % e.vary[i].values.size()];
        rest /= e.vary[i].values.size();
    }
    for (const RunSetting& s : e.scene)
        if (s.name == "seed")
            run.seed = std::uint32_t(std::stoull(s.value));
    for (std::size_t i = 0; i < e.vary.size(); ++i)
        if (e.vary[i].name == "seed")
            run.seed = std::uint32_t(std::stoull(run.varied[i]));
    return run;
}

} // namespace

ExperimentRun runAt(const Experiment& e, int number)
{
    ExperimentRun run = runSettings(e, number);
    if (!seedIsGiven(e)) {
        RunSeeds seeds(e.seed, std::size_t(number) + 1);
        for (int n = 0; n <= number; ++n)
            run.seed = seeds.next();
    }
    return run;
}

void forEachRun(const Experiment& e, const std::function<void(const ExperimentRun&)>& visit)
{
    const std::size_t count = runCount(e);
    const bool given = seedIsGiven(e);
    RunSeeds seeds(e.seed, given ? 0 : count);
    for (std::size_t n = 0; n < count; ++n) {
        ExperimentRun run = runSettings(e, int(n));
        if (!given)
            run.seed = seeds.next();
        visit(run);
    }
}

std::vector<ExperimentRun> runList(const Experiment& e)
{
    std::vector<ExperimentRun> runs;
    runs.reserve(runCount(e));
    forEachRun(e, [&](const ExperimentRun& run) { runs.push_back(run); });
    return runs;
}

std::string runFile(const std::string& dir, int run) { return dir + "/runs/" + std::to_string(run) + ".csv"; }

std::vector<std::string> headlessArguments(const Experiment& e, const ExperimentRun& run, const std::string& dir)
{
    std::vector<std::string> args = {"--headless",
                                     "--seed",
                                     std::to_string(run.seed),
                                     "--steps",
                                     std::to_string(e.steps),
                                     "--field",
                                     std::to_string(e.fieldWidth) + "x" + std::to_string(e.fieldHeight)};
    const auto add = [&](const std::string& name, const std::string& value) {
        if (name == "seed")
            return;
        if (value == "true")
            args.push_back("--" + name);
        else if (value == "false")
            args.push_back("--" + name + "=false");
        else
            args.insert(args.end(), {"--" + name, value});
    };
    // In file order, [scene] and [vary] alike; the runner sets the rule first anyway.
    std::vector<RunSetting> settings = e.scene;
    for (std::size_t i = 0; i < e.vary.size(); ++i)
        settings.push_back({e.vary[i].name, run.varied[i], e.vary[i].line});
    std::stable_sort(settings.begin(), settings.end(),
                     [](const RunSetting& a, const RunSetting& b) { return a.line < b.line; });
    for (const RunSetting& s : settings)
        add(s.name, s.value);
    const std::string base = dir + "/runs/" + std::to_string(run.number);
    args.insert(args.end(), {"--measure-every", std::to_string(e.measureEvery), "--metrics", runFile(dir, run.number),
                             "--atomic", "--one-core"});
    if (e.picture)
        args.insert(args.end(), {"--picture", base + ".png"});
    if (e.video)
        args.insert(args.end(), {"--record", base + ".mp4"});
    if (e.agents)
        args.insert(args.end(), {"--save-agents", base + ".txt"});
    return args;
}
