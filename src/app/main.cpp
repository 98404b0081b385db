#include "platform/application.h"
#include "ui/unit1.h"

#include <QScreen>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#ifndef FLOCKWORK_VERSION
#define FLOCKWORK_VERSION "unknown"
#endif

namespace {

const char* const usage =
    "Usage: flockwork [--seed N]\n"
    "An interactive flocking simulation that fills the whole screen.\n"
    "\n"
    "  --seed N    start from generator seed N (0 to 4294967295) instead of the clock,\n"
    "              so that the same scene comes up again\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Right-click the field for the menu; the panel's Close or the menu's Exit ends the program.\n";

struct Options {
    bool help = false;
    bool version = false;
    std::optional<unsigned> seed;
    std::string error;
};

std::optional<unsigned> parseSeed(const char* text)
{
    unsigned long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || stop != end || text == end || value > 0xFFFFFFFFull)
        return std::nullopt;
    return unsigned(value);
}

/// Reads the program's own options; the rest is left for Qt, which takes its own
/// (-platform, -display, ...) when the application object is made.
Options readOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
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
        }
    }
    return o;
}

/// The first argument that neither Qt nor the program knows, if any.
std::optional<std::string> unknownArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version" || arg.rfind("--seed=", 0) == 0)
            continue;
        if (arg == "--seed") {
            ++i;
            continue;
        }
        return arg;
    }
    return std::nullopt;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "flockwork: %s\nTry 'flockwork --help'.\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application object exists, so they need no display.
    const Options options = readOptions(argc, argv);
    if (!options.error.empty())
        return fail(options.error);
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("flockwork %s\n", FLOCKWORK_VERSION);
        return 0;
    }

    Application app(argc, argv);
    app.setApplicationName("flockwork");
    app.setApplicationVersion(FLOCKWORK_VERSION);
    app.setDesktopFileName("flockwork");
    if (const auto unknown = unknownArgument(argc, argv))
        return fail("unknown option '" + *unknown + "'");

    runShowingExceptions([&] {
        TForm1 form(QGuiApplication::primaryScreen()->geometry(), options.seed);
        form.show();
        app.exec();
    });
    return 0;
}
