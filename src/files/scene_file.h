#pragma once

#include "files/settings.h"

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
