#include "shell/UiGuard.h"

#include <QMetaObject>

#include "shell/CrashReports.h"
#include "shell/WorkerPools.h"

namespace halvora::app {

void UiGuard::Handle(const std::exception_ptr& error) {
    if (CrashReports::OnUiException(error) == CrashReports::UiOutcome::Burst) {
        // The failures keep coming: the error is left unhandled, so it ends the process through the
        // process-wide hook, which writes its own report and points the pending marker at that one.
        if (!error) std::terminate();
        try {
            std::rethrow_exception(error);
        } catch (...) {
            std::terminate();
        }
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

GuardedApplication::~GuardedApplication() { WorkerPools::WaitForAll(); }

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        UiGuard::Handle(std::current_exception());
        return false;
    }
}

}  // namespace halvora::app
