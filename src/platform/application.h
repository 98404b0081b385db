#pragma once

#include <QApplication>
#include <functional>

/// The platform's error display for an exception: a modal message box.
void showException(const QString& message);

/// The application object. An exception that escapes an event handler is shown by
/// showException and the message loop goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

/// Runs `body` (building the window, running the message loop) so that an exception
/// escaping it is shown by `show` and the caller goes on to end the program normally.
/// An exception of a type that is no std::exception shows an empty message.
void runShowingExceptions(const std::function<void()>& body,
                          const std::function<void(const QString&)>& show = showException);

/// From now on SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, the session logging
/// out, the terminal or the SSH connection closing) ask the program to stop instead of
/// killing it, so that it can finish what it writes; a second one kills it at once.
void catchStopSignals();

/// The signal that asked the program to stop; 0 while none did.
int stopSignalReceived();

/// Catches the stop signals and calls `end` for the first from the message loop, so
/// that the program ends as by its own Exit.
void endOnStopSignals(std::function<void()> end);
