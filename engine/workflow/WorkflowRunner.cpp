// The runner: brings one step of a workflow up to date, step by step, on the caller's thread.
#include <chrono>
#include <filesystem>
#include <new>

#include "core/InvalidOperationError.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow {

namespace {

// Refuses a second run of one workflow while one is going on.
class RunGuard {
public:
    explicit RunGuard(std::atomic<bool>& running) : running_(running) {
        if (running_.exchange(true)) throw InvalidOperationError("This workflow is already running.");
    }
    ~RunGuard() { running_.store(false); }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    std::atomic<bool>& running_;
};

// The ordinary failures of a step, which end it Failed and the run with a WorkflowException.
// Anything else ends the step Failed too but passes on unchanged.
bool IsStepFailure(const std::exception& error) {
    if (dynamic_cast<const InvalidOperationError*>(&error) || dynamic_cast<const IoError*>(&error) ||
        dynamic_cast<const InvalidDataError*>(&error) || dynamic_cast<const ArgumentError*>(&error) ||
        dynamic_cast<const std::filesystem::filesystem_error*>(&error) || dynamic_cast<const std::bad_alloc*>(&error))
        return true;
    // The outside-program runners' own failures.
    if (const auto* engineError = dynamic_cast<const Error*>(&error)) {
        const std::string_view kind = engineError->KindName();
        return kind == "GraXpertException" || kind == "RcAstroException";
    }
    return false;
}

}  // namespace

bool Workflow::IsMissingInput(const WorkNode& step, const PictureMap& inputs) const {
    if (!step.Optional) return false;
    return (step.Inputs.Contains("in") && !inputs.Contains("in")) ||
           (step.Inputs.Contains("stars") && !inputs.Contains("stars"));
}

void Workflow::Run(std::string_view targetId, const Progress& progress, std::stop_token cancellation,
                   const PauseCallback& pause, bool reviewTarget) {
    RunGuard guard(running_.Value);
    for (WorkNode* stepPointer : Upstream(targetId)) {
        WorkNode& step = *stepPointer;
        if (cancellation.stop_requested()) throw CancelledError();
        const std::string stamp = StampOf(step);
        const bool isTarget = step.Id == targetId;
        const bool forced = reviewTarget && isTarget && step.Review;
        const NodeState state = step.State;
        // The steps above were brought up to date earlier in this walk, and a change there shows in
        // this stamp: no need to look upstream as IsFresh does.
        if ((state == NodeState::Done || state == NodeState::Skipped) && step.Stamp == stamp && step.Outputs &&
            !forced)
            continue;
        const PictureMap inputs = InputsOf(step);
        const bool missing = IsMissingInput(step, inputs);
        if (pause && ((step.Pause && !isTarget) || forced)) {
            const bool willRun = !(step.Optional && !step.Enabled) && !CannotRun(step) && !missing;
            if (willRun && !pause(step)) throw CancelledError("Stopped before " + step.Title + ".");
        }
        step.Stamp.reset();
        // The stamp names the options the step ran with: options the window puts on the step while
        // it runs leave it out of date, so the next run redoes it.
        const WorkOptions used = step.Options;
        RunNodeWith(step, used, progress, cancellation);
        step.Stamp = StampWith(step, used);
        if (pause && step.PauseAfter && !isTarget && step.State == NodeState::Done && !pause(step))
            throw CancelledError("Stopped after " + step.Title + ".");
    }
}

void Workflow::RunNode(WorkNode& step, const Progress& progress, std::stop_token cancellation) {
    const WorkOptions options = step.Options;
    RunNodeWith(step, options, progress, cancellation);
}

void Workflow::RunNodeWith(WorkNode& step, const WorkOptions& options, const Progress& progress,
                           std::stop_token cancellation) {
    const auto report = [&step, &progress](const std::string& text, double fraction) {
        if (progress) progress(NodeEvent{step.Id, step.State.Load(), fraction, text});
    };
    step.State = NodeState::Running;
    step.Error.reset();
    report({}, 0);
    const auto started = std::chrono::steady_clock::now();

    PictureMap outputs;
    NodeState newState = NodeState::Done;
    bool cannot = false;
    // Ends the step Failed: its new pictures and the old ones no step holds any more lose their files.
    const auto fail = [&](const std::string& message) {
        std::optional<PictureMap> old = std::move(step.Outputs);
        step.Outputs.reset();
        step.Error = message;
        step.State = NodeState::Failed;
        ReleaseUnheld(outputs);
        if (old) ReleaseUnheld(*old);
        report(message, 0);
    };
    try {
        const PictureMap inputs = InputsOf(step);
        cannot = CannotRun(step);
        const bool missing = IsMissingInput(step, inputs);
        if (cannot || (step.Optional && !step.Enabled) || missing) {
            const PictureRef* in = inputs.Find("in");
            if (in || !step.Inputs.Contains("in")) {
                if (inputs.Empty()) throw InvalidOperationError("There is no picture to pass on.");
                const std::string first = in ? std::string("in") : inputs.begin()->first;
                PictureRef picture = *inputs.Find(first);
                WorkPicture::KeyMap keys = picture->Keys;
                if (step.Tool == "sxt") keys[WorkPicture::WithStars] = 1;
                // A new key needs a picture of its own; it stays in memory, never spilled here.
                if (keys.size() > picture->Keys.size())
                    picture = WorkPicture::Of(picture->Name, *picture->GetPlanes(), picture->Width, picture->Height,
                                              picture->IsStars, &keys);
                outputs.Set("main", picture);
                for (const auto& [port, other] : inputs)
                    if (port != first) outputs.Set(port, other);
            }
            newState = NodeState::Skipped;
        } else {
            if (!step.Run) throw InvalidOperationError("The step has nothing to run.");
            NodeRun run;
            run.Inputs = inputs;
            run.Cancellation = cancellation;
            run.FractionProgress = [&report](double fraction) { report({}, fraction); };
            run.TextProgress = [&report](const std::string& text) { report(text, -1); };
            // A port the body left empty gives no picture.
            for (auto& [port, picture] : step.Run(run, options))
                if (picture) outputs.Set(port, std::move(picture));
            step.Note = run.Note;
            const std::optional<Stretch::Curve> curve =
                step.Kind == NodeKind::Input ? std::nullopt : ReferenceCurve(step, inputs);
            if (cancellation.stop_requested()) throw CancelledError();
            // A picture passed through from an input keeps its file and is not written again.
            for (auto& [port, picture] : outputs)
                if (!picture->CachePath) picture->Spill(Folder, curve, Services.Thumbnail);
            newState = NodeState::Done;
        }
    } catch (const CancelledError&) {
        ReleaseUnheld(outputs);
        step.State = NodeState::NotRun;
        report("Cancelled", 0);
        throw;
    } catch (const std::exception& error) {
        fail(error.what());
        if (IsStepFailure(error)) throw WorkflowException(step.Title + ": " + error.what(), step.Id);
        throw;
    } catch (...) {
        fail("The step failed for an unknown reason.");
        throw;
    }

    step.State = newState;
    if (newState == NodeState::Skipped)
        step.Note = cannot && step.Enabled
                        ? "skipped: " + (Services.Routing.Missing ? Services.Routing.Missing(*step.Tool) : std::string())
                        : std::string();
    std::optional<PictureMap> old = std::move(step.Outputs);
    step.Outputs = std::move(outputs);
    step.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report({}, 1);
    if (old) ReleaseUnheld(*old);
}

}  // namespace halvora::engine::workflow
