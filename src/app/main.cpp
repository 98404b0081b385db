#include "app/command_line.h"
#include "app/headless.h"
#include "platform/application.h"
#include "ui/unit1.h"

#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>

#ifndef FLOCKWORK_VERSION
#define FLOCKWORK_VERSION "unknown"
#endif

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "flockwork: %s\nTry 'flockwork --help'.\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application object exists, so none of them needs a display.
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

    // From here on a stop signal lets the program finish what it writes.
    catchStopSignals();
    if (options.headless) {
        // No display, no window system: Qt draws into memory only.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Its stderr carries the run's progress and errors; Qt's notes on the environment
        // (no runtime folder, no fonts of a kind) would only bury them.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "flockwork: %s\n", qPrintable(message));
        });
        // Nor any sound.
        openMidiOutput = [](int) -> std::unique_ptr<MidiOutput> { return nullptr; };
        Application app(argc, argv);
        app.setApplicationName("flockwork");
        return runHeadless(options, stderr);
    }

    Application app(argc, argv);
    app.setApplicationName("flockwork");
    app.setApplicationVersion(FLOCKWORK_VERSION);
    app.setDesktopFileName("io.github.flockwork.Flockwork");

    int status = 0;
    runShowingExceptions([&] {
        TForm1 form(QGuiApplication::primaryScreen()->geometry(), options.seed);
        form.videoFramesPerSecond = options.framesPerSecond;
        // The show's switch enters the run loop, which waits for the window.
        form.runLoopHeld = options.autoRun;
        std::string error;
        if (!applyScene(form, options, error)) {
            status = fail(error);
            return;
        }
        if (!options.openAgents.empty()) {
            const QString path = QString::fromStdString(options.openAgents);
            const auto ask = form.dialogs.openFile;
            form.dialogs.openFile = [&](const QString&, const QString&, const QString&) { return std::optional(path); };
            form.ButtonOpenPopulationClick();
            form.dialogs.openFile = ask;
        }
        endOnStopSignals([&form] { form.Exit2Click(); });
        form.show();
        if (options.autoRun)
            QTimer::singleShot(0, &form, [&form] {
                form.runLoopHeld = false;
                form.ButtonRunClick();
            });
        app.exec();
    });
    return status;
}
