/*
 * Holds one table of settings and answers questions from it: whether a value is allowed, what a
 * setting starts at under a rule, how it is captioned, which column it fills and what --help
 * prints. makeSpecs builds the table, settingSpecs keeps the one copy, and the other functions
 * look settings up in it. Values travel as text in the command line's spelling, and settingText
 * checks them one at a time. runConflict looks at values in combination, through a lookup function
 * its caller supplies, and needs them well-formed, because its own number parsing reports no
 * errors.
 */
#include "files/settings.h"

#include "files/panel_items.h"
#include "world/run_limits.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace {

// makeSpecs copies this list into instrument1 and instrument2, so it has to be built before the
// first call of settingSpecs.
const std::vector<std::string> instruments = {"Mbox", "Glock", "Rhodes", "Breath"};

constexpr int firstOrbit = 18, lastOrbit = 21;

using S = SettingSpec;

// The order of the entries is the order --help prints them in, while `column` gives an order of
// its own. Where panelHigh is set, the help shows it as the top of the range, and {high} shows the
// spec's real limit. The words in braces are filled in by settingsHelp. `presets` are ranges of
// rules, both ends included, with the value the setting starts from under them; `initial` serves
// the other rules.
std::vector<SettingSpec> makeSpecs()
{
    return {
        {.name = "rule", .kind = S::Number, .low = 0, .high = 21, .initial = "2", .caption = "rule",
         .help = "behaviour rule ({range}), with the rule's presets:", .items = ruleItems, .column = 1},
        {.name = "space", .kind = S::Number, .low = 0, .high = 5, .initial = "1", .caption = "space",
         .help = "space ({range}):", .items = spaceItems, .column = 2},
        {.name = "population", .kind = S::Number, .low = 3, .high = headlessPopulationLimit, .panelHigh = 700,
         .initial = "300", .caption = "population", .unit = "agents",
         .help = "number of agents ({range}); a headless run takes up to {high}", .column = 3},
        {.name = "speed", .kind = S::Number, .low = 0, .high = 50, .initial = "50", .caption = "speed",
         .help = "the Slow <-> Fast slider ({range}): 50 - N ms of pause a step", .column = 8},
        {.name = "radius", .kind = S::Number, .low = 1, .high = 800, .initial = "200", .caption = "sight radius",
         .unit = "px", .help = "sight radius ({range})", .column = 5},
        {.name = "independence", .kind = S::Number, .low = 1, .high = 2000, .initial = "300",
         .presets = {{firstOrbit, lastOrbit, "1000"}}, .caption = "independence",
         .help = "independence ({range})", .column = 6},
        {.name = "variation", .kind = S::Number, .low = 0, .high = headlessVariationLimit, .panelHigh = 200,
         .initial = "0", .caption = "variation", .unit = "mrad",
         .help = "variation, in thousandths of a radian ({range}); a headless run takes up to {high}, a whole turn",
         .column = 7},
        // The textbook model and its own settings. The window runs the 22 rules alone, so a
        // scene of the textbook model opens only in a headless run.
        {.name = "model", .kind = S::Word, .words = {"flockwork", "vicsek"}, .initial = "flockwork",
         .caption = "model",
         .help = "flockwork (the 22 rules; the default) or vicsek, the textbook model: every agent at one speed "
                 "turns to the mean unit heading of the agents within the radius (round sight, itself included), "
                 "all from the step before, then the noise; in the Toroidal space only, which it makes seamless. "
                 "Headless runs only",
         .column = 9},
        {.name = "agent-speed", .kind = S::Real, .low = 0, .high = 100, .initial = "0.5", .caption = "agent speed",
         .unit = "px/step", .help = "vicsek: every agent's speed in pixels per step ({range}; 0.5)", .column = 10},
        {.name = "noise", .kind = S::Word, .words = {"angular", "vectorial"}, .initial = "angular",
         .caption = "noise",
         .help = "vicsek: angular (the default: the new heading turns by a uniform amount within +-variation/2) "
                 "or vectorial (a random unit vector times variation/1000 times the agents summed joins the sum; "
                 "variation 0 to 1000)",
         .column = 11},
        {.name = "shape", .kind = S::Number, .low = 0, .high = 3, .initial = "0",
         .presets = {{firstOrbit, lastOrbit, "3"}}, .caption = "shape", .help = "glyph shape ({range}):",
         .items = shapeItems, .column = 13},
        {.name = "size", .kind = S::Number, .low = 1, .high = 80, .initial = "10",
         .presets = {{firstOrbit, lastOrbit, "1"}, {10, 10, "20"}}, .caption = "glyph size", .unit = "px",
         .help = "glyph size ({range})", .column = 14},
        {.name = "colour-mode", .kind = S::Number, .low = 0, .high = 13, .initial = "1", .caption = "colour mode",
         .help = "colour mode ({range}):", .items = colourModeItems, .column = 12},
        {.name = "stereo", .kind = S::Switch, .initial = "false", .caption = "stereo",
         .help = "the 3-D anaglyph (colour mode 11)", .column = 16},
        {.name = "spectrum", .kind = S::Number, .low = 0, .high = 7, .initial = "0", .caption = "spectrum",
         .help = "colour spectrum ({range}): 0 Full, 1 K-B, 2 B-C, 3 C-G, 4 G-Y, 5 Y-R, 6 R-M, 7 M-W",
         .column = 17},
        {.name = "colour-range", .kind = S::Number, .low = 0, .high = 10000, .initial = "500",
         // Every rule but 10 sets it.
         .presets = {{0, 9, "500"}, {11, 17, "500"}, {firstOrbit, lastOrbit, "3000"}},
         .caption = "colour range", .help = "colour range ({range})", .column = 18},
        {.name = "outline", .kind = S::Number, .low = 0, .high = 2, .initial = "0",
         .presets = {{firstOrbit, lastOrbit, "1"}}, .caption = "outline",
         .help = "glyph outline, the Pen group ({range}): 0 Black, 1 Brush (the fill colour), 2 ... (the "
                 "previous glyph's fill)",
         .column = 19},
        {.name = "pen-width", .kind = S::Number, .low = 1, .high = 4, .only = {1, 2, 3, 4}, .initial = "1",
         .presets = {{0, 9, "1"}, {11, 17, "1"}}, .caption = "pen width", .help = "pen width ({range})", .column = 20},
        {.name = "trails", .kind = S::Switch, .initial = "false", .presets = {{firstOrbit, lastOrbit, "true"}},
         .caption = "trails", .help = "leave trails", .column = 15},
        {.name = "stereo-depth", .kind = S::Number, .low = 0, .high = 200, .initial = "40",
         .caption = "stereo depth", .help = "the anaglyph's 3D Depth slider ({range})", .column = 21},
        {.name = "stereo-right-colour", .kind = S::Number, .low = 0, .high = 255, .initial = "44",
         .caption = "stereo right colour", .help = "the anaglyph's 3D R/C Ratio slider ({range})", .column = 22},
        // Half the tallest field that is drawn.
        {.name = "measure-radius", .kind = S::Number, .low = 0, .high = drawnFieldLimit / 2, .initial = "0",
         .caption = "measure radius",
         .help = "measure lines N pixels above and below the middle (0 to half the field's height)", .column = 23},
        {.name = "render-interval", .kind = S::Number, .low = 1, .high = 1000, .only = {1, 10, 100, 1000},
         .initial = "1", .caption = "render interval", .unit = "steps", .help = "present every Nth step ({range})",
         .column = 24},
        {.name = "clear-interval", .kind = S::Number, .low = 0, .high = 60, .only = {0, 15, 30, 60},
         .initial = "0", .caption = "clear interval", .unit = "s",
         .help = "clear the screen every N seconds ({range}; 0 for never)", .column = 25},
        {.name = "obstacles", .kind = S::Switch, .initial = "false", .caption = "obstacles",
         .help = "agents bounce off the obstacle rectangles", .column = 26},
        // A ctrl-click at the field's left or top edge puts a rectangle's corner 15 pixels beyond it.
        {.name = "obstacle1", .kind = S::Place, .low = -15, .high = 1000000, .initial = "hidden",
         .caption = "obstacle1", .help = "the 188x170 rectangle's top-left corner at X,Y ({range} each), or hidden",
         .column = 27},
        {.name = "obstacle2", .kind = S::Place, .low = -15, .high = 1000000, .initial = "hidden",
         .caption = "obstacle2", .help = "the 60x329 rectangle's top-left corner at X,Y ({range} each), or hidden",
         .column = 28},
        {.name = "obstacle3", .kind = S::Place, .low = -15, .high = 1000000, .initial = "hidden",
         .caption = "obstacle3", .help = "the 321x73 rectangle's top-left corner at X,Y ({range} each), or hidden",
         .column = 29},
        {.name = "players", .kind = S::Number, .low = 1, .high = 2, .only = {1, 2}, .initial = "2",
         .caption = "players", .help = "how many musicians play ({range})", .column = 34},
        {.name = "keys", .kind = S::Number, .low = 7, .high = 47, .only = {7, 47}, .initial = "47",
         .caption = "keys", .help = "keys of the keyboard ({range})", .column = 35},
        {.name = "notes-per-second", .kind = S::Number, .low = 1, .high = 7, .only = {1, 2, 3, 4, 5, 6, 7},
         .initial = "7", .caption = "notes per second", .help = "the sound tick's pace ({range})", .column = 36},
        {.name = "instrument1", .kind = S::Word, .words = instruments, .initial = "Glock",
         .caption = "instrument1", .help = "player 1's instrument: {range}", .column = 37},
        {.name = "instrument2", .kind = S::Word, .words = instruments, .initial = "Rhodes",
         .caption = "instrument2", .help = "player 2's instrument: {range}", .column = 38},
        {.name = "musicians", .kind = S::Pair, .low = 0, .high = 699, .initial = "0,15", .caption = "musicians",
         .help = "agents A and B play, as two shift-clicks would pick them", .column = 33},
        {.name = "music", .kind = S::Switch, .initial = "false", .caption = "music",
         .help = "play the two musicians", .column = 32},
        {.name = "auto-run", .kind = S::Switch, .initial = "false", .caption = "auto run",
         .help = "the unattended show (the orbit show under rules 6 and 18 to 21)", .column = 39},

        {.name = "seed", .kind = S::Number, .low = 0, .high = 4294967295LL, .scope = S::Start, .caption = "seed",
         .help = "start from generator seed N ({range}) instead of the clock, so that the same scene comes up "
                 "again"},
        {.name = "open-agents", .kind = S::File, .scope = S::Start, .caption = "agent file",
         .help = "start from a saved agent data file (up to 700 agents; a headless run up to {population})",
         .column = 30},
        {.name = "field", .kind = S::Size, .low = 16, .high = undrawnFieldLimit, .scope = S::Headless,
         .initial = "1920x1080", .caption = "field", .unit = "px",
         .help = "size of the field ({range} each way, {drawn} with --picture or --record; 1920x1080)", .column = 4},
        {.name = "flat", .kind = S::Switch, .scope = S::Headless, .initial = "false", .caption = "flat",
         .help = "every agent at depth 0, so that sight lies in the plane (not with --stereo)", .column = 31},
    };
}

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
    // A Size value comes here with its x already turned into a comma. The first comma splits the
    // text, and a second one makes the parse of the right half stop early, so the text is refused.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    long long a = 0, b = 0;
    const auto first = std::from_chars(begin, begin + comma, a);
    const auto second = std::from_chars(begin + comma + 1, end, b);
    return first.ec == std::errc() && first.ptr == begin + comma && second.ec == std::errc() && second.ptr == end
           && a >= spec.low && a <= spec.high && b >= spec.low && b <= spec.high;
}

} // namespace

// Built once, on the first call, and kept to the end of the program; findSpec and settingColumns
// point into it, so it must not change afterwards.
const std::vector<SettingSpec>& settingSpecs()
{
    static const std::vector<SettingSpec> specs = makeSpecs();
    return specs;
}

const SettingSpec* findSpec(std::string_view name)
{
    for (const SettingSpec& s : settingSpecs())
        if (name == s.name)
            return &s;
    return nullptr;
}

bool allows(const SettingSpec& spec, long long v)
{
    return spec.only.empty() ? v >= spec.low && v <= spec.high
                             : std::find(spec.only.begin(), spec.only.end(), v) != spec.only.end();
}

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
        // The first x is swapped for a comma on a copy, so "1920x1080" is checked as "1920,1080".
        // Text without an x is refused, even if it has a comma.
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
        // from_chars also reads "nan" and "inf"; nan fails both comparisons and inf exceeds the
        // upper bound, so neither gets through.
        return ec == std::errc() && end == text.data() + text.size() && v >= double(spec.low) && v <= double(spec.high);
    }
    case SettingSpec::Number: break;
    }
    long long v = 0;
    // A number too large for long long sets ec, so it is refused here before `allows` is asked.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && allows(spec, v);
}

std::string settingRealText(double v)
{
    // The longest text to_chars gives for a double here, such as -2.2250738585072014e-308, has 24
    // characters, so 32 are enough.
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    std::string shown(text, ec == std::errc() ? end : text);
    // TOML reads a number without a point or an exponent as a whole number.
    if (shown.find_first_of(".e") == std::string::npos)
        shown += ".0";
    return shown;
}

bool sameControl(const std::string& a, const std::string& b)
{
    return a == b || (a == "stereo" && b == "colour-mode") || (a == "colour-mode" && b == "stereo");
}

// Looks for the rule in the setting's presets and falls back on its initial value. independence
// starts at "1000" under rule "19", inside 18 to 21, and at "300" under rule "2"; size starts at
// "20" under rule "10" alone. An unknown setting gives an empty string.
std::string startingValue(const std::string& setting, const std::string& rule)
{
    const SettingSpec* spec = findSpec(setting);
    if (!spec)
        return {};
    // from_chars leaves the variable as it is when the text holds no number. The -1 then matches
    // no preset in the table, so an empty rule gives the initial value; runConflict counts on
    // this.
    int ruleNumber = -1;
    std::from_chars(rule.data(), rule.data() + rule.size(), ruleNumber);
    for (const SettingPreset& p : spec->presets)
        if (ruleNumber >= p.firstRule && ruleNumber <= p.lastRule)
            return p.value;
    return spec->initial;
}

// Joins caption and unit, as in "sight radius (px)"; a setting without a unit gives the caption
// alone, and an unknown name comes back as it was.
std::string settingCaption(const std::string& setting)
{
    const SettingSpec* spec = findSpec(setting);
    if (!spec)
        return setting;
    return std::string(spec->caption) + (*spec->unit ? std::string(" (") + spec->unit + ")" : std::string());
}

// Names the settings in column order, which differs from the table's: the list begins rule, space,
// population, field, radius. An entry whose column is not above 0 is left out.
std::vector<std::string> settingColumns()
{
    std::vector<const SettingSpec*> columns;
    for (const SettingSpec& s : settingSpecs())
        if (s.column > 0)
            columns.push_back(&s);
    // std::sort gives no fixed order to equal keys, so column numbers have to stay distinct for
    // the list to stay the same; the table uses 1 to 39 once each.
    std::sort(columns.begin(), columns.end(), [](const SettingSpec* a, const SettingSpec* b) { return a->column < b->column; });
    std::vector<std::string> names;
    for (const SettingSpec* s : columns)
        names.push_back(s->name);
    return names;
}

namespace {

/// The range as --help gives it: "0 to 21", "1, 10, 100 or 1000", "Mbox, Glock, Rhodes or Breath".
std::string helpRange(const SettingSpec& spec)
{
    if (spec.kind == SettingSpec::Word)
        return listed(spec.words);
    // True when there are more than two allowed values and they are consecutive. For
    // notes-per-second, 7 - 1 + 1 equals the 7 entries, giving "1 to 7"; for 0, 15, 30, 60 it is
    // 61 against 4, so they are listed. The sum needs ascending values without repeats.
    const bool runs = spec.only.size() > 2
                      && spec.only.back() - spec.only.front() + 1 == (long long)spec.only.size();
    if (!spec.only.empty() && !runs)
        return listed(spec.only);
    // A panelHigh of 0 counts as none set. population therefore shows 3 to 700 here, although its
    // high is the headless limit.
    return std::to_string(spec.low) + " to " + std::to_string(spec.panelHigh ? spec.panelHigh : spec.high);
}

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // The search goes on after the inserted text, so a replacement that contains the searched word
    // cannot loop for ever. `what` must not be empty.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

/// The items listed two to a line under their option, numbered as the command line takes
/// them; the rules and colour modes carry their numbers in their captions already.
std::string itemList(std::span<const char* const> items)
{
    std::string list;
    const std::size_t n = items.size();
    // Half the items, rounded up: 22 rules take 11 rows, and an odd count leaves the last row with
    // one item.
    const std::size_t rows = (n + 1) / 2;
    for (std::size_t row = 0; row < rows; ++row) {
        std::string line = "    ";
        // Numbers run down the columns, so the partner of an item stands `rows` further on: of the
        // 22 rules, row 0 shows 0 and 11, row 1 shows 1 and 12.
        for (std::size_t i = row; i < n; i += rows) {
            std::string item = items[i];
            const std::string number = std::to_string(i);
            // The space in the test keeps "1" from matching a caption that starts with "10".
            // "Bounded" becomes "0 Bounded"; "0 Ignore everyone" is left alone.
            if (!item.starts_with(number + " "))
                item = number + " " + item;
            // The second item starts after 42 characters, or two spaces after a first item that
            // reaches too far for that.
            if (i != row)
                line.resize(std::max<std::size_t>(line.size() + 2, 4 + 38), ' ');
            line += item;
        }
        list += line + "\n";
    }
    return list;
}

/// `text` in lines of at most `width` columns, the first after `head`, the others indented to it.
std::string wrapped(const std::string& head, const std::string& text, std::size_t indent, std::size_t width)
{
    std::string out = head;
    // A head shorter than the indent is padded to it. A longer one, such as that of
    // stereo-right-colour with 25 characters against 23, gets one space, and its text starts
    // further right.
    if (out.size() < indent)
        out.resize(indent, ' ');
    else
        out += ' ';
    std::size_t lineStart = 0;
    std::istringstream words(text);
    std::string word;
    bool first = true;
    while (words >> word) {
        // The 1 counts the space that would come before the word. The first word goes on the
        // head's line whatever its length, and a word is never split.
        if (!first && out.size() - lineStart + 1 + word.size() > width) {
            out += "\n";
            lineStart = out.size();
            out += std::string(indent, ' ');
        } else if (!first) {
            out += ' ';
        }
        out += word;
        first = false;
    }
    return out + "\n";
}

// The leading space belongs to the argument, so a switch, which takes none, prints nothing after
// its name.
const char* argumentOf(SettingSpec::Kind kind)
{
    switch (kind) {
    case SettingSpec::Number: return " N";
    case SettingSpec::Switch: return "";
    case SettingSpec::File: return " FILE";
    case SettingSpec::Word: return " NAME";
    case SettingSpec::Pair: return " A,B";
    case SettingSpec::Place: return " X,Y";
    case SettingSpec::Size: return " WxH";
    case SettingSpec::Real: return " X";
    }
    return "";
}

} // namespace

std::string settingsHelp(SettingSpec::Scope scope)
{
    std::string help;
    for (const SettingSpec& s : settingSpecs()) {
        if (s.scope != scope)
            continue;
        std::string text = s.help;
        // Placeholders are filled before wrapping, so that line lengths count the real text. For
        // population, {range} turns into "3 to 700" while {high} gives the headless limit.
        replaceAll(text, "{range}", helpRange(s));
        replaceAll(text, "{high}", std::to_string(s.high));
        replaceAll(text, "{population}", std::to_string(headlessPopulationLimit));
        replaceAll(text, "{drawn}", std::to_string(drawnFieldLimit));
        help += wrapped(std::string("  --") + s.name + argumentOf(s.kind), text, 23, 86);
        if (!s.items.empty())
            help += itemList(s.items);
    }
    return help;
}

namespace {

// Does no checking: text without a number gives 0 and anything after the digits is ignored, so
// callers need values that were checked before.
long long number(const std::string& text)
{
    long long v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

/// "X,Y" or "WxH" as two numbers.
std::pair<long long, long long> twoOf(const std::string& text)
{
    // Either separator ends the first number: "0,15" gives 0 and 15, "1920x1080" gives 1920 and
    // 1080. Without one, the second number is 0.
    const std::size_t at = text.find_first_of(",x");
    return {number(text.substr(0, at)), at == std::string::npos ? 0 : number(text.substr(at + 1))};
}

} // namespace

// Returns the first conflict in the order of the tests, with the setting it is reported under and
// the reason. `value` gives nothing for a setting the run leaves unset, and a test whose settings
// are missing is passed over, apart from population, which falls back on its starting value.
// `drawn` stands for a run with a picture or video output, which brings in drawnFieldLimit.
std::optional<SettingConflict> runConflict(const SettingLookup& value, bool drawn)
{
    const std::optional<std::string> stereo = value("stereo"), colour = value("colour-mode"), flat = value("flat"),
                                     field = value("field"), musicians = value("musicians"),
                                     radius = value("measure-radius");
    if (stereo == "true" && colour && number(*colour) != 11)
        return SettingConflict{"colour-mode", "cannot be " + *colour + " with stereo, which is colour mode 11"};
    if (stereo == "true" && flat == "true")
        return SettingConflict{"flat", "cannot be true with stereo, which gives the agents a depth"};
    if (drawn && field) {
        const auto [w, h] = twoOf(*field);
        if (std::max(w, h) > drawnFieldLimit)
            return SettingConflict{"field", "must be at most " + std::to_string(drawnFieldLimit) + "x"
                                                + std::to_string(drawnFieldLimit)
                                                + " with a picture or video output, not " + *field};
    }
    // A run that opens an agent file takes its population from the file, unless it sets one.
    const std::optional<std::string> agentFile = value("open-agents");
    // The number of agents in a file is not known here, so the musicians go unchecked when the
    // file decides it. An empty file name counts as no file.
    if (musicians && (!agentFile || agentFile->empty() || value("population"))) {
        // A run that sets no population keeps the slider's starting position.
        const long long population = number(value("population").value_or(startingValue("population", "")));
        const auto [a, b] = twoOf(*musicians);
        // Agents are numbered from 0, so "0,15" needs a population of at least 16; with 15 the
        // message asks for 0 to 14. Without a population, the initial 300 applies.
        if (std::max(a, b) >= population)
            return SettingConflict{"musicians", "must be agents from 0 to " + std::to_string(population - 1)
                                                    + " with a population of " + std::to_string(population)
                                                    + ", not " + *musicians};
    }
    // The textbook model's flock lives on the seamless torus alone, and its vectorial noise
    // is a fraction of the summed headings.
    if (value("model") == "vicsek") {
        // An unset space passes, as the table's initial value for it is already 1.
        if (const std::optional<std::string> space = value("space"); space && number(*space) != 1)
            return SettingConflict{"space", "must be 1, the Toroidal space, with model \"vicsek\", not " + *space};
        const std::optional<std::string> variation = value("variation");
        // noise must be set to vectorial for this limit; left out, it is angular by the table's
        // initial value.
        if (value("noise") == "vectorial" && variation && number(*variation) > 1000)
            return SettingConflict{"variation", "must be from 0 to 1000 with noise \"vectorial\", not " + *variation};
    }
    if (radius && field) {
        // The measure lines' slider reaches half the field's height.
        const long long height = twoOf(*field).second;
        // Whole division rounds down: a field 1081 high allows up to 540. Without a field this
        // check is left out.
        if (number(*radius) > height / 2)
            return SettingConflict{"measure-radius", "must be from 0 to " + std::to_string(height / 2)
                                                         + " on a field " + std::to_string(height) + " high, not "
                                                         + *radius};
    }
    return std::nullopt;
}

// The twelve settings whose values runConflict asks for. A setting added to one of its tests
// belongs here too, so that the list stays complete.
const std::vector<std::string>& joinedSettings()
{
    static const std::vector<std::string> names = {"stereo", "colour-mode", "flat",          "field",
                                                   "musicians", "population", "measure-radius", "open-agents",
                                                   "model",  "space",       "noise",      "variation"};
    return names;
}
