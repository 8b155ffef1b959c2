#include "shell/Command.h"

#include <exception>

#include <QFutureWatcher>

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
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        // waitForFinished rethrows what the task threw; the guard turns it into a crash report.
        UiGuard::Run([&] { watcher->future().waitForFinished(); });
        watcher->deleteLater();
        SetRunning(false);
        emit Finished();
    });
    watcher->setFuture(future);
    return true;
}

}  // namespace halvora::app
