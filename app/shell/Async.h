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
// escaped). A road suspended when its context object dies is never resumed: it is destroyed with
// the context, so its frame and what its locals hold are freed, and its future ends cancelled.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <QFuture>
#include <QUnhandledException>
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

namespace detail {

// A suspended road, held by its context object: resumed at most once, and destroyed with the
// context if that goes first (nobody else would free its frame).
class SuspendedRoad : public QObject {
public:
    SuspendedRoad(QObject* context, std::coroutine_handle<> handle) : QObject(context), handle_(handle) {}
    ~SuspendedRoad() override {
        if (handle_) handle_.destroy();
    }
    bool Waiting() const { return bool(handle_); }
    void Resume() {
        const std::coroutine_handle<> handle = std::exchange(handle_, {});
        if (!handle) return;
        // Not deleted here: this may be inside a signal of its own or of a sibling.
        deleteLater();
        handle.resume();
    }

private:
    std::coroutine_handle<> handle_;
};

}  // namespace detail

// Resumes on `context`'s thread once the future has finished; yields its result (rethrowing its
// failure as the worker threw it: the pool wraps exceptions that are no QException, whose text
// would otherwise be lost to the road that shows it).
template <typename T>
struct FutureAwaiter {
    QObject* Context;
    QFuture<T> Future;
    bool await_ready() const { return Future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* road = new detail::SuspendedRoad(Context, handle);
        auto* watcher = new QFutureWatcher<T>(road);
        QObject::connect(watcher, &QFutureWatcherBase::finished, road, [road] { road->Resume(); });
        watcher->setFuture(Future);
    }
    T await_resume() {
        try {
            if constexpr (std::is_void_v<T>) Future.waitForFinished();
            else return Future.result();
        } catch (const QUnhandledException& wrapped) {
            if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
            throw;
        }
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
        auto* road = new detail::SuspendedRoad(Context, handle);
        QTimer::singleShot(0, road, [road] { road->Resume(); });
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
        auto* road = new detail::SuspendedRoad(Context, handle);
        auto* watcher = new QFutureWatcher<T>(road);
        // Both connections end with the road; the first to come resumes it, a later one finds it
        // no longer waiting.
        auto resume = [this, road](bool finished) {
            if (!road->Waiting()) return;
            Finished = finished;
            road->Resume();
        };
        QObject::connect(Source, Fired, road, [resume] { resume(false); }, Qt::QueuedConnection);
        QObject::connect(watcher, &QFutureWatcherBase::finished, road, [resume] { resume(true); });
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
