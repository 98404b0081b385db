#include "app/command_line.h"

#include <charconv>
#include <cstring>
#include <string_view>

const char* const usage =
    "Usage: flockwork [--seed N]\n"
    "An interactive flocking simulation that fills the whole screen.\n"
    "\n"
    "  --seed N    start from generator seed N (0 to 4294967295) instead of the clock,\n"
    "              so that the same scene comes up again\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Qt's own options (-platform, -display, -style and the others) go to Qt.\n"
    "\n"
    "Right-click the field for the menu; the panel's Close or the menu's Exit ends the program.\n";

namespace {

std::optional<unsigned> parseSeed(const char* text)
{
    unsigned long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || stop != end || text == end || value > 0xFFFFFFFFull)
        return std::nullopt;
    return unsigned(value);
}

/// One of Qt's own options, which the application object takes out of the arguments.
struct QtOption {
    /// Without the leading dash; Qt takes one dash or two.
    std::string_view name;
    /// The next argument is its value.
    bool takesValue;
};

/// Qt's options as Qt 6 takes them out: those of every platform, of widgets, and of X11.
constexpr QtOption qtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true}, {"qwindowicon", true}, {"session", true},
    {"qmljsdebugger", true}, {"reverse", false}, {"testability", false},

    {"style", true}, {"stylesheet", true}, {"widgetcount", false},

    {"display", true}, {"geometry", true}, {"title", true}, {"icon", true}, {"name", true},
    {"visual", true}, {"nograb", false}, {"dograb", false},
};

/// Qt's option that `arg` is, if any. Three take their value after a "=" as well.
std::optional<QtOption> qtOption(std::string_view arg)
{
    if (arg.starts_with("--"))
        arg.remove_prefix(1);
    if (!arg.starts_with("-"))
        return std::nullopt;
    arg.remove_prefix(1);
    for (const QtOption& o : qtOptions)
        if (arg == o.name)
            return o;
    for (std::string_view joined : {"style=", "stylesheet=", "qmljsdebugger="})
        if (arg.starts_with(joined))
            return QtOption{arg, false};
    return std::nullopt;
}

} // namespace

Options readOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--seed" || arg.rfind("--seed=", 0) == 0) {
            const char* value = arg == "--seed" ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 7;
            o.seed = parseSeed(value);
            if (!o.seed) {
                o.error = "--seed needs a whole number from 0 to 4294967295";
                if (*value)
                    o.error += ", not '" + std::string(value) + "'";
            }
        } else if (const auto qt = qtOption(arg)) {
            if (qt->takesValue)
                ++i;
        } else {
            o.error = "unknown option '" + arg + "'";
        }
    }
    return o;
}

