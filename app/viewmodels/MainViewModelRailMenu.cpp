// The rail on the main view model: the rail view model it makes and the window that view model
// sees. Then what the rail's context menu asks of the view model: the frame to show for a session
// to stack, opening the stack dialog for one session or for joined nights, and whether joined
// nights were stacked before.
#include "stores/StackStore.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailWindow.h"
#include "viewmodels/SummaryViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

// The main window as the rail sees it: the verdict filter, the view on screen and the stack store.
class MainViewModel::MainRailWindow final : public RailWindow {
public:
    explicit MainRailWindow(MainViewModel& vm) : vm_(vm) {}

    std::optional<std::string> VerdictShown() const override { return vm_.CurrentVerdict(); }
    bool ViewHasRail() const override { return vm_.viewMode_ != 4 && !vm_.IsLibraryView() && !vm_.viewerMode_; }
    StackStore* Stacks() override { return vm_.Stacks(); }
    void RailSelectionChanged() override { vm_.OnRailSelectionChanged(); }

private:
    MainViewModel& vm_;
};

RailViewModel* MainViewModel::MakeRailModel() {
    return new RailViewModel(*this, std::make_unique<MainRailWindow>(*this), this);
}

void MainViewModel::OnRailSelectionChanged() {
    // A node chosen in the rail ends a focus opened from the summary.
    if (railModel_->SelectedSession()) summaryModel_->DropFocus();
    ApplyFilter();
}

bool MainViewModel::SelectSessionToStack(const std::shared_ptr<SessionGroup>& session) {
    if (!session) return false;
    std::shared_ptr<FrameRow> first, measured;
    for (const auto& row : session->Frames) {
        if (!row || !row->IsLight() || row->HasError()) continue;
        if (!first) first = row;
        if (!measured && row->Result().Measured) measured = row;
    }
    if (!first) {
        SetStatus(session->Label() + QStringLiteral(" has no light frames to stack."), true);
        return false;
    }
    SetSelectedRow(measured ? measured : first);
    return true;
}

void MainViewModel::OpenStackForSession(RailNode* node, std::shared_ptr<SessionGroup> session, std::optional<int> set) {
    if (StackDialog()->IsStacking() || !session) return;
    // The line first: selecting it narrows the list, and the row is picked from the narrowed one.
    if (node) railModel_->SetSelectedSession(node);
    if (!SelectSessionToStack(session)) return;
    const bool measured = selectedRow_ && selectedRow_->Result().Measured;
    stackingModel_->OpenStackDialog(set ? *set : (measured ? StackSets::kGood : StackSets::kMatched), nullptr);
}

void MainViewModel::OpenStackForNights(RailNode* node, std::shared_ptr<SessionGroup> nights, int set) {
    if (StackDialog()->IsStacking() || !nights) return;
    if (node) railModel_->SetSelectedSession(node);
    if (!SelectSessionToStack(nights)) return;
    stackingModel_->OpenStackDialog(set, std::move(nights));
}

bool MainViewModel::HasNightsStack(const SessionGroup& nights) {
    StackStore* store = Stacks();
    return store && store->Find(StackKeyOf(nights, StackSets::kGood)).has_value();
}

Async MainViewModel::ShowNightsStackAsync(RailNode* node, std::shared_ptr<SessionGroup> group) {
    StackDialogViewModel& d = *StackDialog();
    StackStore* store = Stacks();
    if (d.IsStacking() || !store || !group) co_return;
    const std::optional<StackEntry> entry = store->Find(StackKeyOf(*group, StackSets::kGood));
    if (!entry) co_return;
    if (node) railModel_->SetSelectedSession(node);
    if (!SelectSessionToStack(group)) co_return;
    const QFuture<void> showing = stackingModel_->ShowEntryAsync(*entry, group).Future;
    co_await Await(this, showing);
}

}  // namespace halvora::app
