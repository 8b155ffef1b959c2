// The main view model's side of the workflows offered for a target: whether they are offered,
// the target's sources, the stacks of it that are stored already and those still to make.
#include "core/Text.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "viewmodels/MainViewModel.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackDialogViewModel.h"
#include "base/AppSettings.h"
#include "viewmodels/WorkflowStackRows.h"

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

}  // namespace halvora::app
