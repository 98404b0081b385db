#include "app/program.h"

#include "app/command_line.h"
#include "app/experiment_command.h"
#include "app/headless.h"
#include "platform/application.h"
#include "ui/unit1.h"

#include <QScreen>
#include <csignal>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef FLOCKWORK_VERSION
#define FLOCKWORK_VERSION "unknown"
#endif

namespace {

/// The hint to --help follows only a mistake on the command line: it cannot help with a file.
int fail(const std::string& message, bool onCommandLine)
{
    std::fprintf(stderr, onCommandLine ? "flockwork: %s\nTry 'flockwork --help'.\n" : "flockwork: %s\n",
                 message.c_str());
    return 2;
}

} // namespace

int runProgram(int argc, char** argv)
{
    // A file that reaches the size limit (ulimit -f) then fails to grow like a full disk
    // does, and the run says so and finishes its other files, instead of being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    // Answered before the application object exists, so none of them needs a display.
    Options options = readOptions(argc, argv);
    if (!options.error.empty())
        return fail(options.error, !options.errorInFile);
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("flockwork %s\n", FLOCKWORK_VERSION);
        return 0;
    }

    if (!options.experiment.empty()) {
        std::optional<Options> single;
        if (options.run) {
            if (const int refused = runExperimentCommand(options, single, stderr); !single)
                return refused;
        } else {
            // The summary's pictures are drawn in memory, by an application object made
            // once the workers, forks of this process, are done.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            tellOnlyQtErrors();
            return runExperimentCommand(options, single, stderr);
        }
        // --run I: the run goes on as the headless run that --list prints for it.
        options = *single;
    }

    // From here on a stop signal lets the program finish what it writes.
    catchStopSignals();
    if (options.headless)
        return runHeadlessProgram(options, argc, argv);

    // Without a display Qt ends the program with a note about reinstalling it: say what
    // is missing instead, and what runs without one.
    static QtMessageHandler qtDefault = nullptr;
    qtDefault = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtFatalMsg)
            return qtDefault(type, context, message);
        std::fputs("flockwork: there is no display to show the window on; --headless runs without one\n", stderr);
        std::_Exit(1);
    });
    Application app(argc, argv);
    qInstallMessageHandler(nullptr);
    app.setApplicationName("flockwork");
    app.setApplicationVersion(FLOCKWORK_VERSION);
    app.setDesktopFileName("io.github.flockwork.Flockwork");

    int status = 0;
    runShowingExceptions([&] {
        TForm1 form(QGuiApplication::primaryScreen()->geometry(), options.seed);
        form.videoFramesPerSecond = options.framesPerSecond;
        // The show's switch enters the run loop, which waits for the window.
        form.runLoopHeld = true;
        std::string error;
        bool inFile = false;
        if (!applyScene(form, options, error, &inFile)) {
            status = fail(error, !inFile);
            return;
        }
        const bool autoRun = form.RadioGroupAuto->itemIndex() == 1;
        form.runLoopHeld = autoRun;
        if (!options.openAgents.empty()) {
            const QString path = QString::fromStdString(options.openAgents);
            const auto ask = form.dialogs.openFile;
            form.dialogs.openFile = [&](const QString&, const QString&, const QString&) { return std::optional(path); };
            form.ButtonOpenPopulationClick();
            form.dialogs.openFile = ask;
        }
        endOnStopSignals([&form] { form.Exit2Click(); });
        form.showOnScreen(QGuiApplication::primaryScreen());
        if (autoRun)
            QTimer::singleShot(0, &form, [&form] {
                form.runLoopHeld = false;
                form.ButtonRunClick();
            });
        app.exec();
    });
    return status;
}
