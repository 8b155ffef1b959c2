// The night report of the selected target and night: which frames and which reference frame are
// handed to the reports module, and how the shown entry and the selected row follow each other.
#include <algorithm>
#include <unordered_set>

#include "screening/ScreeningSource.h"
#include "viewmodels/NightReportHost.h"
#include "viewmodels/NightReportMaker.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/ReportMakers.h"

namespace halvora::app {

namespace {

// Empty until UseNightReports puts a maker in, and shared by every view model in the process, so
// ReportFrameValue and RefreshReport test it for null before use.
std::shared_ptr<const NightReportMaker>& Maker() {
    static std::shared_ptr<const NightReportMaker> maker;
    return maker;
}

// Sets a guard flag for the life of the scope, so every way out clears it.
class FlagScope {
public:
    // The destructor writes false instead of the earlier value, so two scopes on one flag must not
    // nest; SyncReportFrame tests Syncing before it opens one. The flag is held by reference and
    // has to outlive the scope.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// The night report's objects are children of the view model, replaced whole on every refresh.
struct NightReportViewModel::ReportState {
    // Both pointers are owned through their QObject parent, the view model; RefreshReport releases
    // them from the maker's unique pointers and later retires them with deleteLater.
    QObject* Report = nullptr;
    QObject* Optics = nullptr;
    // Kept in the order of the maker's entries, because Frame is also the position handed to
    // FrameValue. The row is null when an entry's result matched no row of the target.
    std::vector<std::pair<std::shared_ptr<FrameRow>, bool>> Frames;  // row, kept
    // Position in Frames, or -1 while no entry is shown.
    int Frame = -1;
    // Syncing is up while this class moves the entry itself, so that the move is not taken for a
    // user's choice and does not select a row. Hooked keeps the selection signal connected once.
    bool Syncing = false, Hooked = false;
};

NightReportViewModel::NightReportViewModel(const ScreeningSource& screening, std::unique_ptr<NightReportHost> host,
                                           QObject* parent)
    : ObservableObject(parent), screening_(screening), host_(std::move(host)), report_(std::make_unique<ReportState>()) {}

NightReportViewModel::~NightReportViewModel() = default;

QObject* NightReportViewModel::NightReport() const { return report_->Report; }
QObject* NightReportViewModel::NightOptics() const { return report_->Optics; }
int NightReportViewModel::ReportFrameIndex() const { return report_->Frame; }

void UseNightReports(std::shared_ptr<const NightReportMaker> maker) { Maker() = std::move(maker); }
void NightReportViewModel::UseNightReports(std::shared_ptr<const NightReportMaker> maker) {
    app::UseNightReports(std::move(maker));
}

// Called on every refresh; without the Hooked test each refresh would add a connection and one
// selection change would run the sync several times.
void NightReportViewModel::HookReport() {
    if (report_->Hooked) return;
    report_->Hooked = true;
    // The shown entry follows the selected row; the window refreshes the report on screen when its
    // session, the scan or the results change.
    connect(&screening_.Events(), &ScreeningEvents::SelectionChanged, this,
            [this] { SyncReportFrame(screening_.SelectedRow()); });
}

QVariant NightReportViewModel::ReportFrameValue() const {
    if (!report_->Report || report_->Frame < 0 || !Maker()) return {};
    return Maker()->FrameValue(*report_->Report, report_->Frame);
}

std::shared_ptr<FrameRow> NightReportViewModel::ReportFrameRow() const {
    if (report_->Frame < 0 || report_->Frame >= int(report_->Frames.size())) return nullptr;
    return report_->Frames[size_t(report_->Frame)].first;
}

// With 5 entries -1 to 4 are accepted, -1 meaning none. The test for an unchanged index ends the
// echo of a two-way binding, and the index is stored before the signal so that listeners read the
// new one.
void NightReportViewModel::SetReportFrameIndex(int index) {
    if (index < -1 || index >= int(report_->Frames.size())) return;
    if (index == report_->Frame) return;
    report_->Frame = index;
    emit ReportFrameChanged();
    OnReportFrameChanged();
}

// Carries a chosen entry over to the selected row. A session that does not contain the row is
// cleared first. If the selection signal then comes back, SyncReportFrame finds the row already on
// show and stops.
void NightReportViewModel::OnReportFrameChanged() {
    const auto row = ReportFrameRow();
    if (!row || report_->Syncing) return;
    if (const RailNode* session = host_->SelectedSession(); session && !session->Contains(*row))
        host_->ClearSelectedSession();
    host_->SelectRow(row);
}

void NightReportViewModel::RefreshReport() {
    HookReport();
    std::shared_ptr<FrameRow> chosen;
    {
        // Covers the rebuild and both signals: a binding that writes the index back meanwhile
        // reaches OnReportFrameChanged, which then selects nothing. The block ends before the
        // final SelectRow, so that call runs with the flag down.
        FlagScope sync(report_->Syncing);
        std::vector<std::shared_ptr<FrameRow>> rows;
        const RailNode* session = host_->SelectedSession();
        const std::shared_ptr<FrameRow> selected = screening_.SelectedRow();
        for (const auto& row : screening_.AllRows())
            if (row && row->IsLight() && !row->HasError()) rows.push_back(row);

        // The reference decides target and night: first the session's first frame without an
        // error, then the selected row if it is a usable light, then the first light of the scan.
        // With none of these the report stays empty.
        std::shared_ptr<FrameRow> reference;
        if (session)
            for (const auto& row : session->Frames())
                if (row && !row->HasError()) {
                    reference = row;
                    break;
                }
        if (!reference) {
            if (selected && selected->IsLight() && !selected->HasError()) reference = selected;
            else if (!rows.empty()) reference = rows.front();
        }

        // Read before Frames is cleared, since the old index means nothing in the new list; the
        // row itself is what can be found again.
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
            const auto& stored = host_->StoredRigFrames();
            entries.reserve(rows.size() + stored.size());
            std::unordered_set<std::string> paths;
            for (const auto& row : rows) {
                entries.push_back({row->Shared(), row->Night(), true, row->Verdicts().Verdict != "bad"});
                paths.insert(row->Result().Path);
            }
            // Paths already in the scan are skipped so that no frame counts twice: a scan of a and
            // b with b and c stored gives three entries, a, b and c.
            for (const auto& frame : stored)
                if (frame && !paths.contains(frame->Path))
                    entries.push_back({frame, NightOf(frame->DateObs), false, false});
            if (auto optics = maker->BuildOptics(reference->Result(), night, entries)) {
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
                    // The maker returns results, not rows, so each is traced back to its row here.
                    // An unmatched entry is still added, with a null row, to keep the positions
                    // equal to the maker's.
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
        const auto listed = [session](const std::shared_ptr<FrameRow>& row) {
            return !session || (row && session->Contains(*row));
        };
        // Ordered by preference: the row shown before, the selected row, a frame not kept, then
        // any frame, all within the session; the last two drop the session. With no session,
        // previous or selected row and entries kept, kept, not kept, the third test picks index 2.
        // Only an empty list leaves -1.
        const std::function<bool(size_t)> tests[] = {
            [&](size_t i) { return previous && report_->Frames[i].first == previous && listed(report_->Frames[i].first); },
            [&](size_t i) { return selected && report_->Frames[i].first == selected && listed(report_->Frames[i].first); },
            [&](size_t i) { return !report_->Frames[i].second && listed(report_->Frames[i].first); },
            [&](size_t i) { return listed(report_->Frames[i].first); },
            [&](size_t i) { return !report_->Frames[i].second; },
            [&](size_t) { return true; },
        };
        for (const auto& test : tests) {
            for (size_t i = 0; i < report_->Frames.size() && report_->Frame < 0; ++i)
                if (test(i)) report_->Frame = int(i);
            if (report_->Frame >= 0) break;
        }
        // Both signals go out even if the index is the same number as before, because the entry
        // behind it belongs to a new report.
        emit NightReportChanged();
        emit ReportFrameChanged();
        // The page has let go of the old objects once the change is announced.
        if (oldReport) oldReport->deleteLater();
        if (oldOptics) oldOptics->deleteLater();
        chosen = ReportFrameRow();
    }
    // Selects the row of the entry now on show, unless it is selected already; an entry without a
    // row leaves the selection alone.
    if (chosen && chosen != screening_.SelectedRow()) host_->SelectRow(chosen);
}

// Stops at the ends instead of wrapping: with 5 entries, index 3 and step 4 give 4, and from -1 a
// step of 1 gives 0.
void NightReportViewModel::StepReportFrame(int step) {
    if (!report_->Report || report_->Frames.empty()) return;
    const int last = int(report_->Frames.size()) - 1;
    SetReportFrameIndex(std::clamp(report_->Frame + step, 0, last));
}

void NightReportViewModel::OpenReportFrame(int index) {
    if (index < 0) index = report_->Frame;
    if (index < 0 || index >= int(report_->Frames.size()) || !report_->Frames[size_t(index)].first) return;
    // Copied out before the host is called, so the row stays alive even if one of these calls
    // leads to a refresh that clears Frames.
    const auto row = report_->Frames[size_t(index)].first;
    host_->ClearSelectedSession();
    host_->ShowSingleView();
    host_->SelectRow(row);
}

// Sets the index directly, not through SetReportFrameIndex, because the row is already selected. A
// row that is not in the report leaves the shown entry as it is.
void NightReportViewModel::SyncReportFrame(const std::shared_ptr<FrameRow>& row) {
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

void NightReportViewModel::SelectRow(const std::shared_ptr<FrameRow>& row) { host_->SelectRow(row); }

void NightReportViewModel::ShowSingleView() { host_->ShowSingleView(); }

}  // namespace halvora::app
