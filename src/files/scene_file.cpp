#include "files/setting_value.h"

#include "platform/file_reading.h"
#include "platform/file_writing.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#ifndef FLOCKWORK_VERSION
#define FLOCKWORK_VERSION "unknown"
#endif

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
        if (!space || (!line.empty() && line.back() != ' '))
            line += space ? ' ' : text[i];
    }
    if (i == text.size())
        return line;
    // Not in the middle of a character of several bytes.
    while (!line.empty() && ((unsigned char)line.back() & 0xC0) == 0x80)
        line.pop_back();
    if (!line.empty() && ((unsigned char)line.back() & 0xC0) == 0xC0)
        line.pop_back();
    return line + "...";
}

} // namespace

std::string shown(const toml::node& node)
{
    std::ostringstream out;
    node.visit([&](const auto& n) { out << n; });
    return shortened(out.str());
}

std::vector<std::pair<std::string, const toml::node*>> inFileOrder(const toml::table& table)
{
    std::vector<std::pair<std::string, const toml::node*>> entries;
    for (auto&& [key, node] : table)
        entries.emplace_back(std::string(key.str()), &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto pa = a.second->source().begin, pb = b.second->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
}

std::string settingValue(const SettingSpec& spec, const toml::node& node, const std::string& key,
                         const std::string& baseDir)
{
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
        std::string path = node.as_string()->get();
        // Relative to the file that names it, so that it reads from any folder.
        if (path.front() != '/' && !baseDir.empty())
            path = baseDir + "/" + path;
        // Checked now, so that a file no run could open is refused before the first.
        std::string reason;
        if (!checkInputFile(path, InputKind::AgentData, reason))
            throw SettingMistake{lineOf(node), key, "cannot read the file '" + path + "': " + reason};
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
        const double v = node.is_integer() ? double(node.as_integer()->get()) : node.as_floating_point()->get();
        if (!(v >= spec.low && v <= spec.high))
            refuse();
        return settingRealText(v);
    }
    case SettingSpec::Number:
        break;
    }
    if (!node.is_integer() || !allows(spec, node.as_integer()->get()))
        refuse();
    return std::to_string(node.as_integer()->get());
}

namespace {

/// As deep as toml++ lets arrays and inline tables nest.
constexpr int deepestKey = TOML_MAX_NESTED_VALUES;

/// The line of the first key of more than deepestKey dotted parts; 0 when there is none.
/// Strings and comments are passed over, and any other character ends a key: a chain of
/// dots outside them is a key or a number, never as long.
int tooDeepKeyLine(const std::string& text)
{
    int line = 1, parts = 1;
    const std::size_t n = text.size();
    const auto at = [&](std::size_t i, std::string_view s) { return text.compare(i, s.size(), s) == 0; };
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            parts = 1;
        } else if (c == '#') {
            while (i + 1 < n && text[i + 1] != '\n')
                ++i;
        } else if (c == '"' || c == '\'') {
            const std::string_view triple = c == '"' ? "\"\"\"" : "'''";
            const bool multiLine = at(i, triple);
            const std::string_view close = multiLine ? triple : triple.substr(0, 1);
            for (i += close.size(); i < n && !at(i, close); ++i) {
                if (text[i] == '\n') {
                    if (!multiLine)
                        break;
                    ++line;
                }
                if (c == '"' && text[i] == '\\')
                    ++i;
            }
            if (i < n && text[i] == '\n') {
                ++line;
                parts = 1;
                continue;
            }
            i += close.size() - 1;
        } else if (c == '.') {
            if (++parts > deepestKey)
                return line;
        } else if (!(std::isalnum((unsigned char)c) || c == '_' || c == '-' || c == ' ' || c == '\t')) {
            parts = 1;
        }
    }
    return 0;
}

} // namespace

toml::table parseSettingsFile(const std::string& text, std::string_view path)
{
    if (const int line = tooDeepKeyLine(text))
        throw toml::parse_error(("a key of more than " + std::to_string(deepestKey) + " dotted parts").c_str(),
                                toml::source_position{toml::source_index(line), 1});
    return toml::parse(text, path);
}

std::string mistakeText(const SettingMistake& m, const std::string& path)
{
    return path + ":" + std::to_string(m.line) + ": " + (m.key.empty() ? "" : shortened(m.key) + ": ") + m.what;
}

std::optional<std::vector<SceneSetting>> readScene(const std::string& text, SettingMistake& mistake)
{
    try {
        const toml::table file = parseSettingsFile(text);
        std::vector<SceneSetting> settings;
        for (const auto& [name, node] : inFileOrder(file)) {
            const SettingSpec* spec = findSpec(name);
            if (!spec || !spec->inScene())
                throw SettingMistake{lineOf(*node), name, "is no setting of a scene"};
            settings.push_back({name, settingValue(*spec, *node, name, ""), lineOf(*node)});
        }
        return settings;
    } catch (const toml::parse_error& syntax) {
        mistake = {int(syntax.source().begin.line), "", std::string(syntax.description())};
    } catch (const SettingMistake& m) {
        mistake = m;
    }
    return std::nullopt;
}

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
    for (const SceneSetting& b : base)
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return sameControl(b.name, n); }))
            left.push_back(b);
    return left;
}
