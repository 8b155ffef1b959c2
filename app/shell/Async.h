#pragma once
// The application's way back to the UI thread, in two forms:
//  - a road of several steps is a C++ coroutine on the UI thread that awaits work on workers (a
//    QFuture) and resumes on the UI thread afterwards (Await, AwaitEither, Yield below);
//  - a single step hands its result to one continuation with ThenOnUi (shell/UiContinuation.h).
// Work runs on the thread pool (BackgroundTasks::Run, QtConcurrent::run), which the application
// waits for when it quits; no work runs on a thread of its own that nobody joins.
//
// Asynchronous roads on the UI thread as C++ coroutines: a road runs on the UI thread, awaits
// work on workers (a QFuture) and resumes on the UI thread afterwards.
//
//   Async ScanAsync() {
//       auto listing = BackgroundTasks::Run([folder] { return List(folder); }).Observe();
//       auto files = co_await Await(this, std::move(listing));
//       ...
//   }
//
// Name the future before awaiting it: GCC 12 destroys a lambda written inside a co_await
// expression twice (its captured strings are freed twice), and no awaiter can prevent that.
//
// `Async` carries a QFuture<void> that finishes when the road ends (with its exception, if one
// escaped). A road suspended when its context object dies is never resumed.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

namespace halvora::app {

class Async {
public:
    struct promise_type {
        QPromise<void> Promise;
        Async get_return_object() {
            Promise.start();
            return Async{Promise.future()};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() { Promise.finish(); }
        void unhandled_exception() {
            Promise.setException(std::current_exception());
            Promise.finish();
        }
    };
    QFuture<void> Future;
};

// Resumes on `context`'s thread once the future has finished; yields its result (rethrowing its
// failure).
template <typename T>
struct FutureAwaiter {
    QObject* Context;
    QFuture<T> Future;
    bool await_ready() const { return Future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* watcher = new QFutureWatcher<T>(Context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, Context, [watcher, handle] {
            watcher->deleteLater();
            handle.resume();
        });
        watcher->setFuture(Future);
    }
    T await_resume() {
        if constexpr (std::is_void_v<T>) Future.waitForFinished();
        else return Future.result();
    }
};

template <typename T>
FutureAwaiter<T> Await(QObject* context, QFuture<T> future) {
    return FutureAwaiter<T>{context, std::move(future)};
}

// Lets the event loop draw and handle input before the road goes on.
struct YieldAwaiter {
    QObject* Context;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        QTimer::singleShot(0, Context, [handle] { handle.resume(); });
    }
    void await_resume() {}
};

inline YieldAwaiter Yield(QObject* context) { return YieldAwaiter{context}; }

// Resumes when the future finishes or `signal` of `sender` fires, whichever comes first; true
// when the future finished.
template <typename T, typename Sender, typename Signal>
struct EitherAwaiter {
    QObject* Context;
    QFuture<T> Future;
    Sender* Source;
    Signal Fired;
    bool Finished = false;
    bool await_ready() { return Finished = Future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto done = std::make_shared<bool>(false);
        auto* watcher = new QFutureWatcher<T>(Context);
        auto connection = std::make_shared<QMetaObject::Connection>();
        auto resume = [this, done, watcher, connection, handle](bool finished) {
            if (*done) return;
            *done = true;
            QObject::disconnect(*connection);
            watcher->disconnect();
            watcher->deleteLater();
            Finished = finished;
            handle.resume();
        };
        *connection = QObject::connect(Source, Fired, Context, [resume] { resume(false); }, Qt::QueuedConnection);
        QObject::connect(watcher, &QFutureWatcherBase::finished, Context, [resume] { resume(true); });
        watcher->setFuture(Future);
    }
    bool await_resume() const { return Finished; }
};

// Calls `ended` on `context`'s thread once `work` has ended in any way (finished, failed or
// cancelled) with what it threw, if anything; always from the event loop, never at once, and not
// at all once `context` is gone.
inline Async WhenEnded(QObject* context, QFuture<void> work, std::function<void(std::exception_ptr)> ended) {
    if (work.isFinished()) co_await Yield(context);
    std::exception_ptr failure;
    try {
        co_await Await(context, work);
    } catch (...) {
        failure = std::current_exception();
    }
    ended(failure);
}

// Frees a large value (thousands of results) on a worker, so the UI thread does not spend a frame
// in destructors. The value must not be shared with anything the UI thread writes.
template <typename T>
void ReleaseAside(T value) {
    auto held = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([held]() mutable { held.reset(); });
}

template <typename T, typename Sender, typename Signal>
EitherAwaiter<T, Sender, Signal> AwaitEither(QObject* context, QFuture<T> future, Sender* source, Signal fired) {
    return EitherAwaiter<T, Sender, Signal>{context, std::move(future), source, fired};
}

}  // namespace halvora::app
