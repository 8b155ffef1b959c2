#pragma once
// The editor's background work with a hand-back on the UI thread through a watcher the editor
// owns: a result that arrives after the editor closed goes to nobody.
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

#include "app/edit/EditorViewModel.h"
#include "shell/UiGuard.h"

namespace halvora::app {

// What a background task gives back: its value or the error it threw.
// Shared rather than copied: a preview result holds megabytes of pixels, and the UI thread
// should not copy them when the result arrives.
template <typename T>
struct Outcome {
    std::shared_ptr<T> Value;
    std::exception_ptr Error;
};


template <typename T, typename Work, typename Then>
void EditorViewModel::RunInBackground(Work work, Then then) {
    QFuture<Outcome<T>> future = QtConcurrent::run([work = std::move(work)]() -> Outcome<T> {
        Outcome<T> outcome;
        try {
            outcome.Value = std::make_shared<T>(work());
        } catch (...) {
            outcome.Error = std::current_exception();
        }
        return outcome;
    });
    KeepRunning(QFuture<void>(future));
    auto* watcher = new QFutureWatcher<Outcome<T>>(this);
    QPointer<EditorViewModel> self(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        if (!self) return;
        Outcome<T> outcome = watcher->result();
        UiGuard::Run([&] { then(std::move(outcome.Value), outcome.Error); });
    });
    watcher->setFuture(future);
}

}  // namespace halvora::app
