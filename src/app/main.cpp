#include "ui/unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <exception>

namespace {

/// Shows an exception that escaped a handler and lets the program go on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QMessageBox::critical(nullptr, applicationName(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(nullptr, applicationName(), QString());
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.setApplicationName("flockwork");
    const QSize monitor = QGuiApplication::primaryScreen()->geometry().size();
    TForm1 form(monitor);
    form.show();
    app.exec();
    return 0;
}
