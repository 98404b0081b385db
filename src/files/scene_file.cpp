/*
 * Turns TOML into checked settings and back. A table of specs says which kind, range or words each
 * setting takes; settingText checks command-line text against it and settingValue does so for TOML
 * nodes. readScene parses a scene, walks its entries in file order, looks each up in the table and
 * collects the values, while a bad entry is thrown as a SettingMistake and caught there. sceneText
 * writes such a list out again, and unnamed drops the settings that something else has set.
 * readRegularFile stands apart and reads bytes from disk.
 */
#include "files/setting_value.h"

#include "platform/file_writing.h"
#include "world/run_limits.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef FLOCKWORK_VERSION
#define FLOCKWORK_VERSION "unknown"
#endif

const std::vector<SettingSpec>& settingSpecs()
{
    static const std::vector<std::string> instruments = {"Mbox", "Glock", "Rhodes", "Breath"};
    // The initialisers go by position: name, kind, low, high, only, words, inScene. An entry that
    // sets a late field needs {} for the lists before it, as seed does to reach inScene.
    static const std::vector<SettingSpec> specs = {
        {"rule", SettingSpec::Number, 0, 21},
        {"space", SettingSpec::Number, 0, 5},
        // The headless runner's ranges; the window's sliders keep their own.
        {"population", SettingSpec::Number, 3, headlessPopulationLimit},
        {"speed", SettingSpec::Number, 0, 50},
        {"radius", SettingSpec::Number, 1, 800},
        {"independence", SettingSpec::Number, 1, 2000},
        {"variation", SettingSpec::Number, 0, headlessVariationLimit},
        // The textbook model and its own settings; a headless run's, as the window runs the 22 rules.
        {"model", SettingSpec::Word, 0, 0, {}, {"flockwork", "vicsek"}},
        {"agent-speed", SettingSpec::Real, 0, 100},
        {"noise", SettingSpec::Word, 0, 0, {}, {"angular", "vectorial"}},
        {"colour-mode", SettingSpec::Number, 0, 13},
        {"shape", SettingSpec::Number, 0, 3},
        {"size", SettingSpec::Number, 1, 80},
        {"trails", SettingSpec::Switch},
        {"stereo", SettingSpec::Switch},
        {"spectrum", SettingSpec::Number, 0, 7},
        {"colour-range", SettingSpec::Number, 0, 10000},
        {"outline", SettingSpec::Number, 0, 2},
        {"pen-width", SettingSpec::Number, 1, 4, {1, 2, 3, 4}},
        {"stereo-depth", SettingSpec::Number, 0, 200},
        {"stereo-right-colour", SettingSpec::Number, 0, 255},
        // Half the tallest field.
        {"measure-radius", SettingSpec::Number, 0, 4096},
        {"render-interval", SettingSpec::Number, 1, 1000, {1, 10, 100, 1000}},
        {"clear-interval", SettingSpec::Number, 0, 60, {0, 15, 30, 60}},
        {"obstacles", SettingSpec::Switch},
        // A ctrl-click at the field's left or top edge puts a rectangle's corner 15 pixels beyond it.
        {"obstacle1", SettingSpec::Place, -15, 1000000},
        {"obstacle2", SettingSpec::Place, -15, 1000000},
        {"obstacle3", SettingSpec::Place, -15, 1000000},
        {"open-agents", SettingSpec::File, 0, 0, {}, {}, false},
        {"flat", SettingSpec::Switch, 0, 0, {}, {}, false},
        {"seed", SettingSpec::Number, 0, 4294967295LL, {}, {}, false},
        {"music", SettingSpec::Switch},
        {"musicians", SettingSpec::Pair, 0, 699},
        {"players", SettingSpec::Number, 1, 2, {1, 2}},
        {"keys", SettingSpec::Number, 7, 47, {7, 47}},
        {"notes-per-second", SettingSpec::Number, 1, 7, {1, 2, 3, 4, 5, 6, 7}},
        {"instrument1", SettingSpec::Word, 0, 0, {}, instruments},
        {"instrument2", SettingSpec::Word, 0, 0, {}, instruments},
        {"auto-run", SettingSpec::Switch},
        {"field", SettingSpec::Size, 16, undrawnFieldLimit, {}, {}, false},
    };
    return specs;
}

std::string settingRealText(double v)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    std::string shown(text, ec == std::errc() ? end : text);
    // TOML reads a number without a point or an exponent as a whole number.
    if (shown.find_first_of(".e") == std::string::npos)
        shown += ".0";
    return shown;
}

const SettingSpec* findSpec(std::string_view name)
{
    for (const SettingSpec& s : settingSpecs())
        if (name == s.name)
            return &s;
    return nullptr;
}

// A list in `only` replaces the range instead of narrowing it: render-interval takes 10 but not 5,
// though 5 lies within 1 to 1000.
bool allows(const SettingSpec& spec, long long v)
{
    return spec.only.empty() ? v >= spec.low && v <= spec.high
                             : std::find(spec.only.begin(), spec.only.end(), v) != spec.only.end();
}

namespace {

template <typename T>
std::string listed(const std::vector<T>& items)
{
    std::ostringstream list;
    for (std::size_t i = 0; i < items.size(); ++i)
        list << (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") << items[i];
    return list.str();
}

/// "A,B" as two whole numbers within the setting's range.
bool twoNumbers(const SettingSpec& spec, const std::string& text)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    long long a = 0, b = 0;
    // from_chars skips no spaces and takes no plus sign, and each number must end exactly where
    // its part does. So "0,15" passes, while "0, 15", "0," and "1,2,3" fail.
    const auto first = std::from_chars(begin, begin + comma, a);
    const auto second = std::from_chars(begin + comma + 1, end, b);
    return first.ec == std::errc() && first.ptr == begin + comma && second.ec == std::errc() && second.ptr == end
           && a >= spec.low && a <= spec.high && b >= spec.low && b <= spec.high;
}

} // namespace

// The phrase has to fit after "must be ", since settingValue builds its messages that way.
std::string describe(const SettingSpec& spec)
{
    const std::string range = "from " + std::to_string(spec.low) + " to " + std::to_string(spec.high);
    switch (spec.kind) {
    case SettingSpec::Switch: return "true or false";
    case SettingSpec::File: return "a file name";
    case SettingSpec::Pair: return "two agent numbers " + range + ", as in \"0,15\"";
    case SettingSpec::Place: return "a corner \"X,Y\" with each " + range + ", or \"hidden\"";
    case SettingSpec::Size: return "a width and a height " + range + ", as in \"1920x1080\"";
    case SettingSpec::Word: return listed(spec.words);
    case SettingSpec::Real: return "a number " + range;
    case SettingSpec::Number: break;
    }
    return spec.only.empty() ? "a whole number " + range : listed(spec.only);
}

bool settingText(const SettingSpec& spec, const std::string& text)
{
    switch (spec.kind) {
    case SettingSpec::Switch: return text == "true" || text == "false";
    case SettingSpec::Word: return std::find(spec.words.begin(), spec.words.end(), text) != spec.words.end();
    case SettingSpec::Place: return text == "hidden" || twoNumbers(spec, text);
    case SettingSpec::Pair: return twoNumbers(spec, text);
    case SettingSpec::Size: {
        const std::size_t x = text.find('x');
        std::string pair = text;
        if (x != std::string::npos)
            pair[x] = ',';
        return x != std::string::npos && twoNumbers(spec, pair);
    }
    case SettingSpec::File: return !text.empty();
    case SettingSpec::Real: {
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        return ec == std::errc() && end == text.data() + text.size() && v >= spec.low && v <= spec.high;
    }
    case SettingSpec::Number: break;
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && allows(spec, v);
}

bool sameControl(const std::string& a, const std::string& b)
{
    // The relation works in both directions; unnamed relies on that, as either name may come from
    // the scene.
    return a == b || (a == "stereo" && b == "colour-mode") || (a == "colour-mode" && b == "stereo");
}

int lineOf(const toml::node& node) { return int(node.source().begin.line); }

namespace {

/// The start of a long text, on one line: a huge value in the wrong place must not make
/// a message of megabytes.
std::string shortened(const std::string& text)
{
    const std::size_t longest = 40;
    if (text.size() <= longest && text.find('\n') == std::string::npos)
        return text;
    std::string line;
    std::size_t i = 0;
    for (; i < text.size() && line.size() < longest; ++i) {
        const bool space = std::isspace((unsigned char)text[i]);
        // A run of white space, line breaks included, shrinks to one space, and leading space is
        // dropped.
        if (!space || (!line.empty() && line.back() != ' '))
            line += space ? ' ' : text[i];
    }
    if (i == text.size())
        return line;
    // Not in the middle of a character of several bytes.
    while (!line.empty() && ((unsigned char)line.back() & 0xC0) == 0x80)
        line.pop_back();
    // The loop above took off the trailing bytes; this takes off the lead byte they belonged to.
    // For an "é" at the cut, 0xA9 goes first and then 0xC3. A plain ASCII character at the end
    // stays.
    if (!line.empty() && ((unsigned char)line.back() & 0xC0) == 0xC0)
        line.pop_back();
    return line + "...";
}

} // namespace

// visit calls the printer with the node's concrete type. A string keeps its quotes, so a message
// can tell "5" from 5.
std::string shown(const toml::node& node)
{
    std::ostringstream out;
    node.visit([&](const auto& n) { out << n; });
    return shortened(out.str());
}

// The pointers lead into `table`, which must outlive the result.
std::vector<std::pair<std::string, const toml::node*>> inFileOrder(const toml::table& table)
{
    std::vector<std::pair<std::string, const toml::node*>> entries;
    for (auto&& [key, node] : table)
        entries.emplace_back(std::string(key.str()), &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // The column decides between entries that share a line, as those of an inline table do.
        const auto pa = a.second->source().begin, pb = b.second->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
}

// Each case checks the node's type first, since the as_ functions give a null pointer for another
// type. What comes back is in the command line's spelling, so a Real written as 1 becomes "1.0".
std::string settingValue(const SettingSpec& spec, const toml::node& node, const std::string& key,
                         const std::string& baseDir)
{
    // Always throws, so the code after a call to it may rely on the check that led there.
    const auto refuse = [&] {
        throw SettingMistake{lineOf(node), key, "must be " + describe(spec) + ", not " + shown(node)};
    };
    switch (spec.kind) {
    case SettingSpec::Switch:
        if (!node.is_boolean())
            refuse();
        return node.as_boolean()->get() ? "true" : "false";
    case SettingSpec::File: {
        if (!node.is_string() || node.as_string()->get().empty())
            refuse();
        // With baseDir "/runs", "a.txt" becomes "/runs/a.txt"; an absolute path, or an empty
        // baseDir, leaves the name as written.
        std::string path = node.as_string()->get();
        // Relative to the file that names it, so that it reads from any folder.
        if (path.front() != '/' && !baseDir.empty())
            path = baseDir + "/" + path;
        // The temporary stream closes again at once; this tests that the file opens, not what it
        // holds.
        if (!std::ifstream(path))
            throw SettingMistake{lineOf(node), key, "cannot read the file '" + path + "'"};
        return path;
    }
    case SettingSpec::Word:
    case SettingSpec::Pair:
    case SettingSpec::Place:
    case SettingSpec::Size:
        if (!node.is_string() || !settingText(spec, node.as_string()->get()))
            refuse();
        return node.as_string()->get();
    case SettingSpec::Real: {
        if (!node.is_number())
            refuse();
        // TOML keeps whole and floating numbers apart, so 1 and 1.0 arrive as different node
        // types, and both are accepted.
        const double v = node.is_integer() ? double(node.as_integer()->get()) : node.as_floating_point()->get();
        // Written as a negated test so that nan, which TOML allows and which fails both
        // comparisons, is refused too.
        if (!(v >= spec.low && v <= spec.high))
            refuse();
        return settingRealText(v);
    }
    case SettingSpec::Number:
        break;
    }
    // A floating 2.0 is refused here even though its value is whole.
    if (!node.is_integer() || !allows(spec, node.as_integer()->get()))
        refuse();
    return std::to_string(node.as_integer()->get());
}

std::string mistakeText(const SettingMistake& m, const std::string& path)
{
    return path + ":" + std::to_string(m.line) + ": " + (m.key.empty() ? "" : shortened(m.key) + ": ") + m.what;
}

std::optional<std::vector<SceneSetting>> readScene(const std::string& text, SettingMistake& mistake)
{
    try {
        // `file` has to live through the loop below, whose entries point into it.
        const toml::table file = toml::parse(text);
        std::vector<SceneSetting> settings;
        for (const auto& [name, node] : inFileOrder(file)) {
            const SettingSpec* spec = findSpec(name);
            // A setting that belongs to a run alone, such as seed, gets the same answer as an
            // unknown key.
            if (!spec || !spec->inScene)
                throw SettingMistake{lineOf(*node), name, "is no setting of a scene"};
            // An empty base folder will do, as the one File setting in the table, open-agents, was
            // turned away above.
            settings.push_back({name, settingValue(*spec, *node, name, ""), lineOf(*node)});
        }
        // Either setting alone passes. The clash needs stereo = true together with a colour-mode
        // other than 11, and the mistake is reported at the colour-mode line wherever stereo
        // stands.
        const auto stereo = std::find_if(settings.begin(), settings.end(), [](const SceneSetting& s) {
            return s.name == "stereo" && s.value == "true";
        });
        const auto colour = std::find_if(settings.begin(), settings.end(), [](const SceneSetting& s) {
            return s.name == "colour-mode" && s.value != "11";
        });
        if (stereo != settings.end() && colour != settings.end())
            throw SettingMistake{colour->line, colour->name,
                                 "cannot be " + colour->value + " with stereo, which is colour mode 11"};
        return settings;
    } catch (const toml::parse_error& syntax) {
        mistake = {int(syntax.source().begin.line), "", std::string(syntax.description())};
    } catch (const SettingMistake& m) {
        mistake = m;
    }
    return std::nullopt;
}

// Writes what readScene reads: numbers, switches and reals go bare and the other kinds in quotes,
// as in rule = 2 and instrument1 = "Glock".
std::string sceneText(const std::vector<SceneSetting>& settings)
{
    std::string text = "# A scene of flockwork " FLOCKWORK_VERSION "\n";
    for (const SceneSetting& s : settings) {
        const SettingSpec* spec = findSpec(s.name);
        const bool bare = spec && (spec->kind == SettingSpec::Number || spec->kind == SettingSpec::Switch
                                   || spec->kind == SettingSpec::Real);
        text += s.name + " = " + (bare ? s.value : "\"" + s.value + "\"") + "\n";
    }
    return text;
}

std::vector<SceneSetting> unnamed(const std::vector<SceneSetting>& base, const std::vector<std::string>& names)
{
    std::vector<SceneSetting> left;
    // sameControl, not equality: a base colour-mode must give way when `names` holds stereo, or
    // the two could contradict each other.
    for (const SceneSetting& b : base)
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return sameControl(b.name, n); }))
            left.push_back(b);
    return left;
}

// `bytes` stays untouched if the file cannot be looked at or opened; a read error later leaves the
// part already read in it.
bool readRegularFile(const std::string& path, std::string& bytes, std::string& reason)
{
    // Looked at before it is opened: opening some devices has effects of its own.
    struct stat status {};
    const auto regular = [&] {
        if (S_ISREG(status.st_mode))
            return true;
        reason = S_ISDIR(status.st_mode) ? errorText(EISDIR).toStdString() : "Not a regular file";
        return false;
    };
    if (::stat(path.c_str(), &status) != 0) {
        reason = errorText(errno).toStdString();
        return false;
    }
    if (!regular())
        return false;
    // The path may name something else by now. O_NONBLOCK keeps the open from waiting on a pipe
    // with no writer, O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        // errno is read before close, which could overwrite it.
        reason = errorText(errno).toStdString();
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // fstat describes the file that was really opened, so this check holds for the descriptor read
    // below.
    bool ok = regular();
    bytes.clear();
    char buffer[4096];
    for (ssize_t n = 0; ok;) {
        n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any data came is no error; the read is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = errorText(errno).toStdString();
            ok = false;
        }
        if (n <= 0)
            break;
        bytes.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return ok;
}
