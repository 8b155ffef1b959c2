/*
 * Runs a handler through UiGuard while the running flag blocks a second start. A synchronous
 * handler frees the command on return; an asynchronous one frees it when its future ends, through
 * WhenEnded.
 */
#include "shell/Command.h"

#include <exception>

#include "shell/Async.h"
#include "shell/UiGuard.h"

namespace halvora::app {

bool Command::CanExecute() const { return CanExecuteWith({}); }

bool Command::CanExecuteWith(const QVariant& parameter) const {
    if (running_) return false;
    return !canExecute_ || canExecute_(parameter);
}

void Command::SetRunning(bool running) {
    if (running_ == running) return;
    running_ = running;
    emit RunningChanged();
    emit CanExecuteChanged();
}

bool Command::execute(const QVariant& parameter) {
    if (!CanExecuteWith(parameter)) return false;
    // Set before the handler starts, so a handler that calls execute on its own command is
    // refused.
    SetRunning(true);
    if (sync_) {
        UiGuard::Run([&] { sync_(parameter); });
        SetRunning(false);
        return true;
    }
    QFuture<void> future;
    const bool started = UiGuard::Run([&] { future = async_(parameter); });
    if (!started || future.isFinished()) {
        if (started && future.isFinished()) UiGuard::Run([&] { future.waitForFinished(); });  // rethrows a failure
        SetRunning(false);
        emit Finished();
        return true;
    }
    WhenEnded(this, future, [this](std::exception_ptr failure) {
        // What the task threw becomes a crash report.
        if (failure) UiGuard::Handle(failure);
        // Cleared before Finished is emitted, so a slot on that signal can start the command
        // again.
        SetRunning(false);
        emit Finished();
    });
    return true;
}

}  // namespace halvora::app
