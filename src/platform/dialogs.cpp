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

std::optional<QString> askSave(QWidget* parent, const QString& ext, const QString& filter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setDefaultSuffix(QString(ext).remove(0, ext.startsWith('.') ? 1 : 0));
    // Qt's save dialog asks before overwriting an existing file by default.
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
        return askSave(parent, ext, filter);
    };
    d.saveFile = d.savePicture;
    d.openFile = [parent](const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QString(), QString(), qtFilter(filter));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    d.chooseColour = [parent](unsigned initial) -> std::optional<unsigned> {
        const QColor c = QColorDialog::getColor(toQColor(initial), parent);
        if (!c.isValid())
            return std::nullopt;
        return fromQColor(c);
    };
    return d;
}
