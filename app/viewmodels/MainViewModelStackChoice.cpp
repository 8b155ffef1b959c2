// Picking what to stack from a session: the frame to show for it, and stacking its good frames
// and then all of them in one go.
#include "base/AppSettings.h"
#include "stores/StackStore.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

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

Async MainViewModel::StackGoodAndAllAsync(std::shared_ptr<SessionGroup> session) {
    StackDialogViewModel& d = *StackDialog();
    if (d.IsStacking() || isRunning_ || isRejudging_ || !Stacks() || !session) co_return;
    if (!SelectSessionToStack(session)) co_return;
    const auto [good, rejected] = VerdictCounts(*session);
    if (good < 2 || rejected < 1) {
        SetStatus(QStringLiteral("Comparing the good frames with all of them needs at least two good frames and one "
                                 "rejected frame."),
                  true);
        co_return;
    }
    SetViewMode(0);
    // The build-up stays off for these runs without touching the saved choice.
    const auto restore = [this] {
        Stacking().BuildUpGuard = true;
        stackingModel_->SetStackBuildUp(AppSettings::Current().ShowBuildUp);
        Stacking().BuildUpGuard = false;
    };
    for (const int set : {StackSets::kGood, StackSets::kAll}) {
        if (Stacks()->Find(StackKeyOf(*session, set))) continue;
        stackingModel_->OpenStackDialog(set, session);
        Stacking().BuildUpGuard = true;
        stackingModel_->SetStackBuildUp(false);
        Stacking().BuildUpGuard = false;
        co_await Await(this, stackingModel_->RunStackAsync().Future);
        restore();
        if (!Stacks() || !Stacks()->Find(StackKeyOf(*session, set))) co_return;
    }
    restore();
    // Both stacks are there: put them side by side.
    const QFuture<void> comparing = stackingModel_->OpenStackComparisonAsync().Future;
    co_await Await(this, comparing);
}

}  // namespace halvora::app
