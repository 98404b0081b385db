#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

/// One line on stderr, the program's name before it: an error that no one has to answer.
void printError(const QString& message);

/// The standard displays and dialogs. Each is a replaceable function so that
/// tests can answer a dialog or capture a message instead of blocking on it.
struct Dialogs {
    /// The modal error message of the platform.
    std::function<void(const QString& message)> showError;
    /// Where an error goes once the program is closing.
    std::function<void(const QString& message)> tellError = printError;
    /// A save-picture dialog; the chosen path, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& defaultExtension, const QString& filter)>
        savePicture;
    /// A save dialog that asks before overwriting a file; the chosen path, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& defaultExtension,
                                         const QString& filter)>
        saveFile;
    /// An open dialog whose chosen file need not exist; the chosen path, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& defaultExtension, const QString& filter,
                                         const QString& initialName)>
        openFile;
    /// A colour dialog starting at the given 0x00BBGGRR colour; nothing when cancelled.
    std::function<std::optional<unsigned>(unsigned initial)> chooseColour;

    /// These dialogs for a program that is closing, which waits on no one (a logout must
    /// not be held up): an error goes to tellError, a file or colour dialog is cancelled.
    Dialogs whileClosing() const;
};

/// Cancels every modal dialog and message box that is open, so that what waits on one goes on.
void cancelOpenDialogs();

/// The program's dialogs: modal Qt dialogs over `parent`. The file dialogs open in the
/// user's home folder, then in the folder of the file last chosen in any of them.
Dialogs standardDialogs(QWidget* parent);

/// Turns the original toolkit's "Name|*.ext" filter into Qt's "Name (*.ext)".
QString qtFilter(const QString& filter);
