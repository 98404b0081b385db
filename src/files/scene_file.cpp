#include "files/setting_value.h"

#include "platform/file_writing.h"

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
    case SettingSpec::Number:
        break;
    }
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
        const toml::table file = toml::parse(text);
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
        const bool bare = spec && (spec->kind == SettingSpec::Number || spec->kind == SettingSpec::Switch);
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        reason = errorText(errno).toStdString();
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = regular();
    bytes.clear();
    char buffer[4096];
    for (ssize_t n = 0; ok;) {
        n = ::read(fd, buffer, sizeof buffer);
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
