#include "app/workflows/WorkflowRun.h"

#include <QThreadPool>

#include "shell/UiGuard.h"

namespace halvora::app {

using engine::workflow::NodeState;

namespace {

// Reports after which the UI reads the step: its start, its end, and every state but running.
bool ChangesState(const engine::workflow::NodeEvent& event) {
    return event.State != NodeState::Running || (event.Fraction == 0 && event.Text.empty());
}

}  // namespace

WorkflowRun::WorkflowRun(QObject* context, std::shared_ptr<Workflow> workflow, Handlers handlers)
    : context_(context), workflow_(std::move(workflow)), handlers_(std::move(handlers)) {}

WorkflowRun::~WorkflowRun() = default;

std::shared_ptr<WorkflowRun> WorkflowRun::Start(QObject* context, std::shared_ptr<Workflow> workflow,
                                                std::string targetId, bool pauseAtTarget, Handlers handlers) {
    std::shared_ptr<WorkflowRun> run(new WorkflowRun(context, std::move(workflow), std::move(handlers)));
    // A pool thread holds the run until the runner has returned, so the last owner may let go on
    // any thread. The application waits for the pool when it quits; the view model abandons its
    // run first (which cancels it and answers every wait), so that wait ends.
    QThreadPool::globalInstance()->start([run, targetId = std::move(targetId), pauseAtTarget]() mutable {
        run->Work(std::move(targetId), pauseAtTarget);
    });
    return run;
}

void WorkflowRun::Work(std::string targetId, bool pauseAtTarget) {
    std::exception_ptr error;
    try {
        workflow_->Run(
            targetId, [this](const NodeEvent& event) { Report(event); }, stop_.get_token(),
            [this](WorkNode& step) { return AskPause(step); }, pauseAtTarget);
    } catch (...) {
        error = std::current_exception();
    }
    std::function<void()> cleanUp;
    {
        std::lock_guard guard(lock_);
        ended_ = true;
        if (abandoned_ && !cleanedUp_) {
            cleanedUp_ = true;
            cleanUp = std::move(cleanUp_);
        }
    }
    if (cleanUp) {
        try {
            cleanUp();
        } catch (...) {
            // Nothing is left to tell once the window has gone.
        }
    } else {
        Post([this, error] {
            if (handlers_.Ended) handlers_.Ended(error);
        });
    }
    {
        std::lock_guard guard(lock_);
        cleanUp_ = nullptr;
        workflow_.reset();
    }
    wake_.notify_all();
}

void WorkflowRun::Post(std::function<void()> fn) {
    // Posted under the lock that Abandon takes: the view model abandons its run before it is
    // destroyed, so nothing is posted to an object on its way out.
    std::lock_guard guard(lock_);
    if (abandoned_) return;
    QObject* context = context_.data();
    if (!context) return;
    // Handed over through a shared owner so that a run abandoned meanwhile calls nothing.
    UiGuard::Post(context, [self = shared_from_this(), fn = std::move(fn)] {
        {
            std::lock_guard guard(self->lock_);
            if (self->abandoned_) return;
        }
        fn();
    });
}

void WorkflowRun::Report(const NodeEvent& event) {
    const bool waits = ChangesState(event);
    uint64_t number = 0;
    bool post = false;
    {
        std::lock_guard guard(lock_);
        if (abandoned_) return;
        number = ++sent_;
        queued_.emplace_back(number, event);
        post = !drainPosted_;
        drainPosted_ = true;
    }
    if (post) Post([this] { Drain(); });
    if (!waits) return;
    std::unique_lock guard(lock_);
    wake_.wait(guard, [&] { return handled_ >= number || abandoned_; });
}

void WorkflowRun::Drain() {
    std::vector<std::pair<uint64_t, NodeEvent>> batch;
    {
        std::lock_guard guard(lock_);
        batch.swap(queued_);
        drainPosted_ = false;
    }
    uint64_t last = 0;
    for (const auto& queued : batch) {
        last = queued.first;
        if (handlers_.Event) UiGuard::Run([&] { handlers_.Event(queued.second); });
        std::lock_guard guard(lock_);
        if (abandoned_) break;
    }
    {
        std::lock_guard guard(lock_);
        if (last > handled_) handled_ = last;
    }
    wake_.notify_all();
}

bool WorkflowRun::AskPause(WorkNode& step) {
    uint64_t number = 0;
    {
        std::lock_guard guard(lock_);
        if (abandoned_) return false;
        number = ++pauseNumber_;
        pauseAnswer_.reset();
    }
    std::weak_ptr<WorkflowRun> weak = weak_from_this();
    auto answer = [weak, number](bool value) {
        const auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->lock_);
            if (self->pauseNumber_ != number || self->pauseAnswer_) return;  // first answer wins
            self->pauseAnswer_ = value;
        }
        self->wake_.notify_all();
    };
    Post([this, &step, answer] {
        if (handlers_.Pause) handlers_.Pause(step, answer);
        else answer(true);
    });
    std::unique_lock guard(lock_);
    wake_.wait(guard, [&] { return pauseAnswer_.has_value() || abandoned_; });
    return !abandoned_ && *pauseAnswer_;
}

void WorkflowRun::Abandon(std::function<void()> cleanUp) {
    std::function<void()> now;
    {
        std::lock_guard guard(lock_);
        if (abandoned_) return;
        abandoned_ = true;
        if (ended_) {
            cleanedUp_ = true;
            now = std::move(cleanUp);
        } else {
            cleanUp_ = std::move(cleanUp);
        }
    }
    stop_.request_stop();
    wake_.notify_all();
    if (now) now();
}

bool WorkflowRun::HasEnded() const {
    std::lock_guard guard(lock_);
    return ended_;
}

void WorkflowRun::WaitEnded() const {
    std::unique_lock guard(lock_);
    wake_.wait(guard, [&] { return ended_ && !workflow_; });
}

}  // namespace halvora::app
