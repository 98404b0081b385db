#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// A rule's preset: choosing a rule from `firstRule` to `lastRule` sets the setting to `value`.
struct SettingPreset {
    int firstRule, lastRule;
    const char* value;
};

/// What one setting is, for every way in and out: its key is the scene file's, the
/// experiment file's, the command line's (after "--") and the tables' column name. The
/// window's control stays the setting's one writer; this only describes and checks.
/// A new setting is a row of settingSpecs(), with its control in the window's scene
/// bindings (ui/scene.cpp) for a panel setting, or a field of Options for the others.
struct SettingSpec {
    /// Word: one of `words`; Pair: two agent numbers "A,B"; Place: "X,Y" or "hidden";
    /// Size: a field "WxH"; Real: a decimal number from low to high.
    enum Kind { Number, Switch, File, Word, Pair, Place, Size, Real };
    /// Panel: a control of the panel, which a scene file holds. Start: what any run may start
    /// from, not the panel's. Headless: a run without a window takes it.
    enum Scope { Panel, Start, Headless };

    const char* name;
    Kind kind;
    /// The widest range any run takes (a headless run, an experiment).
    long long low = 0, high = 0;
    /// When not empty, the only values allowed.
    std::vector<long long> only = {};
    std::vector<std::string> words = {};
    Scope scope = Panel;
    /// The panel's own maximum where it is below `high`; 0 when it is `high`.
    long long panelHigh = 0;
    /// The value a run starts with, as the command line writes it.
    const char* initial = "";
    /// Rules whose presets set it; the first that matches counts.
    std::vector<SettingPreset> presets = {};
    /// What it is, for the plots' axes; with the unit in brackets when it has one.
    const char* caption = "";
    const char* unit = "";
    /// Its line in --help: what it does; "{range}" stands for the range ("0 to 21").
    const char* help = "";
    /// Listed two to a line under its line in --help: the panel's items, numbered.
    std::span<const char* const> items = {};
    /// Its place among the tables' columns, from 1; 0 for none of its own there.
    int column = 0;

    bool inScene() const { return scope == Panel; }
};

/// Every setting, in the order a scene file holds them and sets them again: what a
/// handler changes comes after it (the outline after the shape, the pen width after the
/// colour mode, the rectangles after the switch that hides them).
const std::vector<SettingSpec>& settingSpecs();
const SettingSpec* findSpec(std::string_view name);
bool allows(const SettingSpec& spec, long long value);
/// What the setting takes, as in "must be ...".
std::string describe(const SettingSpec& spec);
/// Whether `text` is a value of a switch, word, pair or place setting as the command line writes it.
bool settingText(const SettingSpec& spec, const std::string& text);

/// A real setting's value as the files and the command line write it: the shortest text
/// that reads back as the same double, with a decimal point.
std::string settingRealText(double value);

/// `stereo` is colour mode 11, so either names the other's control too.
bool sameControl(const std::string& a, const std::string& b);

/// The value a run starts with for `setting` when nothing sets it, under `rule` (whose
/// presets come first; empty for the panel's own rule), as the command line spells it.
std::string startingValue(const std::string& setting, const std::string& rule);

/// "sight radius (px)": the setting's caption with its unit.
std::string settingCaption(const std::string& setting);

/// The tables' columns for the runs' settings in their fixed order (the seed has a column of its own).
std::vector<std::string> settingColumns();

/// The lines --help gives the settings of `scope`, in the table's order.
std::string settingsHelp(SettingSpec::Scope scope);

/// A setting's value in one run, once everything that sets it is merged; nullopt when it
/// is not known (a window's field, before the screen is there).
using SettingLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// Which setting of a run cannot go with the others, and why.
struct SettingConflict {
    std::string key;
    std::string what;
};

/// The rules that join settings: stereo is colour mode 11, a flat flock has no stereo, a
/// drawn field (`drawn`: a picture or a video) is at most drawnFieldLimit each way, the
/// musicians are within the population and the measure lines within half the field's
/// height. A rule whose settings are not all known is left for later.
std::optional<SettingConflict> runConflict(const SettingLookup& value, bool drawn);

/// The settings runConflict reads: a run's others cannot make it fail.
const std::vector<std::string>& joinedSettings();
