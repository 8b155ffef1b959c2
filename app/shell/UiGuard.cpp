#include "shell/UiGuard.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "shell/CrashReports.h"

namespace halvora::app {

void UiGuard::Handle(const std::exception_ptr& error) {
    if (CrashReports::OnUiException(error) == CrashReports::UiOutcome::Burst) {
        // The same failure keeps coming: end the application; the report is already pending.
        if (QCoreApplication::instance()) QCoreApplication::exit(70);
    }
}

bool UiGuard::Run(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        Handle(std::current_exception());
        return false;
    }
}

void UiGuard::Post(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, [fn = std::move(fn)] { Run(fn); }, Qt::QueuedConnection);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        UiGuard::Handle(std::current_exception());
        return false;
    }
}

}  // namespace halvora::app
