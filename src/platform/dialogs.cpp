#include "platform/dialogs.h"

#include "platform/canvas.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

namespace {

std::optional<QString> askSave(QWidget* parent, const QString& title, const QString& ext, const QString& filter)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setDefaultSuffix(QString(ext).remove(0, ext.startsWith('.') ? 1 : 0));
    // Qt's save dialog asks before overwriting an existing file by default.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> askOpen(QWidget* parent, const QString& ext, const QString& filter, const QString& initialName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist is handed on; opening it then simply reads nothing.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setDefaultSuffix(QString(ext).remove(0, ext.startsWith('.') ? 1 : 0));
    dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace

Dialogs standardDialogs(QWidget* parent)
{
    Dialogs d;
    d.showError = [parent](const QString& message) {
        QMessageBox::critical(parent, "Error", message);
    };
    d.savePicture = [parent](const QString& ext, const QString& filter) {
        return askSave(parent, QString(), ext, filter);
    };
    d.saveFile = [parent](const QString& title, const QString& ext, const QString& filter) {
        return askSave(parent, title, ext, filter);
    };
    d.openFile = [parent](const QString& ext, const QString& filter, const QString& initialName) {
        return askOpen(parent, ext, filter, initialName);
    };
    d.chooseColour = [parent](unsigned initial) -> std::optional<unsigned> {
        const QColor c = QColorDialog::getColor(toQColor(initial), parent);
        if (!c.isValid())
            return std::nullopt;
        return fromQColor(c);
    };
    return d;
}
