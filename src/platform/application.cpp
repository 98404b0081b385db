#include "platform/application.h"

#include <QMessageBox>
#include <exception>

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
