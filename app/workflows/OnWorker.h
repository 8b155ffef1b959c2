#pragma once
// Work for the workflow view model on a thread of its own, its outcome handed back to the UI thread:
//
//   RunOnWorker<Pictures>(alive, [session] { return session->Render(); },
//                         [this](Outcome<Pictures> outcome) { Show(outcome.Take()); });
//
// The outcome passes under a std::mutex (so the thread sanitizer sees the hand-over) and the
// continuation runs only while `alive` (the view model's life token) still lives.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <QCoreApplication>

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

// Runs work on a thread of its own; done gets the outcome on the UI thread while `alive` lives.
template <typename T>
void RunOnWorker(std::weak_ptr<void> alive, std::function<T()> work, std::function<void(Outcome<T>)> done) {
    struct Slot {
        std::mutex Lock;
        Outcome<T> Result;
    };
    auto slot = std::make_shared<Slot>();
    std::thread([slot, work = std::move(work), alive = std::move(alive), done = std::move(done)]() mutable {
        Outcome<T> outcome;
        try {
            outcome.Value.emplace(work());
        } catch (...) {
            outcome.Error = std::current_exception();
        }
        {
            std::lock_guard guard(slot->Lock);
            slot->Result = std::move(outcome);
        }
        PostToUi(alive, [slot, done = std::move(done)]() mutable {
            Outcome<T> taken;
            {
                std::lock_guard guard(slot->Lock);
                taken = std::move(slot->Result);
            }
            done(std::move(taken));
        });
    }).detach();
}

}  // namespace halvora::app
