/*
 * Operates the file dialogs as a user would and checks what they show, where they open, which name
 * they return and that listing a folder opens no file in it. The dialog calls block until the
 * dialog closes, so each test first queues a zero-delay timer; it fires inside the dialog's own
 * event loop, finds the dialog as the active modal widget, acts on it and closes it by reject or
 * accept. The queueing must therefore come before the call. Child widgets are looked up by the
 * object names of Qt's own file dialog.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

/// What a modal file dialog showed while it was up.
struct Seen {
    QString title, suffix, typedName;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    // This default and the one for confirmsOverwrite differ from the values the test expects, so a
    // dialog that was never inspected cannot pass those checks.
    QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
    bool confirmsOverwrite = false;
};

} // namespace

TEST(FileDialogs, TheAgentFileDialogsAskForTextFiles)
{
    QWidget parent;
    const Dialogs dialogs = standardDialogs(&parent);
    Seen seen;
    // Each call serves one dialog, so it is repeated before each blocking call. The results land
    // in the shared `seen`, where the second dialog overwrites what the first one left.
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
            // Cancelling ends the blocking call, which then returns nullopt.
            d->reject();
        });
    };

    watch();
    EXPECT_EQ(dialogs.saveFile("Save Agent Data", ".txt", "Text|*.txt"), std::nullopt);
    EXPECT_EQ(seen.title, "Save Agent Data");
    EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
    EXPECT_TRUE(seen.confirmsOverwrite);
    // QFileDialog drops the leading dot of a default suffix, so .txt reads back as txt.
    EXPECT_EQ(seen.suffix, "txt");
    // The filter text comes in as name and pattern parted by a bar and is shown in Qt's form, the
    // pattern in brackets.
    EXPECT_EQ(seen.filters, QStringList{"Text (*.txt)"});

    watch();
    EXPECT_EQ(dialogs.openFile(".txt", "Text|*.txt", "*.txt"), std::nullopt);
    EXPECT_EQ(seen.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile) << "a name that does not exist may be chosen";
    EXPECT_EQ(seen.suffix, "txt");
    EXPECT_EQ(seen.filters, QStringList{"Text (*.txt)"});
    EXPECT_EQ(seen.typedName, "*.txt");
}

namespace {

/// Does `act` with the file dialog that comes up next, as soon as it is up.
void withNextDialog(std::function<void(QFileDialog&)> act)
{
    // `act` is copied into the timer because this function returns before the dialog is up. It
    // must close the dialog, or the blocking call never returns; whatever it captures by reference
    // has to outlive that call.
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(*d);
    });
}

/// $HOME in a folder of the test's own for the test's life.
class TemporaryHome {
public:
    // Members are initialised before the body runs, so the earlier value is read before HOME is
    // replaced.
    TemporaryHome() : earlier_(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(dir_.path())); }
    // The destructor's body runs before the members are destroyed, so HOME is put back while the
    // temporary folder still exists.
    ~TemporaryHome() { qputenv("HOME", earlier_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray earlier_;
};

} // namespace

TEST(FileDialogs, TheyOpenAtHomeThenWhereAnyOfThemWasLastConfirmed)
{
    TemporaryHome home;
    QTemporaryDir agents, pictures;
    QWidget parent;
    const Dialogs dialogs = standardDialogs(&parent);
    std::string seen;
    // Notes the folder in which the dialog opened before answering it. An empty name cancels; any
    // other is selected and confirmed, which is what moves the remembered folder.
    auto answer = [&seen](const QString& file) {
        withNextDialog([&seen, file](QFileDialog& d) {
            seen = d.directory().absolutePath().toStdString();
            if (file.isEmpty()) {
                d.reject();
            } else {
                d.selectFile(file);
                // accept is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(&d, "accept");
            }
        });
    };

    answer("");
    EXPECT_EQ(dialogs.openFile(".txt", "Text|*.txt", "*.txt"), std::nullopt);
    EXPECT_EQ(seen, home.path().toStdString());

    answer(agents.filePath("flock.txt"));
    EXPECT_EQ(dialogs.saveFile("Save Agent Data", ".txt", "Text|*.txt"), agents.filePath("flock.txt"));
    EXPECT_EQ(seen, home.path().toStdString()) << "a cancelled dialog leaves the folder";

    answer(pictures.filePath("field.bmp"));
    EXPECT_EQ(dialogs.savePicture(".bmp", "Bitmaps|*.bmp"), pictures.filePath("field.bmp"));
    // Opening, saving and saving pictures share one remembered folder: the picture dialog starts
    // where the agent file was just saved, and the next open dialog starts where the picture went.
    EXPECT_EQ(seen, agents.path().toStdString());

    answer("");
    dialogs.openFile(".txt", "Text|*.txt", "*.txt");
    EXPECT_EQ(seen, pictures.path().toStdString());

    answer("");
    // A fresh set of dialogs starts at home again although the first set last confirmed in the
    // pictures folder, so the memory belongs to the set.
    standardDialogs(&parent).saveFile("Save Agent Data", ".txt", "Text|*.txt");
    EXPECT_EQ(seen, home.path().toStdString()) << "nothing is kept beyond the program's run";
}

TEST(FileDialogs, ListingAFolderReadsNoFile)
{
    QTemporaryDir dir;
    // One name has no extension, so its type cannot be told from the name; that is where a dialog
    // would be tempted to look inside the file.
    for (const char* name : {"notes", "agents.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("3\n2\n0\n0\n");
    }
    // A pipe blocks whoever opens it to read, until it gets a writer.
    const QByteArray pipe = QFile::encodeName(dir.filePath("pipe"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);
    // Non-blocking, so that the read loop at the end stops when no events are left instead of
    // waiting for more. The watch is added after the files are written, which keeps the test's own
    // opening of them out of the record.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN | IN_ACCESS), 0);

    std::atomic<bool> finished = false;
    std::thread watchdog([&] {
        // Waits up to 300 times 100 ms, or 30 seconds, then opens the pipe's writing end to
        // release a reader stuck on it, so a failure does not hang the whole run.
        for (int i = 0; i < 300 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished)
            ::close(::open(pipe.constData(), O_WRONLY | O_NONBLOCK));
    });

    QWidget parent;
    const Dialogs dialogs = standardDialogs(&parent);
    QStringList types;
    withNextDialog([&](QFileDialog& d) {
        d.setDirectory(dir.path());
        auto* model = d.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // Column 2 of QFileSystemModel is the file type.
        const QModelIndex notes = model->index(dir.filePath("notes"), 2);
        const QModelIndex agents = model->index(dir.filePath("agents.txt"), 2);
        // The model gathers file details on another thread and delivers them as events, so the
        // loop handles events until both types are there or ten seconds have passed.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && (notes.data().toString().isEmpty() || agents.data().toString().isEmpty()))
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        types = {notes.data().toString(), agents.data().toString()};
        d.reject();
    });
    dialogs.openFile(".txt", "Text|*.txt", "*.txt");
    finished = true;
    watchdog.join();

    // If the dialog's callback stopped early, `types` is still empty; this must hold before it is
    // indexed.
    ASSERT_EQ(types.size(), 2);
    EXPECT_FALSE(types[0].isEmpty()) << "the folder was listed with its types";
    EXPECT_FALSE(types[1].isEmpty());
    QStringList read;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        // One read can return several records of different lengths, each a header followed by
        // `len` bytes of name, so the step to the next depends on the record itself.
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // Events on the folder itself carry no name. Listing has to open the folder, so those
            // are passed over.
            if (event->len > 0)
                read << event->name;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_TRUE(read.isEmpty()) << read.join(", ").toStdString();
}

TEST(FileDialogs, WithSeveralFormatsTheChosenFilterNamesTheFile)
{
    QTemporaryDir dir;
    QWidget parent;
    const Dialogs dialogs = standardDialogs(&parent);
    // An extension belonging to one of the offered formats is kept, whatever the chosen filter or
    // the case of its letters: field.bmp stays under the PNG filter, and field.PNG under the
    // bitmap one. Any other ending counts as part of the name, so field.jpg becomes field.jpg.png.
    const struct {
        int filter;
        const char* typed;
        const char* chosen;
    } cases[] = {
        {0, "field", "field.bmp"},     {1, "field", "field.png"},         {1, "field.bmp", "field.bmp"},
        {0, "field.PNG", "field.PNG"}, {1, "field.jpg", "field.jpg.png"},
    };
    for (const auto& c : cases) {
        const QString typed = dir.filePath(c.typed);
        const int filter = c.filter;
        withNextDialog([typed, filter](QFileDialog& d) {
            // As a hand on the file type box does it.
            auto* types = d.findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            types->setCurrentIndex(filter);
            // setCurrentIndex does not emit the activated signals, which Qt keeps for a user's
            // choice, so they are sent by hand.
            emit types->activated(filter);
            emit types->textActivated(types->currentText());
            d.selectFile(typed);
            QMetaObject::invokeMethod(&d, "accept");
        });
        EXPECT_EQ(dialogs.savePicture(".bmp", "Bitmaps|*.bmp|PNG|*.png"), dir.filePath(c.chosen)) << c.typed;
    }
}

// The question before overwriting names the file that will be written, the chosen
// filter's extension added, whichever way the name was typed.
TEST(FileDialogs, TheOverwriteQuestionIsAboutTheFileThatWillBeWritten)
{
    QTemporaryDir dir;
    for (const char* existing : {"flock.v1.mp4", "flock.mp4", "flock.v1.mkv"}) {
        QFile f(dir.filePath(existing));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QWidget parent;
    const Dialogs dialogs = standardDialogs(&parent);
    // The answer depends on the full name after the extension is added. flock.v1 becomes
    // flock.v1.mp4 under filter 0, which exists, so the question comes; under filter 1 it becomes
    // flock.v1.webm, which does not, so there is none.
    const struct {
        int filter;
        const char* typed;
        const char* written;
        /// The overwrite question came.
        bool asked;
    } cases[] = {
        {0, "flock.v1", "flock.v1.mp4", true}, {0, "flock", "flock.mp4", true},
        {0, "flock.v1.mp4", "flock.v1.mp4", true}, {2, "flock.v1", "flock.v1.mkv", true},
        {1, "flock.v1", "flock.v1.webm", false}, {0, "new.v1", "new.v1.mp4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " as filter " + std::to_string(c.filter));
        QString question;
        const QString typed = c.typed;
        const int filter = c.filter;
        withNextDialog([&question, typed, filter, &dir](QFileDialog& d) {
            d.setDirectory(dir.path());
            auto* types = d.findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            types->setCurrentIndex(filter);
            emit types->activated(filter);
            emit types->textActivated(types->currentText());
            auto* name = d.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            // Typed without its folder, which is why the dialog's directory is set first.
            name->setText(typed);
            // Replaced, if asked.
            QTimer::singleShot(0, [&question] {
                // The question is a modal box raised within accept, so its answer is queued
                // beforehand. When none comes, the cast gives null and `question` stays empty.
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    question = box->text();
                    box->button(QMessageBox::Yes)->click();
                }
            });
            QMetaObject::invokeMethod(&d, "accept");
        });
        const std::optional<QString> chosen =
            dialogs.saveFile("Record Video", ".mp4", "MP4 video|*.mp4|WebM video|*.webm|Matroska video|*.mkv");
        // Lets the queued answer run if the dialog closed without a question; it refers to this
        // round's `question` and must not be left over for the next dialog.
        QApplication::processEvents();
        EXPECT_EQ(chosen, dir.filePath(c.written));
        EXPECT_EQ(!question.isEmpty(), c.asked) << question.toStdString();
        if (c.asked) {
            EXPECT_TRUE(question.startsWith(QString(c.written) + " already exists")) << question.toStdString();
        }
    }
}
