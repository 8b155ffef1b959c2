// Stacking a session's good frames and then all of them in one go, to compare the two.
#include "base/AppSettings.h"
#include "screening/ScreeningSource.h"
#include "stores/StackStore.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingWindow.h"

namespace halvora::app {

Async StackingViewModel::StackGoodAndAllAsync(std::shared_ptr<SessionGroup> session) {
    StackDialogViewModel& d = *StackDialog();
    if (d.IsStacking() || screening_.IsBusy() || !Stacks() || !session) co_return;
    if (!window_->SelectSessionToStack(session, false)) co_return;
    const auto [good, rejected] = VerdictCounts(*session);
    if (good < 2 || rejected < 1) {
        window_->SetStatus(QStringLiteral("Comparing the good frames with all of them needs at least two good frames and one "
                                           "rejected frame."),
                            true);
        co_return;
    }
    window_->ShowSingleView();
    // The build-up stays off for these runs without touching the saved choice.
    const auto restore = [this] {
        Session().BuildUpGuard = true;
        SetStackBuildUp(AppSettings::Current().ShowBuildUp);
        Session().BuildUpGuard = false;
    };
    for (const int set : {StackSets::kGood, StackSets::kAll}) {
        if (Stacks()->Find(StackKeyOf(*session, set))) continue;
        OpenStackDialog(set, session);
        Session().BuildUpGuard = true;
        SetStackBuildUp(false);
        Session().BuildUpGuard = false;
        co_await Await(this, RunStackAsync().Future);
        restore();
        if (!Stacks() || !Stacks()->Find(StackKeyOf(*session, set))) co_return;
    }
    restore();
    // Both stacks are there: put them side by side.
    const QFuture<void> comparing = OpenStackComparisonAsync().Future;
    co_await Await(this, comparing);
}

}  // namespace halvora::app
