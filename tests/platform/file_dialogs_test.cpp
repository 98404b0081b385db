#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

/// What a modal file dialog showed while it was up.
struct Seen {
    QString title, suffix, typedName;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
    bool confirmsOverwrite = false;
};

} // namespace

TEST(FileDialogs, TheAgentFileDialogsAskForTextFiles)
{
    QWidget parent;
    const Dialogs dialogs = standardDialogs(&parent);
    Seen seen;
    auto watch = [&seen] {
        QTimer::singleShot(0, [&seen] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen.title = d->windowTitle();
            seen.suffix = d->defaultSuffix();
            seen.filters = d->nameFilters();
            seen.mode = d->acceptMode();
            seen.fileMode = d->fileMode();
            seen.confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
            if (auto* name = d->findChild<QLineEdit*>("fileNameEdit"))
                seen.typedName = name->text();
            d->reject();
        });
    };

    watch();
    EXPECT_EQ(dialogs.saveFile("Save Agent Data", ".txt", "Text|*.txt"), std::nullopt);
    EXPECT_EQ(seen.title, "Save Agent Data");
    EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
    EXPECT_TRUE(seen.confirmsOverwrite);
    EXPECT_EQ(seen.suffix, "txt");
    EXPECT_EQ(seen.filters, QStringList{"Text (*.txt)"});

    watch();
    EXPECT_EQ(dialogs.openFile(".txt", "Text|*.txt", "*.txt"), std::nullopt);
    EXPECT_EQ(seen.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile) << "a name that does not exist may be chosen";
    EXPECT_EQ(seen.suffix, "txt");
    EXPECT_EQ(seen.filters, QStringList{"Text (*.txt)"});
    EXPECT_EQ(seen.typedName, "*.txt");
}
