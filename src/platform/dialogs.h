#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

/// The standard displays and dialogs. Each is a replaceable function so that
/// tests can answer a dialog or capture a message instead of blocking on it.
struct Dialogs {
    /// The modal error message of the platform.
    std::function<void(const QString& message)> showError;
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
};

/// The program's dialogs: modal Qt dialogs over `parent`. The file dialogs open in the
/// user's home folder, then in the folder of the file last chosen in any of them.
Dialogs standardDialogs(QWidget* parent);

/// Turns the original toolkit's "Name|*.ext" filter into Qt's "Name (*.ext)".
QString qtFilter(const QString& filter);
