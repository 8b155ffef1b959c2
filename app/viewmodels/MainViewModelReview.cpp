// Taking frames out of the results once they have left their place on disk, and verdicts given by
// hand.
#include <algorithm>

#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

FrameMoves* MainViewModel::Moves() {
    if (!moves_) moves_ = new FrameMoves(this);
    return moves_;
}

void MainViewModel::TakeOutRows(const std::vector<std::shared_ptr<FrameRow>>& rows) {
    if (rows.empty()) return;
    RemoveRows(rows);
    ShowVerdictCounts();
    const int n = int(allRows_.size());
    if (n == 0) SetResultSummary(QString());
    else if (rows_.Count() == n) SetResultSummary(N0(n) + QStringLiteral(" frame") + Plural(n));
    else SetResultSummary(N0(rows_.Count()) + QStringLiteral(" of ") + N0(n) + QStringLiteral(" shown"));
    SetHasResults(n > 0);
    RebuildSessions();
    if (!selectedRow_) SetSelectedRow(rows_.Count() > 0 ? rows_.At(0) : nullptr);
}

bool MainViewModel::IsManual(const FrameRow& row) const {
    return !row.HasError() && row.IsLight() && manualVerdicts_.count(row.Result().Path) > 0;
}

void MainViewModel::SetManualVerdict(const std::shared_ptr<FrameRow>& row, const std::optional<std::string>& verdict) {
    if (!row) return;
    std::vector<std::shared_ptr<FrameRow>> targets;
    const bool inSelection = selectedRows_.size() > 1 &&
                             std::find(selectedRows_.begin(), selectedRows_.end(), row) != selectedRows_.end();
    for (const auto& t : inSelection ? selectedRows_ : std::vector<std::shared_ptr<FrameRow>>{row})
        if (t && !t->HasError() && t->IsLight()) targets.push_back(t);
    if (targets.empty()) return;
    std::vector<engine::FramePtr> changed;
    for (const auto& t : targets) {
        if (verdict) manualVerdicts_[t->Result().Path] = *verdict;
        else manualVerdicts_.erase(t->Result().Path);
        changed.push_back(t->Shared());
    }
    // During a scan the next provisional pass shows it; otherwise only the sessions of the changed
    // frames are judged again now.
    if (isRunning_) lastStreamJudge_ = {};
    else ManualPassAsync(std::move(changed));
    const QString subject = targets.size() == 1 ? targets.front()->ShortName()
                                                : QString::number(targets.size()) + QStringLiteral(" frames");
    const QString what = !verdict                ? QStringLiteral(" back to the automatic verdict.")
                         : *verdict == "good"    ? QStringLiteral(" approved by you.")
                                                 : QStringLiteral(" rejected by you.");
    SetStatus(subject + what, false);
}

Async MainViewModel::ManualPassAsync(std::vector<engine::FramePtr> changed) {
    QFuture<PassOutcome> pass = RunPass(PrepareVerdicts(&changed));
    const PassOutcome outcome = co_await Await(this, pass);
    ShowVerdicts(outcome);
}

void MainViewModel::ApproveFrame() { SetManualVerdict(selectedRow_, std::string("good")); }
void MainViewModel::RejectFrame() { SetManualVerdict(selectedRow_, std::string("bad")); }
void MainViewModel::ClearFrameVerdict() { SetManualVerdict(selectedRow_, std::nullopt); }

}  // namespace halvora::app
