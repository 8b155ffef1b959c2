#pragma once
// Work on the thread pool for the view models. A task's failure belongs to whoever takes it: the
// caller that observes the task (an async command, a wait) handles it. A failure nobody takes (the
// task was dropped, or only given a success continuation) is written as a crash report, "A
// background task failed (the app kept running)", on whichever thread lets go of the task last;
// the application keeps running.
//
//   ThenOnUi(BackgroundTasks::Run([folder] { return Scan(folder); }), this, [this](Summary s) { Show(s); });
//   return BackgroundTasks::Run([this] { Save(); }).Observe();   // an async command's future
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "shell/CrashReports.h"
#include "shell/UiContinuation.h"
#include "shell/UiGuard.h"

namespace halvora::app {

namespace detail {

// The failure of one task until someone takes it; reported when the last holder lets go.
class TaskFailure {
public:
    TaskFailure() = default;
    TaskFailure(const TaskFailure&) = delete;
    TaskFailure& operator=(const TaskFailure&) = delete;
    ~TaskFailure() {
        if (error_ && !observed_.load()) CrashReports::OnBackgroundFailure(error_);
    }
    void Fail(std::exception_ptr error) {
        std::lock_guard lock(lock_);
        error_ = std::move(error);
    }
    void Observe() { observed_.store(true); }

private:
    std::mutex lock_;
    std::exception_ptr error_;
    std::atomic<bool> observed_{false};
};

}  // namespace detail

template <typename T>
class BackgroundTask {
public:
    BackgroundTask(QFuture<T> future, std::shared_ptr<detail::TaskFailure> failure)
        : future_(std::move(future)), failure_(std::move(failure)) {}

    // The task's future for a caller that takes its failure over (waiting on it rethrows).
    QFuture<T> Observe() {
        failure_->Observe();
        return future_;
    }
    bool IsFinished() const { return future_.isFinished(); }

    // After success, `done` runs on the thread of `context` (with the result, unless T is void),
    // guarded like every UI handler. Nothing runs after a failure, which stays untaken, nor once
    // `context` is gone: a window closed while its task ran simply drops the result. The result is
    // posted to the application object and `context` looked at on the UI thread, since posting to a
    // context the UI thread is deleting at that moment would crash.
    template <typename Done>
    void Then(QObject* context, Done done) {
        // The continuation holds the failure record, so an untaken failure is reported only once
        // Qt has let go of it.
        if constexpr (std::is_void_v<T>) {
            (void)ThenOnUi(future_, context, [failure = failure_, done = std::move(done)]() mutable {
                UiGuard::Run(done);
            });
        } else {
            (void)ThenOnUi(future_, context, [failure = failure_, done = std::move(done)](T result) mutable {
                UiGuard::Run([&] { done(std::move(result)); });
            });
        }
    }

private:
    QFuture<T> future_;
    std::shared_ptr<detail::TaskFailure> failure_;
};

class BackgroundTasks {
public:
    template <typename Work>
    static BackgroundTask<std::invoke_result_t<Work&>> Run(Work work) {
        using Result = std::invoke_result_t<Work&>;
        auto failure = std::make_shared<detail::TaskFailure>();
        QFuture<Result> future = QtConcurrent::run([work = std::move(work), failure]() mutable -> Result {
            try {
                return work();
            } catch (...) {
                failure->Fail(std::current_exception());
                throw;
            }
        });
        return BackgroundTask<Result>(std::move(future), std::move(failure));
    }
};

// ThenOnUi for a task: `done` runs on the UI thread after success while `owner` lives, guarded
// like every UI handler; a failure stays the task's (see Then).
template <typename T, typename Done>
void ThenOnUi(BackgroundTask<T> task, QObject* owner, Done done) {
    task.Then(owner, std::move(done));
}

}  // namespace halvora::app
