#include "ui/unit1.h"

#include "platform/file_writing.h"

#include <QDir>

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <string_view>

namespace {

/// A setting's control: a slider, or a radio group whose items stand for the setting's values in order.
struct SceneControl {
    std::string_view name;
    TrackBar* slider;
    RadioGroup* radios;
    /// The group starts showing an item its setting does not have yet; a value given
    /// means the item shown, so its handler runs even when the item stays.
    bool shownIsNotSet = false;
};

/// In an order that sets them again: what a handler changes comes after it (the outline after
/// the shape, the pen width after the colour mode, the rectangles after the switch that hides them).
std::vector<SceneControl> sceneControls(const TForm1& f)
{
    return {
        {"rule", nullptr, f.RadioGroupRules},
        {"space", nullptr, f.RadioGroupSpace},
        {"population", f.TrackBarPopulation, nullptr},
        {"speed", f.TrackBarSimSpeed, nullptr},
        {"radius", f.TrackBarRadius, nullptr},
        {"independence", f.TrackBarIndependence, nullptr},
        {"variation", f.TrackBarVariance, nullptr},
        {"shape", nullptr, f.RadioGroupAgentViz},
        {"size", f.TrackBarSize, nullptr},
        {"colour-mode", nullptr, f.RadioGroupColor},
        {"spectrum", nullptr, f.RadioGroupSpectrum},
        {"colour-range", f.TrackBarColorRange, nullptr},
        {"outline", nullptr, f.RadioGroupOutline},
        {"pen-width", nullptr, f.RadioGroupPenWidth},
        {"trails", nullptr, f.RadioGroupTrail},
        {"stereo-depth", f.TrackBarDepth, nullptr},
        {"stereo-right-colour", f.TrackBarCyan, nullptr},
        {"measure-radius", f.TrackBarMeasureRadius, nullptr},
        {"render-interval", nullptr, f.RadioGroupRenderInterval},
        {"clear-interval", nullptr, f.RadioGroupClearScreenTimer},
        {"obstacles", nullptr, f.RadioGroupObstacles},
        {"players", nullptr, f.RadioGroupVoices},
        {"keys", nullptr, f.RadioGroupKeyboard},
        {"notes-per-second", nullptr, f.RadioGroupBeatsPerSecond, true},
        {"instrument1", nullptr, f.RadioGroupInstrument1, true},
        {"instrument2", nullptr, f.RadioGroupInstrument2, true},
        {"music", nullptr, f.RadioGroupSound},
        {"auto-run", nullptr, f.RadioGroupAuto},
    };
}

constexpr std::string_view obstacleNames[] = {"obstacle1", "obstacle2", "obstacle3"};

/// The setting's value that a radio group's item stands for.
std::string itemValue(const SettingSpec& spec, int item)
{
    if (spec.kind == SettingSpec::Switch)
        return item == 1 ? "true" : "false";
    if (spec.kind == SettingSpec::Word)
        return spec.words[std::size_t(item)];
    return std::to_string(spec.only.empty() ? spec.low + item : spec.only[std::size_t(item)]);
}

/// A whole number held at the nearest end of long long's range when it is beyond it.
long long wholeNumber(const std::string& text)
{
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range)
        return text.starts_with('-') ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return v;
}

/// The item of `radios` that stands for `value`, or -1; numbers as the command line gives
/// them, where "07" is 7.
int itemOf(const SettingSpec& spec, const RadioGroup& radios, const std::string& value)
{
    for (int item = 0; item < radios.count(); ++item) {
        const std::string shown = itemValue(spec, item);
        if (shown == value || (spec.kind == SettingSpec::Number && wholeNumber(shown) == wholeNumber(value)))
            return item;
    }
    return -1;
}

/// "X,Y" as two numbers; settingText checked them.
std::pair<int, int> numberPair(const std::string& text)
{
    const std::size_t comma = text.find(',');
    return {int(wholeNumber(text.substr(0, comma))), int(wholeNumber(text.substr(comma + 1)))};
}

} // namespace

std::vector<SceneSetting> TForm1::sceneSettings() const
{
    std::vector<SceneSetting> settings;
    const Shape* shapes[] = {Shape1, Shape2, Shape3};
    for (const SceneControl& c : sceneControls(*this)) {
        if (c.name == "music")
            settings.push_back(
                {"musicians", std::to_string(world.playerAgent1) + "," + std::to_string(world.playerAgent2)});
        if (c.slider)
            settings.push_back({std::string(c.name), std::to_string(c.slider->position())});
        else if (c.radios->itemIndex() >= 0)
            settings.push_back({std::string(c.name), itemValue(*findSpec(c.name), c.radios->itemIndex())});
        if (c.name == "obstacles")
            for (int k = 0; k < 3; ++k)
                settings.push_back({std::string(obstacleNames[k]),
                                    shapes[k]->isHidden() ? "hidden"
                                                          : std::to_string(shapes[k]->x()) + ","
                                                                + std::to_string(shapes[k]->y())});
    }
    if (world.model == FlockModel::vicsek) {
        settings.push_back({"model", std::string("vicsek")});
        settings.push_back({"agent-speed", settingRealText(world.agentSpeed)});
        settings.push_back({"noise", std::string(world.noise == NoiseKind::vectorial ? "vectorial" : "angular")});
    }
    return settings;
}

bool TForm1::applySceneSettings(const std::vector<SceneSetting>& settings, SettingMistake& mistake)
{
    const std::vector<SceneControl> controls = sceneControls(*this);
    const auto control = [&](const std::string& name) {
        return std::find_if(controls.begin(), controls.end(), [&](const SceneControl& c) { return c.name == name; });
    };
    // The population the musicians are picked from, once the settings are set.
    int population = world.population;
    for (const SceneSetting& s : settings)
        if (s.name == "population")
            population = int(std::clamp<long long>(wholeNumber(s.value), INT_MIN, INT_MAX));
    // What is wrong with a setting for its control; empty when nothing is.
    const auto wrong = [&](const SceneSetting& s) -> std::string {
        const SettingSpec* spec = findSpec(s.name);
        if (!spec || !spec->inScene)
            return "is no setting of a scene";
        const std::string given = ", not " + s.value;
        const auto c = control(s.name);
        if (c != controls.end() && c->slider) {
            const long long v = wholeNumber(s.value);
            if (v < c->slider->min() || v > c->slider->max())
                return "must be from " + std::to_string(c->slider->min()) + " to " + std::to_string(c->slider->max())
                       + given;
        } else if (c != controls.end()) {
            if (itemOf(*spec, *c->radios, s.value) >= 0)
                return {};
            if (spec->kind == SettingSpec::Number && spec->only.empty())
                return "must be from " + std::to_string(spec->low) + " to "
                       + std::to_string(spec->low + c->radios->count() - 1) + given;
            return "must be " + describe(*spec) + given;
        } else if (!settingText(*spec, s.value)) {
            return "must be " + describe(*spec) + given;
        } else if (s.name == "musicians") {
            const auto [first, second] = numberPair(s.value);
            if (std::max(first, second) >= population)
                return "must be agents from 0 to " + std::to_string(population - 1) + given;
        } else if (s.name == "stereo" && s.value == "true") {
            for (const SceneSetting& other : settings)
                if (other.name == "colour-mode" && wholeNumber(other.value) != 11)
                    return "is colour mode 11 and cannot go with --colour-mode " + other.value;
        }
        return {};
    };
    // Everything is checked before the first control is set, so that a mistake changes nothing.
    for (const SceneSetting& s : settings)
        if (const std::string what = wrong(s); !what.empty()) {
            mistake = {s.line, s.name, what};
            return false;
        }
    // The rule's presets set the size, the trails and more, so what else is given holds over
    // them; the musicians are picked from the flock as it stands then, and the show starts
    // from everything else, as which show it is depends on the rule.
    const auto rank = [](const std::string& name) {
        return name == "rule" ? 0 : name == "musicians" ? 2 : name == "music" ? 3 : name == "auto-run" ? 4 : 1;
    };
    std::vector<const SceneSetting*> order;
    for (const SceneSetting& s : settings)
        order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [&](const SceneSetting* a, const SceneSetting* b) { return rank(a->name) < rank(b->name); });
    Shape* shapes[] = {Shape1, Shape2, Shape3};
    for (const SceneSetting* s : order) {
        const auto c = control(s->name);
        const auto obstacle = std::find(std::begin(obstacleNames), std::end(obstacleNames), s->name);
        if (c != controls.end() && c->slider) {
            c->slider->setPosition(int(wholeNumber(s->value)));
        } else if (c != controls.end()) {
            const int item = itemOf(*findSpec(s->name), *c->radios, s->value);
            const bool stays = c->radios->itemIndex() == item;
            c->radios->setItemIndex(item);
            if (stays && c->shownIsNotSet && c->radios->onClick)
                c->radios->onClick();
        } else if (s->name == "stereo" && s->value == "true") {
            RadioGroupColor->setItemIndex(11);
        } else if (s->name == "model") {
            // No control: the window runs the 22 rules only, and a headless run sets it here.
            world.model = s->value == "vicsek" ? FlockModel::vicsek : FlockModel::flockwork;
        } else if (s->name == "agent-speed") {
            std::from_chars(s->value.data(), s->value.data() + s->value.size(), world.agentSpeed);
        } else if (s->name == "noise") {
            world.noise = s->value == "vectorial" ? NoiseKind::vectorial : NoiseKind::angular;
        } else if (s->name == "musicians") {
            const auto [first, second] = numberPair(s->value);
            // The newest pick plays first.
            pickMusician(second);
            pickMusician(first);
        } else if (obstacle != std::end(obstacleNames)) {
            Shape* shape = shapes[obstacle - std::begin(obstacleNames)];
            if (s->value == "hidden") {
                shape->hide();
            } else {
                const auto [x, y] = numberPair(s->value);
                shape->move(x, y);
                shape->show();
            }
            syncObstacles();
        }
    }
    return true;
}

namespace {

QString mistakeText(const SettingMistake& m)
{
    return QString("Line %1: %2%3").arg(m.line).arg(m.key.empty() ? QString() : QString::fromStdString(m.key + ": "),
                                                   QString::fromStdString(m.what));
}

} // namespace

void TForm1::SaveScene1Click()
{
    const std::optional<QString> path = dialogs.saveFile("Save Scene", ".toml", "Scene|*.toml");
    if (!path)
        return;
    QString reason;
    if (!writeWholeFile(*path, QByteArray::fromStdString(sceneText(sceneSettings())), reason))
        dialogs.showError(QString("Cannot save file \"%1\". %2").arg(QDir::toNativeSeparators(*path), reason));
}

void TForm1::OpenScene1Click()
{
    const std::optional<QString> path = dialogs.openFile(".toml", "Scene|*.toml", "*.toml");
    if (!path)
        return;
    std::string text, reason;
    if (!readRegularFile(path->toStdString(), text, reason)) {
        dialogs.showError(QString("Cannot open file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(*path), QString::fromStdString(reason)));
        return;
    }
    SettingMistake mistake;
    const std::optional<std::vector<SceneSetting>> settings = readScene(text, mistake);
    const auto textbook = settings ? std::find_if(settings->begin(), settings->end(),
                                                  [](const SceneSetting& s) {
                                                      return s.name == "model" && s.value == "vicsek";
                                                  })
                                   : std::vector<SceneSetting>::const_iterator();
    if (settings && textbook != settings->end()) {
        dialogs.showError(QString("Cannot open scene \"%1\". Line %2: the window runs model \"flockwork\" only; "
                                  "model \"vicsek\" runs with --headless")
                              .arg(QDir::toNativeSeparators(*path))
                              .arg(textbook->line));
        return;
    }
    if (!settings || !applySceneSettings(*settings, mistake))
        dialogs.showError(
            QString("Cannot open scene \"%1\". %2").arg(QDir::toNativeSeparators(*path), mistakeText(mistake)));
}
