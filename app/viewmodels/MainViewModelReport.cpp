// The night report of the selected target and night: which frames and which reference frame are
// handed to the reports module, and how the shown entry and the selected row follow each other.
#include <algorithm>
#include <unordered_set>

#include "viewmodels/MainViewModel.h"
#include "viewmodels/NightReportMaker.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/ReportMakers.h"

namespace halvora::app {

namespace {

// One maker for the whole process, held in a function-local static so that it exists at the first
// call, whatever the order of static initialisation. It starts null and stays so until
// UseNightReports sets it, which is why its users test it first.
std::shared_ptr<const NightReportMaker>& Maker() {
    static std::shared_ptr<const NightReportMaker> maker;
    return maker;
}

// Sets a guard flag for the life of the scope, so every way out clears it.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Writes false, not the value found at the start, so two scopes on one flag must not nest: the
    // end of the inner one would open the guard while the outer one still runs.
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// The night report's objects are children of the view model, replaced whole on every refresh.
struct MainViewModel::ReportState {
    QObject* Report = nullptr;
    QObject* Optics = nullptr;
    // The order is the maker's own, because ReportFrameValue passes the same index back to it. The
    // row is null when no row of the target holds the entry's result.
    std::vector<std::pair<std::shared_ptr<FrameRow>, bool>> Frames;  // row, kept
    // An index into Frames, or -1 when no entry is shown.
    int Frame = -1;
    // While Syncing is set, OnReportFrameChanged and SyncReportFrame do nothing, so the entry and
    // the selected row cannot set each other in a circle.
    bool Syncing = false, Hooked = false;
};

std::shared_ptr<MainViewModel::ReportState> MainViewModel::NewReportState() { return std::make_shared<ReportState>(); }

QObject* MainViewModel::NightReport() const { return report_->Report; }
QObject* MainViewModel::NightOptics() const { return report_->Optics; }
int MainViewModel::ReportFrameIndex() const { return report_->Frame; }

void UseNightReports(std::shared_ptr<const NightReportMaker> maker) { Maker() = std::move(maker); }
// The namespace has to be written out: the bare name would find this member again and recurse
// without end.
void MainViewModel::UseNightReports(std::shared_ptr<const NightReportMaker> maker) { app::UseNightReports(std::move(maker)); }

void MainViewModel::HookReport() {
    // RefreshReport calls this on every run; without the flag each run would add another set of
    // connections.
    if (report_->Hooked) return;
    report_->Hooked = true;
    connect(this, &Self::SelectedRowChanged, this, [this] { SyncReportFrame(selectedRow_); });
    connect(railModel_, &RailViewModel::SelectedSessionChanged, this, [this] {
        if (viewMode_ == 3) RefreshReport();
    });
    // A scan ending and the results going away change what the report says; the verdict passes
    // refresh it themselves.
    connect(this, &Self::IsRunningChanged, this, [this] {
        if (viewMode_ == 3 && !isRunning_) RefreshReport();
    });
    connect(this, &Self::HasResultsChanged, this, [this] {
        if (viewMode_ == 3 && !isRunning_) RefreshReport();
    });
}

QVariant MainViewModel::ReportFrameValue() const {
    if (!report_->Report || report_->Frame < 0 || !Maker()) return {};
    return Maker()->FrameValue(*report_->Report, report_->Frame);
}

std::shared_ptr<FrameRow> MainViewModel::ReportFrameRow() const {
    if (report_->Frame < 0 || report_->Frame >= int(report_->Frames.size())) return nullptr;
    return report_->Frames[size_t(report_->Frame)].first;
}

// An index of -1 is accepted and leaves no entry shown; others outside the list are ignored. An
// unchanged index returns before the signal, so a view that writes back the value it has just read
// starts no second round.
void MainViewModel::SetReportFrameIndex(int index) {
    if (index < -1 || index >= int(report_->Frames.size())) return;
    if (index == report_->Frame) return;
    report_->Frame = index;
    emit ReportFrameChanged();
    OnReportFrameChanged();
}

void MainViewModel::OnReportFrameChanged() {
    // A pointer of its own, since clearing the session below can lead to RefreshReport, which
    // empties Frames.
    const auto row = ReportFrameRow();
    if (!row || report_->Syncing) return;
    if (const RailNode* node = railModel_->SelectedSession(); node && !node->Contains(*row))
        railModel_->SetSelectedSession(nullptr);
    SetSelectedRow(row);
}

// Without a reference frame or a maker both objects stay null and the index stays -1, and the
// change is announced all the same, so that a view drops the earlier report.
void MainViewModel::RefreshReport() {
    HookReport();
    std::shared_ptr<FrameRow> chosen;
    {
        FlagScope sync(report_->Syncing);
        std::vector<std::shared_ptr<FrameRow>> rows;
        for (const auto& row : allRows_)
            if (row && row->IsLight() && !row->HasError()) rows.push_back(row);

        std::shared_ptr<FrameRow> reference;
        // The reference frame decides the target and the night. In a session holding a failed
        // frame, then A, then B, it is A. Without such a frame the selected row serves if it is a
        // light without error, then the first row that is.
        if (const RailNode* node = railModel_->SelectedSession())
            for (const auto& row : node->Frames())
                if (row && !row->HasError()) {
                    reference = row;
                    break;
                }
        if (!reference) {
            if (selectedRow_ && selectedRow_->IsLight() && !selectedRow_->HasError()) reference = selectedRow_;
            else if (!rows.empty()) reference = rows.front();
        }

        // Taken before the lists are emptied: the old index means nothing in the new report, but
        // the row can be looked up there again.
        const std::shared_ptr<FrameRow> previous = ReportFrameRow();
        QObject* oldReport = std::exchange(report_->Report, nullptr);
        QObject* oldOptics = std::exchange(report_->Optics, nullptr);
        report_->Frames.clear();
        report_->Frame = -1;
        const auto& maker = Maker();
        if (reference && maker) {
            const std::string target = reference->TargetName().toStdString();
            const std::string night = reference->Night();

            // The optics read this scan's frames and, after them, the stored ones not in this scan.
            std::vector<NightReportMaker::OpticsEntry> entries;
            entries.reserve(rows.size() + rigHistory_.size());
            std::unordered_set<std::string> paths;
            for (const auto& row : rows) {
                entries.push_back({row->Shared(), row->Night(), true, row->Verdicts().Verdict != "bad"});
                paths.insert(row->Result().Path);
            }
            // A frame both in this scan and in the store must count once, and the scanned one
            // wins. With 120 rows and 500 stored frames, 100 of them under the same paths, 120 +
            // 400 = 520 entries result, within the 620 reserved.
            for (const auto& stored : rigHistory_)
                if (stored && !paths.contains(stored->Path))
                    entries.push_back({stored, NightOf(stored->DateObs), false, false});
            if (auto optics = maker->BuildOptics(reference->Result(), night, entries)) {
                // Ownership passes from the smart pointer to the view model as Qt parent. If
                // nothing was built, Optics stays null.
                report_->Optics = optics.release();
                report_->Optics->setParent(this);
            }

            std::vector<std::shared_ptr<FrameRow>> ofTarget;
            for (const auto& row : rows)
                if (row->TargetName().toStdString() == target) ofTarget.push_back(row);
            auto built = maker->Build(target, night, ofTarget);
            if (built.Object) {
                report_->Report = built.Object.release();
                report_->Report->setParent(this);
                for (auto& entry : built.Frames) {
                    std::shared_ptr<FrameRow> row;
                    // Matched by the identity of the shared result, not by path. An entry without
                    // a match is still added, with a null row, so that the indices keep in step
                    // with the maker's.
                    for (const auto& candidate : ofTarget)
                        if (candidate->Shared() == entry.Result) {
                            row = candidate;
                            break;
                        }
                    report_->Frames.emplace_back(std::move(row), entry.Kept);
                }
            }
        }

        // The shown entry: the first that passes the first test any entry passes.
        const auto listed = [this](const std::shared_ptr<FrameRow>& row) {
            const RailNode* node = railModel_->SelectedSession();
            return !node || (row && node->Contains(*row));
        };
        // From the strongest claim to the weakest. With no session, no earlier entry and no
        // selected row, the kept flags true, true, false, true fail the first two tests for every
        // entry, and the third picks index 2, the first frame not kept.
        const std::function<bool(size_t)> tests[] = {
            [&](size_t i) { return previous && report_->Frames[i].first == previous && listed(report_->Frames[i].first); },
            [&](size_t i) { return selectedRow_ && report_->Frames[i].first == selectedRow_ && listed(report_->Frames[i].first); },
            [&](size_t i) { return !report_->Frames[i].second && listed(report_->Frames[i].first); },
            [&](size_t i) { return listed(report_->Frames[i].first); },
            [&](size_t i) { return !report_->Frames[i].second; },
            [&](size_t) { return true; },
        };
        // Tests outside, entries inside: a stronger test met by a late entry beats a weaker one
        // met by the first. An empty list leaves the index at -1.
        for (const auto& test : tests) {
            for (size_t i = 0; i < report_->Frames.size() && report_->Frame < 0; ++i)
                if (test(i)) report_->Frame = int(i);
            if (report_->Frame >= 0) break;
        }
        emit NightReportChanged();
        emit ReportFrameChanged();
        // The page has let go of the old objects once the change is announced.
        if (oldReport) oldReport->deleteLater();
        if (oldOptics) oldOptics->deleteLater();
        chosen = ReportFrameRow();
    }
    // Done once the guard is off. SyncReportFrame, called through the row's change signal, finds
    // this row already shown and returns.
    if (chosen && chosen != selectedRow_) SetSelectedRow(chosen);
}

void MainViewModel::StepReportFrame(int step) {
    if (!report_->Report || report_->Frames.empty()) return;
    const int last = int(report_->Frames.size()) - 1;
    // Stops at both ends: at index 9 of 10 entries a step of 1 gives 9 again, and nothing is
    // announced. From -1 a step of 1 gives 0. The clamp needs the list not to be empty, as tested
    // above.
    SetReportFrameIndex(std::clamp(report_->Frame + step, 0, last));
}

void MainViewModel::OpenReportFrame(int index) {
    if (index < 0) index = report_->Frame;
    // Tested after the replacement above, because the shown index can itself be -1.
    if (index < 0 || index >= int(report_->Frames.size()) || !report_->Frames[size_t(index)].first) return;
    const auto row = report_->Frames[size_t(index)].first;
    railModel_->SetSelectedSession(nullptr);
    SetViewMode(0);
    SetSelectedRow(row);
}

// The other direction, from the selected row to the entry. A row that is not in the report leaves
// the shown entry as it is.
void MainViewModel::SyncReportFrame(const std::shared_ptr<FrameRow>& row) {
    if (!row || report_->Syncing || !report_->Report) return;
    if (ReportFrameRow() == row) return;
    for (size_t i = 0; i < report_->Frames.size(); ++i)
        if (report_->Frames[i].first == row) {
            FlagScope sync(report_->Syncing);
            report_->Frame = int(i);
            emit ReportFrameChanged();
            return;
        }
}

}  // namespace halvora::app
