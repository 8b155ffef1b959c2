#pragma once
// One run of a workflow on a worker of the thread pool, and the road between that worker and the UI
// thread. The engine's runner is synchronous: this class runs it, hands its progress to the UI
// thread in order, and blocks the worker while the UI thread answers a pause.
//
// Everything the two threads share passes under one std::mutex. A report that changes a step's
// state (a step starts, ends, fails) waits until the UI thread has handled it, so the UI reads a
// step's outputs and stamp only while the worker is not writing them. Intermediate reports of a
// running step (its fraction, its texts) do not wait.
//
// Abandon (the window closes) ends the run from the UI side: it cancels, answers a waiting pause
// no, stops every wait of the worker, and hands over a clean-up that runs exactly once, after the
// runner has returned: on the worker when the run is still going, at once when it has ended.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "workflow/Workflow.h"

namespace halvora::app {

class WorkflowRun : public std::enable_shared_from_this<WorkflowRun> {
public:
    using Workflow = engine::workflow::Workflow;
    using WorkNode = engine::workflow::WorkNode;
    using NodeEvent = engine::workflow::NodeEvent;

    // Each runs on the UI thread (the context's thread), never after Abandon.
    struct Handlers {
        std::function<void(const NodeEvent&)> Event;
        // The worker waits at this step until `answer` is called (once; later calls do nothing).
        std::function<void(WorkNode& step, std::function<void(bool)> answer)> Pause;
        // The runner returned: null when it ended normally, else what it threw.
        std::function<void(std::exception_ptr error)> Ended;
    };

    // Starts the runner on a worker of the thread pool.
    static std::shared_ptr<WorkflowRun> Start(QObject* context, std::shared_ptr<Workflow> workflow,
                                              std::string targetId, bool pauseAtTarget, Handlers handlers);
    ~WorkflowRun();
    WorkflowRun(const WorkflowRun&) = delete;
    WorkflowRun& operator=(const WorkflowRun&) = delete;

    std::stop_token Token() const { return stop_.get_token(); }
    void Cancel() { stop_.request_stop(); }
    // See the header note. `cleanUp` may be empty.
    void Abandon(std::function<void()> cleanUp);
    bool HasEnded() const;
    // Blocks until the runner has returned and any clean-up has run (tests, shutdown).
    void WaitEnded() const;

private:
    WorkflowRun(QObject* context, std::shared_ptr<Workflow> workflow, Handlers handlers);
    void Work(std::string targetId, bool pauseAtTarget);
    void Report(const NodeEvent& event);
    bool AskPause(WorkNode& step);
    void Drain();
    void Post(std::function<void()> fn);

    QPointer<QObject> context_;
    std::shared_ptr<Workflow> workflow_;
    Handlers handlers_;
    std::stop_source stop_;

    mutable std::mutex lock_;
    mutable std::condition_variable wake_;
    std::vector<std::pair<uint64_t, NodeEvent>> queued_;
    uint64_t sent_ = 0;     // reports queued so far
    uint64_t handled_ = 0;  // reports the UI thread has handled
    bool drainPosted_ = false;
    uint64_t pauseNumber_ = 0;
    std::optional<bool> pauseAnswer_;
    bool abandoned_ = false;
    bool ended_ = false;
    bool cleanedUp_ = false;
    std::function<void()> cleanUp_;
};

}  // namespace halvora::app
