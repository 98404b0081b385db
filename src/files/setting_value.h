#pragma once

// Reading settings out of TOML, shared by scene files and experiment files. Only code
// built with toml++'s definitions includes it.

#include "files/scene_file.h"

#include <toml++/toml.h>

#include <string>
#include <utility>
#include <vector>

int lineOf(const toml::node& node);

/// The node as the file writes it, for messages.
std::string shown(const toml::node& node);

/// The table's entries in the order the file has them (toml++ keeps them sorted by key).
std::vector<std::pair<std::string, const toml::node*>> inFileOrder(const toml::table& table);

/// The value as the command line writes it, checked against the setting's kind and range;
/// throws a SettingMistake naming `key`. A file name is taken relative to `baseDir`.
std::string settingValue(const SettingSpec& spec, const toml::node& node, const std::string& key,
                         const std::string& baseDir);

/// The file's TOML table. Besides toml++'s own errors, throws a toml::parse_error for a
/// dotted key of more parts than a file may nest: toml++ makes a table a part in a
/// recursion of its own, and tens of thousands of them overflow the stack.
toml::table parseSettingsFile(const std::string& text, std::string_view path = {});
