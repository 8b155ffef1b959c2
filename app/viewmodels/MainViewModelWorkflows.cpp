// The main view model's side of the workflows offered for a target: whether they are offered, the
// target's sources, the stacks of it that are stored already and those still to make, and the
// stacks workflows stand on.
#include <filesystem>
#include <system_error>
#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>
#include "core/Text.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "viewmodels/MainViewModel.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackDialogViewModel.h"
#include "base/AppSettings.h"
#include "viewmodels/WorkflowStackRows.h"
#include "core/Error.h"
#include "stores/ScanCache.h"
#include "core/InvalidOperationError.h"
#include "shell/TemporaryFolder.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/StackedFile.h"
#include "engine/stacking/FrameStacker.h"
#include "shell/UiContinuation.h"
#include "app/stacking/ColourPlans.h"
#include "app/stacking/StackJob.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

namespace {

std::vector<std::string> Names(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& n : list) out.push_back(n.toStdString());
    return out;
}

}  // namespace

FilterTypeRules MainViewModel::WorkflowRules() { return FilterTypeRules{FilterTypes(), joinedTargetNames_}; }

std::optional<WorkflowSources> MainViewModel::WorkflowSourcesOf(const QString& target, const QStringList& panelTargets) {
    const auto selected = selectedRow_ ? selectedRow_->Session() : nullptr;
    return GatherWorkflowSources(sessionGroups_, target.toStdString(), Names(panelTargets),
                                 selected ? selected->Target.toStdString() : std::string(), WorkflowRules());
}

QStringList MainViewModel::ExistingWorkflowStacks(const QString& target, const QStringList& panelTargets) {
    StackStore* store = Stacks();
    const auto sources = WorkflowSourcesOf(target, panelTargets);
    if (!store || !sources) return {};
    return ExistingWorkflowStackLines(*sources, *store, WorkflowRules());
}

bool MainViewModel::HasWorkflows() {
    if (HasColourOptions()) return true;
    if (IsRunning() || StackDialog()->IsStacking()) return false;
    const auto selected = selectedRow_ ? selectedRow_->Session() : nullptr;
    if (!selected) return false;
    const std::string target(engine::core::Trim(selected->Target.toStdString()));
    if (target.empty()) return false;
    SessionList mine;
    for (const auto& s : sessionGroups_)
        if (engine::core::EqualsIgnoreCase(engine::core::Trim(s->Target.toStdString()), target)) mine.push_back(s);
    if (app::HasCameraFrames(mine, WorkflowRules())) return true;
    const auto sources = WorkflowSourcesOf(QString::fromStdString(target), {});
    if (!sources || !sources->IsMosaic()) return false;
    return !engine::stacking::ColourCombine::Available(sources->MosaicLetters).empty();
}

void MainViewModel::SetJoinedTargetNames(std::vector<std::string> names) { joinedTargetNames_ = std::move(names); }

// What the frame viewer's tool strip shows of the workflow offer.
void MainViewModel::ConnectWorkflowOffer() {
    // The offer is computed on each read; these are the changes that can turn it over.
    const auto announce = [this] { Raise(Note<Self>{"HasWorkflows", &Self::HasWorkflowsChanged}); };
    connect(this, &MainViewModel::SelectedRowChanged, this, announce);
    connect(this, &MainViewModel::SessionsChanged, this, announce);
    connect(this, &MainViewModel::IsRunningChanged, this, announce);
    connect(StackDialog(), &StackDialogViewModel::IsStackingChanged, this, announce);
    connect(StackDialog(), &StackDialogViewModel::HasStackChanged, this, announce);
}

// The main view model's side of the workflow masters window: which stacks are still to make.
std::vector<WorkflowStackRow> MainViewModel::WorkflowStacksToMake(const QString& target, bool restack,
                                                                 const QStringList& panelTargets) {
    StackStore* store = Stacks();
    const auto sources = WorkflowSourcesOf(target, panelTargets);
    if (!store || !sources) return {};
    return WorkflowStackRowsOf(*sources, *store, restack, WorkflowRules(), [](const std::string& key) -> std::optional<int> {
        if (const int32_t* set = AppSettings::Current().WorkflowFrameSets.Find(key)) return *set;
        return std::nullopt;
    });
}

// The stacks workflows stand on: a session group's stored stack of its remembered frame set,
// stacked first when it is missing, outdated or to be made again. It shares the one stack slot of
// the main window, so Escape and the stack dialog's Cancel stop it as they stop any stack.
namespace fs = std::filesystem;
using namespace engine::stacking;

Async MainViewModel::EnsureFilterStackAsync(std::shared_ptr<SessionGroup> group, char role,
                                            std::function<void(const QString&)> progress, std::stop_token caller,
                                            std::shared_ptr<std::set<char>> restack,
                                            std::optional<ChosenMasters> masters, int cap,
                                            std::shared_ptr<std::optional<StackEntry>> result) {
    StackStore* store = Stacks();
    if (!store) throw engine::InvalidOperationError(ScanCache::UnavailableText());
    const int set = WorkflowSetOf(*group);
    if (!(restack && restack->count(role))) {
        const int frames = int(FramesByVerdict(*group, set).Frames.size());
        const std::string key = CappedStackKey(StackKey(*group), set, frames, cap);
        std::error_code ec;
        if (auto entry = store->Find(key); entry && fs::exists(entry->Path, ec) && HoldsFramesOf(*entry, frames, cap)) {
            if (result) *result = std::move(entry);
            co_return;
        }
    }
    StackDialogViewModel& d = *StackDialog();
    StackingSession& s = *stacking_;
    // One stack at a time, never beside a scan or a verdict pass.
    if (IsRunning() || d.IsStacking() || IsRejudging())
        throw engine::InvalidOperationError("The main window is busy: try again when it has finished.");

    // The workflow's own stop reaches the shared stack cancellation, which CancelStack and Escape use.
    StopRelay relay;
    const std::stop_token token = BeginStackRun(caller, relay);

    std::exception_ptr failure;
    std::optional<StackEntry> made;
    try {
        ColourStackPlan plan = PlanColourStack(role, group, *store, set, cap, stackingModel_->Library(),
                                               s.AvailableMemory ? s.AvailableMemory() : 0, stackingModel_->NightMasters());
        if (masters) ApplyChosenMasters(plan, *masters);
        const QString filter = QString::fromStdString(group->Filter);
        if (progress)
            progress(QStringLiteral("Stacking ") + filter + QStringLiteral(" (") + QString::number(plan.Frames.size()) +
                     QStringLiteral(" frames)…"));
        const bool reject = d.StackRejectOutliers(), useGpu = s.UseGpu, fullResolution = d.StackFullResolution();
        const int nights = group->IsAllNights ? group->NightCount : 1;
        QPointer<MainViewModel> self(this);
        // Progress is handed to the UI thread, which owns the dialog's bar and the caller's receiver.
        const auto report = [self, progress, reject, filter](const StackProgress& p) {
            const bool second = p.Phase.rfind("Rejecting", 0) == 0;
            const double fraction = std::clamp(
                (reject ? 0.5 : 1.0) * double(p.Done) / double(p.Total > 0 ? p.Total : 1) + (second ? 0.5 : 0.0), 0.0, 1.0);
            const QString text = QStringLiteral("Stacking ") + filter + QStringLiteral(": ") +
                                 (second ? QStringLiteral("second pass") : QStringLiteral("aligning")) +
                                 QLatin1Char(' ') + QString::number(p.Done) + QStringLiteral(" / ") +
                                 QString::number(p.Total);
            QMetaObject::invokeMethod(UiThreadObject(), GuardedByOwner(self, [self, fraction, text, progress] {
                                          self->StackDialog()->SetStackProgress(fraction);
                                          if (progress) progress(text);
                                      }),
                                      Qt::QueuedConnection);
        };
        auto work = [plan, reject, useGpu, fullResolution, set, nights, report, token]() -> StackEntry {
            ColourStackInputs in = ColourStackInputsOf(plan, reject, useGpu, fullResolution);
            const StackResult stacked = FrameStacker::Stack(in.Paths, in.Masters ? &*in.Masters : nullptr, &in.Options, report, token);
            if (token.stop_requested()) throw engine::CancelledError();
            fs::create_directories(fs::path(plan.Destination).parent_path());
            // The engine's card writer, as for every stack; the file goes through "<destination>.part".
            StackedFile::Write(plan.Destination, stacked, StackFileDetails(stacked, in.Frames[size_t(plan.Reference)], in.Frames));
            const int used = stacked.UsedFrames();
            const bool matchedKey = plan.Key.ends_with(StackSets::Of(StackSets::kMatched).KeySuffix);
            return StackEntry{plan.Key, plan.Destination, false, used,
                              WorkflowStackCaption(used, matchedKey, set, nights), DateTime::LocalNow()};
        };
        const std::string destination = plan.Destination;
        QFuture<StackEntry> running = QtConcurrent::run(std::move(work));
        try {
            made = co_await Await(this, running);
        } catch (...) {
            failure = WorkerFailure(std::current_exception());
            // Nothing half-written is left beside the destination.
            std::error_code ec;
            fs::remove(destination + ".part", ec);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (made) {
        store->Put(*made);
        if (restack) restack->erase(role);
        stackingModel_->ForgetStackPictures(*group);
        railModel_->RefreshRailStacks();
        stackingModel_->RefreshStackTabs();
    }
    // The end steps that always run.
    d.SetIsStacking(false);
    d.SetStackProgress(0);
    s.Running->store(false);
    MemoryTrim::Soon(NoScanOrStackRunning(), 1500);
    relay.reset();
    d.EndCancellable();
    if (failure) std::rethrow_exception(failure);
    if (result) *result = std::move(made);
}

std::function<bool()> MainViewModel::NoScanOrStackRunning() const {
    return [scanning = scanRunning_, stacking = stacking_->Running] { return !scanning->load() && !stacking->load(); };
}

std::stop_token MainViewModel::BeginStackRun(std::stop_token caller, StopRelay& relay) {
    StackDialogViewModel& d = *StackDialog();
    const std::stop_token token = d.StartCancellable();
    d.SetStackProgress(0);
    stacking_->Running->store(true);
    auto source = std::make_shared<std::stop_source>(d.CancelSource());
    relay.emplace(caller, std::function<void()>([source] { source->request_stop(); }));
    d.SetIsStacking(true);
    return token;
}

}  // namespace halvora::app
