#include "platform/dialogs.h"

#include "platform/canvas.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <memory>

QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

namespace {

/// Icons and type names from a file's name and kind alone. Qt's own provider reads
/// a file's first bytes to guess its type, and a file that never answers (the
/// kernel's log in /proc, say) would hold the dialog, and the program, for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }

    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QCoreApplication::translate("QAbstractFileIconProvider", "Drive");
        if (info.isDir())
            return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QList<QMimeType> byName = names_.mimeTypesForFileName(info.fileName());
        if (byName.isEmpty())
            return QCoreApplication::translate("QAbstractFileIconProvider", "File");
        return byName.first().comment();
    }

private:
    QMimeDatabase names_;
};

/// What the file dialogs share: where they open (the user's home folder at first,
/// then the folder of the file last chosen in any of them) and how they list files.
struct FileDialogState {
    QString folder = QDir::homePath();
    NameOnlyIconProvider icons;

    void prepare(QFileDialog& dialog)
    {
        // Qt's own dialog, whichever desktop the program runs on: only there does
        // the icon provider decide what is read.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setIconProvider(&icons);
        dialog.setDirectory(folder);
    }

    std::optional<QString> chosen(QFileDialog& dialog)
    {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString file = dialog.selectedFiles().first();
        folder = QFileInfo(file).absolutePath();
        return file;
    }
};

/// "png" of "PNG (*.png)".
QString filterSuffix(const QString& filter)
{
    const int star = filter.indexOf("*.");
    if (star < 0)
        return QString();
    return filter.mid(star + 2).section(QRegularExpression("[ )]"), 0, 0);
}

/// A save dialog whose filters offer several formats: the one chosen names the file's
/// format, and a name typed without one of their extensions gets the chosen filter's.
/// The name is completed before Qt's own check, so that the question before
/// overwriting is about the file that will be written.
class FormatSaveDialog : public QFileDialog {
public:
    FormatSaveDialog(QWidget* parent, const QString& title, const QString& filter)
        : QFileDialog(parent, title), filters_(qtFilter(filter).split(";;"))
    {
        setNameFilter(qtFilter(filter));
        QObject::connect(this, &QFileDialog::filterSelected, this,
                         [this](const QString& chosen) { setDefaultSuffix(filterSuffix(chosen)); });
    }

    void accept() override
    {
        // Qt adds the default suffix only to a name with no suffix at all.
        const QStringList files = selectedFiles();
        auto* typed = findChild<QLineEdit*>("fileNameEdit");
        if (typed && !files.isEmpty() && !QFileInfo(files.first()).isDir() && !offered(files.first()))
            typed->setText(typed->text() + "." + filterSuffix(selectedNameFilter()));
        QFileDialog::accept();
    }

private:
    bool offered(const QString& file) const
    {
        return std::any_of(filters_.begin(), filters_.end(), [&](const QString& f) {
            return file.endsWith("." + filterSuffix(f), Qt::CaseInsensitive);
        });
    }

    QStringList filters_;
};

std::optional<QString> askSave(QWidget* parent, FileDialogState& state, const QString& title, const QString& ext,
                               const QString& filter)
{
    const bool formats = qtFilter(filter).split(";;").size() > 1;
    std::unique_ptr<QFileDialog> dialog =
        formats ? std::make_unique<FormatSaveDialog>(parent, title, filter) : std::make_unique<QFileDialog>(parent, title);
    state.prepare(*dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!formats)
        dialog->setNameFilter(qtFilter(filter));
    dialog->setDefaultSuffix(QString(ext).remove(0, ext.startsWith('.') ? 1 : 0));
    // Qt's save dialog asks before overwriting an existing file by default.
    return state.chosen(*dialog);
}

std::optional<QString> askOpen(QWidget* parent, FileDialogState& state, const QString& ext, const QString& filter,
                               const QString& initialName)
{
    QFileDialog dialog(parent);
    state.prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist is handed on; opening it then says so.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setDefaultSuffix(QString(ext).remove(0, ext.startsWith('.') ? 1 : 0));
    dialog.selectFile(initialName);
    return state.chosen(dialog);
}

} // namespace

void printError(const QString& message)
{
    std::fprintf(stderr, "flockwork: %s\n", qPrintable(QString(message).replace('\n', ' ')));
}

Dialogs Dialogs::whileClosing() const
{
    Dialogs d = *this;
    d.showError = tellError;
    d.savePicture = [](const QString&, const QString&) { return std::optional<QString>(); };
    d.saveFile = [](const QString&, const QString&, const QString&) { return std::optional<QString>(); };
    d.openFile = [](const QString&, const QString&, const QString&) { return std::optional<QString>(); };
    d.chooseColour = [](unsigned) { return std::optional<unsigned>(); };
    return d;
}

void cancelOpenDialogs()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

Dialogs standardDialogs(QWidget* parent)
{
    Dialogs d;
    d.showError = [parent](const QString& message) {
        QMessageBox::critical(parent, "Error", message);
    };
    // One folder for all: a picture is most often saved beside the agents, and back.
    auto state = std::make_shared<FileDialogState>();
    d.savePicture = [parent, state](const QString& ext, const QString& filter) {
        return askSave(parent, *state, QString(), ext, filter);
    };
    d.saveFile = [parent, state](const QString& title, const QString& ext, const QString& filter) {
        return askSave(parent, *state, title, ext, filter);
    };
    d.openFile = [parent, state](const QString& ext, const QString& filter, const QString& initialName) {
        return askOpen(parent, *state, ext, filter, initialName);
    };
    d.chooseColour = [parent](unsigned initial) -> std::optional<unsigned> {
        const QColor c = QColorDialog::getColor(toQColor(initial), parent);
        if (!c.isValid())
            return std::nullopt;
        return fromQColor(c);
    };
    return d;
}
