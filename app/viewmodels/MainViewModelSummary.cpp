// The summary view: the storage summary of the results, its sorted groups, the focus on one
// group's frames in the contact sheet, moving groups out, and the next-steps panel after a scan.
#include <algorithm>

#include <QCollator>

#include "base/AppSettings.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/StorageSummary.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

// The summary page's table, its sort and its commands; the focus and the next-steps offer are the
// view model's, since the rail and the panels read them too.
struct MainViewModel::SummaryState {
    // Deletes through the event loop rather than at once, so a summary replaced inside one of its
    // own signal handlers stays valid until that call has returned.
    struct QObjectLater {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    std::unique_ptr<StorageSummary, QObjectLater> Storage;
    // The default sort puts the groups that free the most space first.
    QString SortKey = QStringLiteral("frees");
    bool Descending = true;
    std::unique_ptr<Command> SetMoveCmd, OpenPickCmd, SortCmd, MoveOutCmd, MoveGroupCmd, OpenNextStepCmd, ClearFocusCmd,
        BackToSummaryCmd, CloseNextStepsCmd, HideNextStepsCmd;
};

// SummaryState is complete only in this file. A shared pointer remembers how to destroy its
// object, so other code can hold the state without knowing its layout.
std::shared_ptr<MainViewModel::SummaryState> MainViewModel::NewSummaryState() { return std::make_shared<SummaryState>(); }

// Null until the summary page has been built, and again once a refresh finds no rows; callers must
// check.
StorageSummary* MainViewModel::Storage() const { return summary_->Storage.get(); }
QString MainViewModel::SummarySortKey() const { return summary_->SortKey; }
bool MainViewModel::SummaryDescending() const { return summary_->Descending; }

// The number is cast to MovePolicy when the summary is built, so the two must stay in step. An
// unset setting or any word other than "all" gives 0.
int MainViewModel::SummaryPolicy() const {
    const auto& word = AppSettings::Current().SummaryMove;
    return word && *word == "all" ? 1 : 0;
}

// An unset setting differs from every word, so the first choice is always saved.
void MainViewModel::SetSummaryMove(const QString& word) {
    AppSettings& settings = AppSettings::Current();
    const std::string text = word.toStdString();
    if (settings.SummaryMove && *settings.SummaryMove == text) return;
    settings.SummaryMove = text;
    settings.Save();
    // Both properties are read from the one setting, so both are announced: one goes on as the
    // other goes off.
    Raise(Note<Self>{"MovesUnusableOnly", &Self::SummaryPolicyChanged});
    Raise(Note<Self>{"MovesWeakerAndUnusable", &Self::SummaryPolicyChanged});
    // Comes after the setting is stored, because the rebuild reads the policy back from it.
    RefreshStorage();
}

// Rebuilt from scratch, and only while the page is shown.
void MainViewModel::RefreshStorage() {
    if (viewMode_ != 4) return;
    if (allRows_.empty()) summary_->Storage.reset();
    else summary_->Storage.reset(StorageSummary::Build(allRows_, MovePolicy(SummaryPolicy())).release());
    Raise(Note<Self>{"Storage", &Self::SummaryChanged});
    // The command slot is empty until the command is first asked for. Whether there is anything to
    // move may have changed with the rebuild.
    if (summary_->MoveOutCmd) summary_->MoveOutCmd->RaiseCanExecuteChanged();
}

// Sorts a copy of the groups twice: first by label, then stably by the chosen column, so the first
// pass settles ties in the second.
QList<SummaryGroup*> MainViewModel::SummaryGroups() const {
    if (!summary_->Storage) return {};
    QList<SummaryGroup*> groups = summary_->Storage->Groups();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SummaryGroup* a, const SummaryGroup* b) { return collator.compare(a->Label(), b->Label()) < 0; });
    // Equal keys keep the label order in either direction.
    const QString& key = summary_->SortKey;
    const bool descending = summary_->Descending;
    // The words here must match those passed by the headers. "frees" has no test of its own: it
    // and any unknown word fall through to the freed bytes.
    auto less = [&](const SummaryGroup* a, const SummaryGroup* b) -> bool {
        if (key == QLatin1String("target")) return collator.compare(a->Label().toUpper(), b->Label().toUpper()) < 0;
        if (key == QLatin1String("frames")) return a->Frames() < b->Frames();
        if (key == QLatin1String("time")) return a->KeptHours() < b->KeptHours();
        if (key == QLatin1String("action")) return a->MoveCount() < b->MoveCount();
        return a->FreedBytes() < b->FreedBytes();
    };
    // Descending swaps the arguments instead of negating the result. Negation would call two equal
    // groups each less than the other, which breaks the ordering std::stable_sort requires.
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SummaryGroup* a, const SummaryGroup* b) { return descending ? less(b, a) : less(a, b); });
    return groups;
}

// Only the column sorted by gets an arrow, down for descending.
QString MainViewModel::SortHeader(const QString& key, const QString& caption) const {
    if (key != summary_->SortKey) return caption;
    return caption + (summary_->Descending ? QStringLiteral(" \u25BC") : QStringLiteral(" \u25B2"));
}

QString MainViewModel::SummaryTargetHeader() const {
    return SortHeader(QStringLiteral("target"), QStringLiteral("TARGET \u00B7 FILTER"));
}
QString MainViewModel::SummaryFramesHeader() const { return SortHeader(QStringLiteral("frames"), QStringLiteral("FRAMES")); }
QString MainViewModel::SummaryTimeHeader() const { return SortHeader(QStringLiteral("time"), QStringLiteral("GOOD TIME")); }
QString MainViewModel::SummaryFreesHeader() const { return SortHeader(QStringLiteral("frees"), QStringLiteral("FREES")); }
QString MainViewModel::SummaryActionHeader() const { return SortHeader(QStringLiteral("action"), QStringLiteral("ACTION")); }

// The same column again turns the direction; a new column starts descending, except the target,
// which starts from A. From the default "frees", choosing "target" sorts ascending, and choosing
// it once more sorts descending.
void MainViewModel::SortSummary(const QString& key) {
    if (key == summary_->SortKey) {
        summary_->Descending = !summary_->Descending;
    } else {
        summary_->SortKey = key;
        summary_->Descending = key != QLatin1String("target");
    }
    Raise(Note<Self>{"SummaryGroups", &Self::SummaryChanged});
}

// Narrows the contact sheet to the frames of one pick. An empty pick is refused, so a focus that
// is set always holds at least one frame.
void MainViewModel::OpenSummaryPick(SummaryPick* pick) {
    if (!pick || pick->Frames().empty()) return;
    // A rail node chosen earlier would hide the pick's frames of other sessions.
    SetSelectedSession(nullptr);
    // A verdict filter left on could hide some of the pick's frames as well.
    if (verdictFilter_ != 0) SetVerdictFilter(0);
    std::unordered_set<const FrameRow*> focus;
    for (const auto& row : pick->Frames()) focus.insert(row.get());
    summaryFocus_ = std::move(focus);
    // The focus set holds bare addresses for quick lookup; this list holds the frames themselves.
    focusRows_ = pick->Frames();
    focusTitle_ = pick->Title();
    Raise(Note<Self>{"HasFocus", &Self::FocusChanged});
    ApplyFilter();
    // The first row is taken after the filter has run, so that it comes from the narrowed list.
    SetSelectedRow(rows_.Count() > 0 ? rows_.At(0) : nullptr);
    SetViewMode(1);
}

// Does nothing without a focus, which spares a needless announcement and refilter.
void MainViewModel::ClearFocus() {
    if (!summaryFocus_) return;
    summaryFocus_.reset();
    focusRows_.clear();
    focusTitle_.clear();
    Raise(Note<Self>{"HasFocus", &Self::FocusChanged});
    ApplyFilter();
}

// The focus goes first, so the sheet is whole again when next opened; the change to view 4 then
// rebuilds the summary.
void MainViewModel::BackToSummary() {
    ClearFocus();
    SetViewMode(4);
}

// A frame must pass both tests, and each passes when its choice is unset. The focus compares
// addresses, so a copy of a frame is not in focus.
bool MainViewModel::Admits(const FrameRow& row) const {
    if (selectedSession_ && !selectedSession_->Contains(row)) return false;
    return !summaryFocus_ || summaryFocus_->contains(&row);
}

// Decides whether the move-out command is enabled; false as long as no summary is built.
bool MainViewModel::HasFramesToMove() const { return summary_->Storage && summary_->Storage->FramesToMove() > 0; }

void MainViewModel::MoveOut() {
    if (!summary_->Storage) return;
    Moves()->OpenMove(summary_->Storage->ToMove(), QStringLiteral("rejected"));
}

void MainViewModel::MoveGroup(SummaryGroup* group) {
    if (!group || isRunning_) return;
    FrameMoves* moves = Moves();
    // The word follows the policy the group was built with, not the current setting.
    moves->OpenMove(group->ToMove(), group->Policy() == MovePolicy::WeakerAndUnusable ? QStringLiteral("rejected")
                                                                                       : QStringLiteral("unusable"));
    // The group's label is added only when the move has really opened; otherwise there is no title
    // to extend.
    if (moves->IsMoveVisible()) moves->SetMoveTitle(moves->MoveTitle() + QStringLiteral(" of ") + group->Label());
}

// Called on the results of a scan. Only light frames count here, so calibration frames never lead
// to an offer.
void MainViewModel::OfferNextSteps() {
    int measured = 0;
    for (const auto& row : allRows_)
        if (row->IsLight() && row->Result().Measured) ++measured;
    viewsPulse_ = measured > 0;
    int unmeasured = 0;
    // Frames that failed to read are left out, since metrics would not help them. With 40 lights,
    // none measured and 2 in error, the text speaks of 38 frames.
    for (const auto& row : allRows_)
        if (row->IsLight() && !row->HasError() && !row->Result().Measured) ++unmeasured;
    // Nothing measured with Metrics off: the one next step is measuring, offered whatever the
    // next-steps setting says (the frames have no verdict to look at).
    nextStepsNeedMetrics_ = measured == 0 && unmeasured > 0 && !calculateMetrics_;
    if (nextStepsNeedMetrics_) {
        nextStepsText_ = QStringLiteral("Scan finished: ") + N0(unmeasured) + QStringLiteral(" frame") +
                         (unmeasured == 1 ? QString() : QStringLiteral("s")) +
                         QStringLiteral(" read, none judged - Metrics is off, so no pixels were measured.");
        nextStepsVisible_ = true;
    } else if (AppSettings::Current().ShowNextSteps && measured > 0) {
        nextStepsText_ = QStringLiteral("Scan finished: ") + N0(goodCount_) + QStringLiteral(" good, ") + N0(badCount_) +
                         QStringLiteral(" rejected.");
        nextStepsVisible_ = true;
    }
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
}

// The offer is withdrawn before the view changes, so it is gone even if that view is already open.
void MainViewModel::OpenNextStep(const QString& view) {
    nextStepsVisible_ = false;
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
    SetView(view);
}

// Metrics must be on before the analysis starts, or the new scan would again measure nothing.
// Refused during a scan or a stacking run.
void MainViewModel::ScanAgainWithMetrics() {
    if (isRunning_ || stackingModel_->IsStacking()) return;
    CloseNextSteps();
    SetCalculateMetrics(true);
    AnalyseAsync();
}

void MainViewModel::CloseNextSteps() {
    nextStepsVisible_ = false;
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
}

// Closes the present offer and saves the choice for later scans. The offer to measure does not ask
// this setting and can still appear.
void MainViewModel::HideNextStepsForGood() {
    CloseNextSteps();
    AppSettings::Current().ShowNextSteps = false;
    AppSettings::Current().Save();
}

// Leaving or opening a view ends the next-steps offer; the summary is rebuilt as it opens.
void MainViewModel::OnViewModeChanged() {
    // Announced only if something was on, so ordinary view changes stay quiet.
    if (nextStepsVisible_ || viewsPulse_) {
        nextStepsVisible_ = viewsPulse_ = false;
        Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
    }
    Raise(Note<Self>{"ShowRail", &Self::RailVisibilityChanged});
    // viewMode_ already holds the new view here; RefreshStorage checks it and would otherwise
    // return without building.
    if (viewMode_ == 4) RefreshStorage();
    if (viewMode_ == 3) RefreshReport();
}

Command* MainViewModel::SetSummaryMoveCommand() {
    return MakeCommand(summary_->SetMoveCmd, [this](const QVariant& p) { SetSummaryMove(p.toString()); });
}
Command* MainViewModel::OpenSummaryPickCommand() {
    // A parameter of another type becomes null in the cast, and OpenSummaryPick ignores null.
    return MakeCommand(summary_->OpenPickCmd, [this](const QVariant& p) { OpenSummaryPick(qobject_cast<SummaryPick*>(p.value<QObject*>())); });
}
Command* MainViewModel::SortSummaryCommand() {
    return MakeCommand(summary_->SortCmd, [this](const QVariant& p) { SortSummary(p.toString()); });
}
Command* MainViewModel::MoveOutCommand() {
    // The enabled state is worked out when asked for; RefreshStorage tells the command when to ask
    // again.
    return MakeCommand(summary_->MoveOutCmd, [this](const QVariant&) { MoveOut(); }, [this](const QVariant&) { return HasFramesToMove(); });
}
Command* MainViewModel::MoveGroupCommand() {
    // Has no enabled test of its own: MoveGroup itself refuses a null group or a running scan.
    return MakeCommand(summary_->MoveGroupCmd, [this](const QVariant& p) { MoveGroup(qobject_cast<SummaryGroup*>(p.value<QObject*>())); });
}
Command* MainViewModel::OpenNextStepCommand() {
    return MakeCommand(summary_->OpenNextStepCmd, [this](const QVariant& p) { OpenNextStep(p.toString()); });
}
Command* MainViewModel::ClearFocusCommand() { return MakeCommand(summary_->ClearFocusCmd, [this](const QVariant&) { ClearFocus(); }); }
Command* MainViewModel::BackToSummaryCommand() {
    return MakeCommand(summary_->BackToSummaryCmd, [this](const QVariant&) { BackToSummary(); });
}
Command* MainViewModel::CloseNextStepsCommand() {
    return MakeCommand(summary_->CloseNextStepsCmd, [this](const QVariant&) { CloseNextSteps(); });
}
Command* MainViewModel::HideNextStepsForGoodCommand() {
    return MakeCommand(summary_->HideNextStepsCmd, [this](const QVariant&) { HideNextStepsForGood(); });
}

}  // namespace halvora::app
