#pragma once
// Work for the workflow view model on the thread pool, its outcome handed back to the UI thread
// by the application's one continuation form:
//
//   ThenOnUi(QtConcurrent::run(OutcomeOf<Pictures>([session] { return session->Render(); })), this,
//            [this](Outcome<Pictures> outcome) { Show(outcome.Take()); });
//
// The outcome carries what the work threw as it was thrown (the pool would wrap it otherwise),
// and the continuation runs only while the view model lives.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "shell/UiContinuation.h"
#include "shell/UiGuard.h"

namespace halvora::app {

// Runs fn on the UI thread, later, while `alive` lives.
inline void PostToUi(std::weak_ptr<void> alive, std::function<void()> fn) {
    UiGuard::Post(QCoreApplication::instance(), [alive = std::move(alive), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

// What work on a worker gave: its value, or what it threw.
template <typename T>
struct Outcome {
    std::optional<T> Value;
    std::exception_ptr Error;
    // The value, or the failure rethrown.
    T Take() {
        if (Error) std::rethrow_exception(Error);
        return std::move(*Value);
    }
};

// `work` made to give its Outcome instead of throwing.
template <typename T, typename Work>
auto OutcomeOf(Work work) {
    return [work = std::move(work)]() mutable {
        Outcome<T> outcome;
        try {
            outcome.Value.emplace(work());
        } catch (...) {
            outcome.Error = std::current_exception();
        }
        return outcome;
    };
}

}  // namespace halvora::app
