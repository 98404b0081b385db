#include "platform/application.h"

#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

void showException(const QString& message)
{
    QMessageBox::critical(nullptr, QApplication::applicationName(), message);
}

namespace {

/// The message of the exception being handled; empty for one that is no std::exception.
QString currentMessage()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

} // namespace

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(currentMessage());
    }
    return false;
}

void runShowingExceptions(const std::function<void()>& body, const std::function<void(const QString&)>& show)
{
    try {
        body();
    } catch (...) {
        show(currentMessage());
    }
}

namespace {

volatile std::sig_atomic_t stopSignal = 0;
/// Written from the signal handler, read by the message loop.
int wakePipe[2] = {-1, -1};

/// When the first stop signal came, on the monotonic clock.
timespec firstStop = {};

double secondsSince(const timespec& then)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - then.tv_sec) + double(now.tv_nsec - then.tv_nsec) * 1e-9;
}

void onStopSignal(int signal)
{
    if (stopSignal != 0) {
        // One stop often comes twice at once: `timeout` signals the program and then its
        // process group, and a terminal signals every process of its foreground group.
        // Asked again later, the user means it.
        if (secondsSince(firstStop) < 0.5)
            return;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    clock_gettime(CLOCK_MONOTONIC, &firstStop);
    stopSignal = signal;
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
    }
}

} // namespace

void catchStopSignals()
{
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A write that the signal comes in the middle of goes on instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void endOnStopSignals(std::function<void()> end)
{
    // A signal that came before the message loop ran waits in the pipe.
    catchStopSignals();
    if (wakePipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [end = std::move(end)] {
        char bytes[16];
        while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        end();
    });
}

int stopSignalReceived() { return stopSignal; }
