#pragma once
// Continuations of pool work that belong to a UI object the user may close while the work runs.
//
//   ThenOnUi(LoadAsync(path), this, [this](const QImage& image) { Show(image); });
//
// Qt's `future.then(object, f)` posts to `object` from the worker thread that finished the work.
// If the UI thread is deleting `object` at that moment, the post reaches a dying object and the
// process crashes (seen with cards whose thumbnails were still loading when their list was
// replaced). Here the post goes to the application object, which outlives all work, and whether
// `owner` still exists is asked on the UI thread, where the answer cannot change underneath us.
// As with Qt's form, `f` does not run once `owner` is gone; a continuation with a result then
// yields a default value.
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

namespace halvora::app {

namespace detail {

template <typename F, typename Call>
struct UiContinuationOf;

template <typename F, typename R, typename... Args>
struct UiContinuationCall {
    QPointer<QObject> owner;
    F f;
    R operator()(Args... args) {
        if (!owner) {
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        return f(std::forward<Args>(args)...);
    }
};

// Qt picks how to call a continuation from its parameter list, so the wrapper repeats the list of
// the wrapped callable exactly (no generic lambdas).
template <typename F, typename C, typename R, typename... Args>
struct UiContinuationOf<F, R (C::*)(Args...) const> {
    using Type = UiContinuationCall<F, R, Args...>;
};
template <typename F, typename C, typename R, typename... Args>
struct UiContinuationOf<F, R (C::*)(Args...)> {
    using Type = UiContinuationCall<F, R, Args...>;
};

}  // namespace detail

// The object UI continuations are posted to: the application itself.
inline QObject* UiThreadObject() { return QCoreApplication::instance(); }

template <typename F>
auto GuardedByOwner(QObject* owner, F&& f) {
    using Callable = std::decay_t<F>;
    using Call = typename detail::UiContinuationOf<Callable, decltype(&Callable::operator())>::Type;
    return Call{QPointer<QObject>(owner), std::forward<F>(f)};
}

// `work`'s end (its result, failure or cancellation) again, on a future that finishes only from the
// UI thread's event loop. Qt runs a continuation at once, inside the call that attaches it, when
// the work has already ended: the result would be used before the code that started the work had
// returned, and before anything that code's caller does next (a cancel, say). After this hand-over
// a continuation always runs later, from the event loop.
template <typename T>
QFuture<T> HandedOverOnUi(QFuture<T> work) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> handed = promise->future();
    work.then(QtFuture::Launch::Sync,
              [promise](QFuture<T> ended) {
                  QMetaObject::invokeMethod(
                      UiThreadObject(),
                      [promise, ended]() mutable {
                          try {
                              ended.waitForFinished();  // rethrows the work's failure
                              if constexpr (!std::is_void_v<T>) promise->addResult(ended.result());
                          } catch (...) {
                              promise->setException(std::current_exception());
                          }
                          promise->finish();
                      },
                      Qt::QueuedConnection);
              })
        // Qt runs no continuation of cancelled work, not even one that takes the future.
        .onCanceled([promise] {
            QMetaObject::invokeMethod(
                UiThreadObject(),
                [promise] {
                    promise->future().cancel();
                    promise->finish();
                },
                Qt::QueuedConnection);
        });
    return handed;
}

// `future.then(owner, f)`, safe against `owner` being deleted while the work finishes, and always
// run later from the event loop, also when the work had already ended when this was called.
// (A result that can only be moved cannot be handed over: such work keeps Qt's own timing.)
template <typename T, typename F>
auto ThenOnUi(QFuture<T> future, QObject* owner, F&& f) {
    if constexpr (std::is_void_v<T> || std::is_copy_constructible_v<T>)
        // The handed-over future ends on the UI thread, so `f` runs there without a context; one
        // whose hand-over the going application drops ends cancelled, and `f` never runs.
        return HandedOverOnUi(std::move(future)).then(QtFuture::Launch::Sync, GuardedByOwner(owner, std::forward<F>(f)));
    else
        return future.then(UiThreadObject(), GuardedByOwner(owner, std::forward<F>(f)));
}

}  // namespace halvora::app
