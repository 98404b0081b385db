#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One setting by its key, with its value as the command line writes it: "true" or "false"
/// for a switch, "A,B" for the musicians, "X,Y" or "hidden" for an obstacle.
struct SceneSetting {
    std::string name;
    std::string value;
    /// Where a file sets it; 0 on the command line.
    int line = 0;
};

/// A setting of the panel or of a run: the one list that the command line, scene files and
/// experiment files share. The ranges are the widest any run takes; the window checks
/// its controls' own ranges as well.
struct SettingSpec {
    const char* name;
    /// Word: one of `words`; Pair: two agent numbers "A,B"; Place: "X,Y" or "hidden";
    /// Size: a field "WxH"; Real: a decimal number from low to high.
    enum Kind { Number, Switch, File, Word, Pair, Place, Size, Real } kind;
    long long low = 0, high = 0;
    /// When not empty, the only values allowed.
    std::vector<long long> only = {};
    std::vector<std::string> words = {};
    /// A panel setting, which a scene file holds; the others belong to a run alone.
    bool inScene = true;
};

const std::vector<SettingSpec>& settingSpecs();
const SettingSpec* findSpec(std::string_view name);
/// A real setting's value as the files and the command line write it: the shortest text
/// that reads back as the same double, with a decimal point.
std::string settingRealText(double value);
bool allows(const SettingSpec& spec, long long value);
/// What the setting takes, as in "must be ...".
std::string describe(const SettingSpec& spec);
/// Whether `text` is a value of a switch, word, pair or place setting as the command line writes it.
bool settingText(const SettingSpec& spec, const std::string& text);

/// `stereo` is colour mode 11, so either names the other's control too.
bool sameControl(const std::string& a, const std::string& b);

/// The first mistake found in a file: where, which key, what is wrong.
struct SettingMistake {
    int line = 0;
    std::string key;
    std::string what;
};

/// "PATH:LINE: key: what", as the mistakes of experiment files read.
std::string mistakeText(const SettingMistake& mistake, const std::string& path);

/// The settings of a scene file's text in file order, each checked against its kind and
/// range; nullopt with `mistake` for a TOML error, an unknown key or a value out of range.
std::optional<std::vector<SceneSetting>> readScene(const std::string& text, SettingMistake& mistake);

/// A scene file holding `settings` in their order, under a comment naming the program and version.
std::string sceneText(const std::vector<SceneSetting>& settings);

/// The settings of `base` that none of `names` names: a scene file's settings that the
/// command line or an experiment file does not set itself.
std::vector<SceneSetting> unnamed(const std::vector<SceneSetting>& base, const std::vector<std::string>& names);

/// The bytes of the regular file at `path`, never a pipe or a device, whose read would
/// wait; false with `reason` when it cannot be read.
bool readRegularFile(const std::string& path, std::string& bytes, std::string& reason);
