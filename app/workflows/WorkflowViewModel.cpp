// The spine of the workflow view model: recipes and steps, runs, progress, pauses, the result
// rules and disposal.
#include "app/workflows/WorkflowViewModel.h"

#include "app/workflows/WorkflowStates.h"

#include <QMetaProperty>
#include <QTimer>

#include <filesystem>
#include <system_error>

#include "core/Error.h"
#include "engine/edit/colour/SpccCalibration.h"
#include "engine/edit/tools/ToolRouting.h"
#include "shell/Async.h"
#include "shell/UiGuard.h"

namespace halvora::app {

using namespace engine;
using namespace engine::workflow;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

template <typename T>
QFuture<T> Done(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

QFuture<void> Done() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

WorkNode* FindStep(Workflow& workflow, const std::string& id) {
    for (auto& node : workflow.Nodes)
        if (node.Id == id) return &node;
    return nullptr;
}

}  // namespace

WorkflowViewModel::WorkflowViewModel(WorkflowSetup setup, QObject* parent)
    : ObservableObject(parent), setup_(std::move(setup)) {
    title_ = Q(setup_.Target);
    for (const auto& workflow : setup_.Workflows) items_.append(new WorkflowItem(workflow, this));
    for (int mode = 0; mode < 3; ++mode)
        modes_ << Q(edit::SpccCalibration::ModeName(edit::ColorCalibrationMode(mode)));
    for (int sensor = 0; sensor < kSensorCount; ++sensor)
        sensors_ << Q(edit::SpccCalibration::SensorName(edit::SpccSensorProfile(sensor)));
    for (int filter = 0; filter < kFilterCount; ++filter)
        filters_ << Q(edit::SpccCalibration::FilterName(edit::SpccFilterProfile(filter)));
    for (int white = 0; white < kWhiteCount; ++white)
        whites_ << Q(edit::SpccCalibration::WhiteReferenceName(edit::SpccWhiteReference(white)));
    delay_ = [this](int milliseconds, std::function<void()> fn) {
        QTimer::singleShot(milliseconds, this, [fn = std::move(fn)] { UiGuard::Run(fn); });
    };
    routedElsewhere_ = [](const std::string& key) { return edit::ToolRouting::Route(key) != nullptr; };
    toolName_ = [](const std::string& key) { return edit::ToolRouting::NameOf(key); };
    denoise_ = new DenoiseSettings(this);
    connect(denoise_, &DenoiseSettings::Changed, this, [this] { UiGuard::Run([this] { OnDenoiseChanged(); }); });
    NoteInitialOptions();
    derivedSeen_.resize(size_t(metaObject()->propertyCount()));
    if (!items_.isEmpty()) Select(items_.front());
    NotifyDerived();
}

WorkflowViewModel::~WorkflowViewModel() {
    // A window that forgot to dispose still ends its run and keeps the worker off this object.
    if (run_) run_->Abandon(nullptr);
}

// ---- Observable plumbing ------------------------------------------------------------------

void WorkflowViewModel::NotifyDerived() {
    if (derivedSeen_.empty()) return;
    static const std::vector<int> derived = [] {
        std::vector<int> indices;
        const QMetaObject& meta = WorkflowViewModel::staticMetaObject;
#define ORVELLA_WORKFLOW_DERIVED_INDEX(type, name) indices.push_back(meta.indexOfProperty(#name));
        ORVELLA_WORKFLOW_DERIVED(ORVELLA_WORKFLOW_DERIVED_INDEX)
#undef ORVELLA_WORKFLOW_DERIVED_INDEX
        return indices;
    }();
    NotifyMoved(derived, derivedSeen_);
}

// ---- Recipes and steps --------------------------------------------------------------------

std::shared_ptr<Workflow> WorkflowViewModel::SelectedWorkflow() const {
    return selected_ ? selected_->Workflow() : nullptr;
}

WorkNode* WorkflowViewModel::Node() const {
    const auto workflow = SelectedWorkflow();
    if (!workflow || selectedNodeId_.isEmpty()) return nullptr;
    return FindStep(*workflow, selectedNodeId_.toStdString());
}

void WorkflowViewModel::SetSelectedNodeId(const QString& id) {
    if (id == selectedNodeId_ && id.isNull() == selectedNodeId_.isNull()) return;
    emit PropertyChanging(PropertyNameObject("SelectedNodeId"));
    selectedNodeId_ = id;
    LoadNodePanel();
    emit SelectedNodeIdChanged();
    emit PropertyChanged(PropertyNameObject("SelectedNodeId"));
    NotifyDerived();
}

void WorkflowViewModel::Select(WorkflowItem* item) {
    if (Busy_ || !item) return;
    if (!item->SameAs(selected_)) {
        emit PropertyChanging(PropertyNameObject("SelectedItem"));
        selected_ = item;
        emit SelectedItemChanged();
        emit PropertyChanged(PropertyNameObject("SelectedItem"));
    }
    const auto& nodes = item->Workflow()->Nodes;
    QString first;
    for (const auto& node : nodes)
        if (node.Kind != NodeKind::Input) {
            first = Q(node.Id);
            break;
        }
    if (first.isNull() && !nodes.empty()) first = Q(nodes.front().Id);
    SetSelectedNodeId(first);
    Changed();
    SetStatus(QString(), false);
}

void WorkflowViewModel::SetStatus(const QString& text, bool isError) {
    SetStatus(text);
    SetStatusIsError(isError);
}

void WorkflowViewModel::Changed() {
    emit GraphChanged();
    LoadNodePanel();
    NotifyDerived();
}

// ---- Runs ---------------------------------------------------------------------------------

QFuture<void> WorkflowViewModel::RunAllAsync() {
    const auto workflow = SelectedWorkflow();
    if (!workflow) return Done();
    return RunAsync(workflow->ResultId, false);
}

QFuture<void> WorkflowViewModel::RunSelectedAsync() {
    if (selectedNodeId_.isEmpty()) return Done();
    const WorkNode* step = Node();
    return RunAsync(selectedNodeId_.toStdString(), step ? step->Pause : false);
}

QFuture<void> WorkflowViewModel::RunAsync(const std::string& targetId, bool pauseAtTarget) {
    if (Busy_ || disposed_) return Done();
    const auto workflow = SelectedWorkflow();
    if (!workflow) return Done();
    SetBusy(true);
    SetProgress(0);
    SetProgressKnown(false);
    SetStatus(QStringLiteral("Starting…"), false);
    runPromise_ = std::make_shared<QPromise<void>>();
    runPromise_->start();
    const QFuture<void> future = runPromise_->future();
    WorkflowRun::Handlers handlers;
    handlers.Event = [this, workflow](const NodeEvent& event) { HandleRunEvent(workflow, event); };
    handlers.Pause = [this, workflow](WorkNode& step, std::function<void(bool)> answer) {
        BeginPause(workflow, step, std::move(answer));
    };
    handlers.Ended = [this, workflow, targetId](std::exception_ptr error) { OnRunEnded(workflow, targetId, error); };
    run_ = WorkflowRun::Start(this, workflow, targetId, pauseAtTarget, std::move(handlers));
    return future;
}

void WorkflowViewModel::HandleRunEvent(const std::shared_ptr<Workflow>& workflow, const NodeEvent& event) {
    const WorkNode* step = FindStep(*workflow, event.NodeId);
    const QString title = step ? Q(step->Title) : Q(event.NodeId);
    if (event.State == NodeState::Running) {
        SetRunningStep(title);
        if (event.Fraction > 0) {
            SetProgressKnown(true);
            SetProgress(event.Fraction);
        } else if (event.Text.empty()) {
            SetProgressKnown(false);
            SetProgress(0);
        }
        SetStatus(event.Text.empty() ? title + QStringLiteral("…") : title + QStringLiteral(": ") + Q(event.Text),
                  false);
        // Intermediate reports move the bar and the status only.
        if (event.Fraction > 0 && event.Fraction < 1) return;
    }
    Changed();
}

void WorkflowViewModel::OnRunEnded(const std::shared_ptr<Workflow>& workflow, const std::string& targetId,
                                   std::exception_ptr error) {
    if (!error) {
        if (targetId == workflow->ResultId) {
            SetStatus(QStringLiteral("Done. Open the result in the editor."), false);
        } else {
            const WorkNode* target = FindStep(*workflow, targetId);
            SetStatus(QStringLiteral("Done up to ") + (target ? Q(target->Title) : Q(targetId)) + QStringLiteral("."), false);
        }
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            SetStatus(QStringLiteral("Cancelled."), false);
        } catch (const WorkflowException& failure) {
            SetStatus(QString::fromUtf8(failure.what()), true);
        } catch (const std::exception& failure) {
            SetStatus(QStringLiteral("Workflow failed: ") + QString::fromUtf8(failure.what()), true);
        } catch (...) {
            SetStatus(QStringLiteral("Workflow failed: the step failed for an unknown reason."), true);
        }
    }
    SetBusy(false);
    SetRunningStep(QString());
    run_.reset();
    Changed();
    if (const auto promise = std::exchange(runPromise_, nullptr)) promise->finish();
}

void WorkflowViewModel::WaitForRunEnd() const {
    if (const auto run = run_) run->WaitEnded();
}

// ---- Pauses -------------------------------------------------------------------------------

void WorkflowViewModel::BeginPause(const std::shared_ptr<Workflow>& workflow, WorkNode& step,
                                   std::function<void(bool)> deliver) {
    SetSelectedNodeId(Q(step.Id));
    gate_ = std::make_shared<PauseGate>();
    gate_->Deliver = std::move(deliver);
    gate_->StepId = step.Id;
    reviewLink_.reset();
    reviewStop_ = std::make_unique<std::stop_source>();
    if (run_) {
        std::stop_source* source = reviewStop_.get();
        reviewLink_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            run_->Token(), std::function<void()>([source] { source->request_stop(); }));
    }
    SetPaused(true);
    const QString title = Q(step.Title);
    if (step.CanPauseAfter && step.Options.Is<stacking::MosaicOptions>()) {
        gate_->FineTune = true;
        SetReviewBusy(false);
        SetReviewBefore({});
        SetReviewAfter({});
        SetShowBefore(false);
        SetReviewNote(QString());
        SetStatus(QStringLiteral("Paused after ") + title +
                      QStringLiteral(": fine-tune panels in the Mosaic Stitcher window, then press 'Apply to "
                                     "Workflow & Close' (or Continue)."),
                  false);
        Changed();
        if (auto model = CreateMosaicFineTuneModel(true)) {
            pendingFineTune_ = model;
            emit MosaicFineTuneRequested(model);
        }
        return;
    }
    SetReviewBusy(true);
    SetReviewBefore({});
    SetReviewAfter({});
    SetShowBefore(false);
    SetReviewNote(QString());
    SetStatus(QStringLiteral("Paused before ") + title +
                  QStringLiteral(": set it as you like against the preview, then press Continue."),
              false);
    Changed();
    PrepareReview(workflow, step, reviewStop_->get_token());
}

void WorkflowViewModel::AnswerGate(bool answer) {
    const auto gate = gate_;
    if (!gate || gate->Answer) return;  // one answer per pause: the first wins
    gate->Answer = answer;
    EndPause(gate->FineTune);
    if (gate->Deliver) gate->Deliver(answer);
}

void WorkflowViewModel::EndPause(bool wasFineTune) {
    gate_.reset();
    if (reviewStop_) reviewStop_->request_stop();
    reviewLink_.reset();
    if (wasFineTune) {
        pendingFineTune_.reset();
        SetPaused(false);
        Changed();
        return;
    }
    session_.reset();
    ReviewClosed();
    SetPaused(false);
    SetReviewBusy(false);
    SetReviewBefore({});
    SetReviewAfter({});
    Changed();
}

void WorkflowViewModel::Cancel() {
    if (run_) run_->Cancel();
    AnswerGate(false);
}

void WorkflowViewModel::StopHere() { AnswerGate(false); }

QFuture<void> WorkflowViewModel::ContinueAsync() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> future = promise->future();
    auto finish = [this, promise] {
        AnswerGate(true);
        promise->finish();
    };
    if (auto model = std::exchange(pendingFineTune_, nullptr)) {
        // The fine-tuned mosaic goes into the step first; its hand-back is queued before this.
        WhenEnded(this, model->ApplyToWorkflowAsync(), [finish](std::exception_ptr) { UiGuard::Run(finish); });
    } else {
        finish();
    }
    return future;
}

void WorkflowViewModel::SkipStep() {
    WorkNode* step = Node();
    if (!Paused_ || !step || !step->Optional) return;
    SetNodeEnabledWithDependents(*step, false);
    loading_ = true;
    SetNodeEnabled(false);
    loading_ = false;
    Changed();
    SetStatus(QStringLiteral("Skipped ") + Q(step->Title) +
                  QStringLiteral(". Switch it on again with its checkbox to use it."),
              false);
    ContinueAsync();
}

// ---- Result rules -------------------------------------------------------------------------

bool WorkflowViewModel::ResultReady() const {
    const auto workflow = SelectedWorkflow();
    if (!workflow) return false;
    const WorkNode* result = FindStep(*workflow, workflow->ResultId);
    return result && workflow->IsFresh(*result);
}

const void* WorkflowViewModel::ResultStamp() const {
    if (!ResultReady()) return nullptr;
    const auto workflow = SelectedWorkflow();
    const WorkNode* result = FindStep(*workflow, workflow->ResultId);
    // The outputs' first picture stands for the collection: a new run makes new pictures.
    if (!result->Outputs || result->Outputs->Empty()) return result;
    return result->Outputs->begin()->second.get();
}

bool WorkflowViewModel::CanOpenEditor() const {
    if (Busy_ || OpeningEditor_ || !selected_) return false;
    if (ResultReady()) return true;
    const auto workflow = SelectedWorkflow();
    for (const auto& node : workflow->Nodes) {
        if (node.Id == workflow->ResultId) continue;
        if (node.Optional && !node.Enabled) continue;
        if (!workflow->IsFresh(node)) return false;
    }
    return true;
}

bool WorkflowViewModel::CanFineTuneMosaicStep() const {
    if (Busy_ && !Paused_) return false;
    const WorkNode* step = Node();
    if (!step || !step->Options.Is<stacking::MosaicOptions>() || !step->Outputs) return false;
    const PictureRef* main = step->Outputs->Find("main");
    return main && *main && (*main)->Mosaic && !(*main)->Mosaic->WarpedPanels.empty();
}

bool WorkflowViewModel::Idle() const { return !Busy_; }
bool WorkflowViewModel::CanCancel() const { return Busy_ && !Paused_; }
bool WorkflowViewModel::CanRunSelected() const { return Node() && !Busy_; }
bool WorkflowViewModel::CanSkipStep() const { return Paused_ && NodeOptional_; }
bool WorkflowViewModel::ShowReviewPane() const {
    const WorkNode* step = Node();
    return Paused_ && step && step->Review;
}
bool WorkflowViewModel::HasNodeNote() const { return !NodeNote_.isEmpty(); }

QVariantList WorkflowViewModel::StepRows() const {
    QVariantList rows;
    const auto workflow = SelectedWorkflow();
    if (!workflow) return rows;
    for (const auto& node : workflow->Nodes) {
        const WorkflowStates::StateLook state = WorkflowStates::StateOf(*workflow, node);
        rows.append(QVariantMap{{QStringLiteral("Id"), Q(node.Id)},
                                {QStringLiteral("Title"), Q(node.Title)},
                                {QStringLiteral("State"), state.Text},
                                {QStringLiteral("StateColour"), state.Colour},
                                {QStringLiteral("Optional"), node.Optional},
                                {QStringLiteral("Enabled"), node.Enabled},
                                {QStringLiteral("Selected"), Q(node.Id) == selectedNodeId_},
                                {QStringLiteral("Running"), node.State.Load() == NodeState::Running}});
    }
    return rows;
}

void WorkflowViewModel::saveSettings(const QUrl& file) {
    SaveSettingsAsync(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

void WorkflowViewModel::loadSettings(const QUrl& file) {
    LoadSettingsAsync(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

// ---- Disposal -----------------------------------------------------------------------------

void WorkflowViewModel::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    pendingFineTune_.reset();
    lastFineTune_.reset();
    if (reviewStop_) reviewStop_->request_stop();
    std::vector<std::shared_ptr<Workflow>> workflows;
    for (const WorkflowItem* item : items_) workflows.push_back(item->Workflow());
    // Clearing deletes the cache files and the folder goes last; with a run still going both wait
    // until the runner has returned, so no worker writes into a folder that has gone.
    auto cleanUp = [workflows, folder = setup_.TemporaryDirectory] {
        for (const auto& workflow : workflows) workflow->Clear();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    };
    if (const auto gate = std::exchange(gate_, nullptr)) gate->Answer = false;
    if (run_) {
        run_->Abandon(std::move(cleanUp));
    } else {
        cleanUp();
    }
    if (const auto promise = std::exchange(runPromise_, nullptr)) promise->finish();
}

}  // namespace halvora::app
