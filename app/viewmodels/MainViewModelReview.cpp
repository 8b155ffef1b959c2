// Taking frames out of the results once they have left their place on disk (the move dialog and
// the window it sees), and verdicts given by hand.
#include <algorithm>

#include "viewmodels/FrameMoves.h"
#include "viewmodels/FrameMovesWindow.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/UserNumbers.h"
#include "app/stacking/StackingViewModel.h"

namespace halvora::app {

// The main window as the move dialog sees it.
class MainViewModel::MainMovesWindow final : public FrameMovesWindow {
public:
    // Holds only a reference, so the window must not be used after the view model is gone. It is
    // nested in the view model to reach its private members.
    explicit MainMovesWindow(MainViewModel& vm) : vm_(vm) {}

    int GoodCount() const override { return vm_.GoodCount(); }
    int BadCount() const override { return vm_.BadCount(); }
    bool HasResults() const override { return vm_.HasResults(); }
    bool ViewerMode() const override { return vm_.ViewerMode(); }
    bool IsScanRunning() const override { return vm_.IsRunning(); }
    bool IsStacking() const override { return vm_.StackingModel()->IsStacking(); }
    bool HasSelectedLine() const override { return vm_.RailModel()->SelectedSession() != nullptr; }
    QString SelectedLineLabel() const override {
        const RailNode* node = vm_.RailModel()->SelectedSession();
        return node ? node->Label() : QString();
    }
    // Returns a copy, so a caller can walk the list while TakeOutRows rebuilds the sessions it
    // came from. Without a selected session the list is empty.
    std::vector<std::shared_ptr<FrameRow>> SelectedLineFrames() const override {
        const RailNode* node = vm_.RailModel()->SelectedSession();
        return node ? node->Frames() : std::vector<std::shared_ptr<FrameRow>>();
    }
    const std::set<std::string>& ScannedRoots() const override { return vm_.ScannedRoots(); }
    ScanCache* Cache() override { return vm_.Cache(); }
    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    void TakeOutRows(const std::vector<std::shared_ptr<FrameRow>>& rows) override { vm_.TakeOutRows(rows); }

private:
    MainViewModel& vm_;
};

// Made at the first call and kept, so the connections below are made once. The view model is the
// parent of the moves object and so deletes it.
FrameMoves* MainViewModel::Moves() {
    if (moves_) return moves_;
    moves_ = new FrameMoves(*this, std::make_unique<MainMovesWindow>(*this), this);
    // The results' and the viewer mode's change hooks announce the move actions themselves.
    for (auto signal : {&MainViewModel::GoodCountChanged, &MainViewModel::BadCountChanged})
        connect(this, signal, moves_, &FrameMoves::LabelsChanged);
    connect(RailModel(), &RailViewModel::SelectedSessionChanged, moves_, &FrameMoves::LabelsChanged);
    return moves_;
}

// The rows leave first, because the counts, the summary and the sessions are all taken from what
// remains.
void MainViewModel::TakeOutRows(const std::vector<std::shared_ptr<FrameRow>>& rows) {
    if (rows.empty()) return;
    RemoveRows(rows);
    ShowVerdictCounts();
    // All rows that remain, while rows_ holds those shown. With 120 rows and 45 shown the summary
    // reads "45 of 120 shown"; with all shown it is "120 frames"; with none left it is empty.
    const int n = int(allRows_.size());
    if (n == 0) SetResultSummary(QString());
    else if (rows_.Count() == n) SetResultSummary(N0(n) + QStringLiteral(" frame") + Plural(n));
    else SetResultSummary(N0(rows_.Count()) + QStringLiteral(" of ") + N0(n) + QStringLiteral(" shown"));
    SetHasResults(n > 0);
    RebuildSessions();
    // RemoveRows drops the selection only if the selected row was among those taken out. Any other
    // selection survives, and a lost one moves to the first row shown.
    if (!selectedRow_) SetSelectedRow(rows_.Count() > 0 ? rows_.At(0) : nullptr);
}

// Hand-given verdicts hang on the path and not on the row object, so a row made anew for the same
// file is manual again.
bool MainViewModel::IsManual(const FrameRow& row) const {
    return !row.HasError() && row.IsLight() && manualVerdicts_.count(row.Result().Path) > 0;
}

// No verdict means back to the automatic one: the stored entry is erased. Frames with an error and
// frames that are not lights are passed over, and if none is left nothing changes, the status line
// included.
void MainViewModel::SetManualVerdict(const std::shared_ptr<FrameRow>& row, const std::optional<std::string>& verdict) {
    if (!row) return;
    std::vector<std::shared_ptr<FrameRow>> targets;
    // The verdict spreads to the whole selection only if the given row belongs to it. With five
    // rows selected, one of them unreadable, four are changed and the status says "4 frames"; a
    // row outside the selection is changed alone.
    const bool inSelection = selectedRows_.size() > 1 &&
                             std::find(selectedRows_.begin(), selectedRows_.end(), row) != selectedRows_.end();
    // The two branches differ in value category, so the loop runs over a temporary copy of the
    // selection, which lives until the loop ends.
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

// The list is taken by value so that it lives in the coroutine's own frame. A reference would
// dangle after the first wait, since the caller returns at once and its vector is gone.
Async MainViewModel::ManualPassAsync(std::vector<engine::FramePtr> changed) {
    QFuture<PassOutcome> pass = RunPass(PrepareVerdicts(&changed));
    const PassOutcome outcome = co_await Await(this, pass);
    ShowVerdicts(outcome);
}

// These three need no test for a missing selection: SetManualVerdict returns on a null row.
void MainViewModel::ApproveFrame() { SetManualVerdict(selectedRow_, std::string("good")); }
void MainViewModel::RejectFrame() { SetManualVerdict(selectedRow_, std::string("bad")); }
void MainViewModel::ClearFrameVerdict() { SetManualVerdict(selectedRow_, std::nullopt); }
Command* MainViewModel::ApproveFrameCommand() {
    return MakeCommand(approveFrame_, [this](const QVariant&) { ApproveFrame(); });
}
Command* MainViewModel::RejectFrameCommand() {
    return MakeCommand(rejectFrame_, [this](const QVariant&) { RejectFrame(); });
}
Command* MainViewModel::ClearFrameVerdictCommand() {
    return MakeCommand(clearFrameVerdict_, [this](const QVariant&) { ClearFrameVerdict(); });
}

}  // namespace halvora::app
