#pragma once
// A workflow: a small directed graph of editing steps that turns one target's stacks into a picture
// ready for the editor, and its runner. Every step that has run keeps a stamp text made of its
// switch, options, revision, the program routed to it and the stamps of the steps feeding it; a
// step is fresh, and a run skips it, only while that stamp still matches.
//
// Runs are synchronous: the caller drives them on one worker thread (never the UI thread) and
// cancels through the stop token; a pause is a blocking callback answered by the window. Step
// bodies may report progress from pool threads; each event carries the step's state read
// atomically at that moment.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "frames/Stretch.h"
#include "workflow/OrderedMap.h"
#include "workflow/WorkOptions.h"
#include "workflow/WorkPicture.h"
#include "workflow/WorkflowServices.h"

namespace halvora::engine::workflow {

enum class NodeKind : int32_t { Input = 0, Tool = 1, Process = 2, Result = 3 };
enum class NodeState : int32_t { NotRun = 0, Running = 1, Done = 2, Skipped = 3, Failed = 4 };
const char* ToString(NodeKind kind);
const char* ToString(NodeState state);

// One input of a step: which upstream step, and which of its outputs ("main" for its main picture).
struct Edge {
    std::string From;
    std::string Port;
    bool operator==(const Edge&) const = default;
    std::string Describe() const;  // "Edge { From = grad, Port = main }"
};

using PictureMap = OrderedMap<PictureRef>;

// One change of a step during a run. Fraction is 0..1, or -1 when the event carries only a text.
struct NodeEvent {
    std::string NodeId;
    NodeState State = NodeState::NotRun;
    double Fraction = 0;
    std::string Text;
    bool operator==(const NodeEvent& other) const;  // two NaN fractions count as equal
    std::string Describe() const;
};

// What a running step's body gets.
class NodeRun {
public:
    PictureMap Inputs;
    std::function<void(double)> FractionProgress;
    std::function<void(const std::string&)> TextProgress;
    std::string Note;  // the body may leave a short note for the step card
    std::stop_token Cancellation;
};

// A step's body: returns the step's outputs by port.
using NodeBody = std::function<PictureMap(NodeRun& run, const WorkOptions& options)>;

class ReviewSession;

// The review a step can pause on; the reviews themselves derive from it.
class ReviewMaker {
public:
    virtual ~ReviewMaker() = default;
    // The review of the step's inputs (by port, as InputsOf gives them); a bare maker makes none.
    virtual std::shared_ptr<ReviewSession> Make(const PictureMap& inputs, std::stop_token cancellation) const {
        (void)inputs;
        (void)cancellation;
        return nullptr;
    }
};

// A step's state, readable from the threads a body reports progress on.
class StateCell {
public:
    StateCell(NodeState state = NodeState::NotRun) : value_(state) {}  // NOLINT: reads as a plain field
    StateCell(const StateCell& other) : value_(other.Load()) {}
    StateCell& operator=(const StateCell& other) {
        value_.store(other.Load());
        return *this;
    }
    StateCell& operator=(NodeState state) {
        value_.store(state);
        return *this;
    }
    operator NodeState() const { return Load(); }  // NOLINT
    NodeState Load() const { return value_.load(); }

private:
    std::atomic<NodeState> value_;
};

// One step of a workflow. The recipes fill the settings once; afterwards only the runner,
// UpdateOutputInPlace, Clear, the workflow file and the workflow window change them.
class WorkNode {
public:
    std::string Id;
    std::string Title;
    std::string Description;
    std::optional<std::string> Tool;  // "bxt", "nxt", "sxt" are outside tools; other keys are shown only
    OrderedMap<Edge> Inputs;          // by port, in the order the recipe added them
    WorkOptions Options;
    NodeBody Run;
    std::shared_ptr<const ReviewMaker> Review;
    std::optional<std::string> Error;
    std::string Note;
    std::optional<PictureMap> Outputs;
    std::optional<std::string> Stamp;
    double Seconds = 0;
    NodeKind Kind = NodeKind::Input;
    StateCell State;
    int32_t Revision = 0;
    bool Optional = false;
    bool Enabled = true;
    bool Pause = false;
    bool CanPauseAfter = false;
    bool PauseAfter = false;
};

// A step failure: the step's title, ": " and the cause.
class WorkflowException : public Error {
public:
    WorkflowException(const std::string& message, std::string nodeId)
        : Error(message), NodeId(std::move(nodeId)) {}
    const char* KindName() const noexcept override { return "WorkflowException"; }
    std::string NodeId;
};

class Workflow {
public:
    using Progress = std::function<void(const NodeEvent&)>;
    // Receives the step to stop at; true goes on, false stops the run. Blocks until answered.
    using PauseCallback = std::function<bool(WorkNode&)>;

    std::string Id;
    std::string Title;
    std::string Description;
    std::string Needs;
    std::vector<WorkNode> Nodes;  // every step after the steps it takes inputs from
    std::string ResultId = "result";
    std::filesystem::path Folder;  // the cache files' folder: the workflows folder joined with Id
    bool IsDefault = false;
    WorkflowServices Services = WorkflowServices::Default();

    // InvalidOperationError when no step has the id.
    WorkNode& Node(std::string_view id);
    const WorkNode& Node(std::string_view id) const;
    // The step and every step it depends on, in Nodes order.
    std::vector<WorkNode*> Upstream(std::string_view id);
    // The step's available input pictures by port. InvalidOperationError "'<title>' has not run."
    // or "'<title>' gave no picture." naming the upstream step.
    PictureMap InputsOf(const WorkNode& step) const;
    std::string StampOf(const WorkNode& step) const;
    bool IsFresh(const WorkNode& step) const;
    // An optional outside-tool step that no program can run.
    bool CannotRun(const WorkNode& step) const;
    // The stretch the step's output thumbnails are drawn against, or none.
    static std::optional<Stretch::Curve> ReferenceCurve(const WorkNode& step, const PictureMap& inputs);
    // The user's fine-tuning of a step's result outside the runner (a retuned mosaic): rewrites the
    // main picture's cache file and re-stamps the step, so everything below it becomes stale.
    void UpdateOutputInPlace(std::string_view id, PlaneList planes, std::optional<WorkOptions> options = std::nullopt,
                             std::optional<std::string> note = std::nullopt);
    // Drops every output and deletes their cache files; settings, notes and errors stay.
    void Clear();

    // Brings the target step up to date: walks it and everything upstream in order, skips what is
    // fresh, runs the rest, and stops before or after steps for their reviews. Throws
    // WorkflowException for a step failure, CancelledError when cancelled or stopped ("Stopped
    // before <title>."), InvalidOperationError when a step's inputs are missing or another run of
    // this workflow is going on.
    void Run(std::string_view targetId, const Progress& progress = {}, std::stop_token cancellation = {},
             const PauseCallback& pause = {}, bool reviewTarget = false);
    // Runs or skips exactly one step, whatever its freshness.
    void RunNode(WorkNode& step, const Progress& progress = {}, std::stop_token cancellation = {});

private:
    std::string StampWith(const WorkNode& step, const WorkOptions& options) const;
    void RunNodeWith(WorkNode& step, const WorkOptions& options, const Progress& progress,
                     std::stop_token cancellation);
    bool IsMissingInput(const WorkNode& step, const PictureMap& inputs) const;
    bool IsHeldByAnyStep(const WorkPicture* picture) const;
    // Deletes the cache files (in this workflow's folder) of pictures that no step holds any more.
    void ReleaseUnheld(const PictureMap& pictures);

    // Set while a run goes on. A copy of a workflow starts idle.
    struct RunFlag {
        RunFlag() = default;
        RunFlag(const RunFlag&) {}
        RunFlag& operator=(const RunFlag&) { return *this; }
        std::atomic<bool> Value{false};
    };
    RunFlag running_;
};

}  // namespace halvora::engine::workflow
