// The summary view: the storage summary of the results, its sorted groups, the focus on one
// group's frames in the contact sheet, moving groups out, and the next-steps panel after a scan.
#include <algorithm>

#include <QCollator>

#include "base/AppSettings.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StackDialogViewModel.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

int MainViewModel::SummaryPolicy() const {
    const auto& word = AppSettings::Current().SummaryMove;
    return word && *word == "all" ? 1 : 0;
}

void MainViewModel::SetSummaryMove(const QString& word) {
    AppSettings& settings = AppSettings::Current();
    const std::string text = word.toStdString();
    if (settings.SummaryMove && *settings.SummaryMove == text) return;
    settings.SummaryMove = text;
    settings.Save();
    Raise(Note<Self>{"MovesUnusableOnly", &Self::SummaryPolicyChanged});
    Raise(Note<Self>{"MovesWeakerAndUnusable", &Self::SummaryPolicyChanged});
    RefreshStorage();
}

// Rebuilt from scratch, and only while the page is shown.
void MainViewModel::RefreshStorage() {
    if (viewMode_ != 4) return;
    if (allRows_.empty()) storage_.reset();
    else storage_.reset(StorageSummary::Build(allRows_, MovePolicy(SummaryPolicy())).release());
    Raise(Note<Self>{"Storage", &Self::SummaryChanged});
    if (moveOut_) moveOut_->RaiseCanExecuteChanged();
}

QList<SummaryGroup*> MainViewModel::SummaryGroups() const {
    if (!storage_) return {};
    QList<SummaryGroup*> groups = storage_->Groups();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SummaryGroup* a, const SummaryGroup* b) { return collator.compare(a->Label(), b->Label()) < 0; });
    // Equal keys keep the label order in either direction.
    const QString& key = summarySortKey_;
    const bool descending = summaryDescending_;
    auto less = [&](const SummaryGroup* a, const SummaryGroup* b) -> bool {
        if (key == QLatin1String("target")) return collator.compare(a->Label().toUpper(), b->Label().toUpper()) < 0;
        if (key == QLatin1String("frames")) return a->Frames() < b->Frames();
        if (key == QLatin1String("time")) return a->KeptHours() < b->KeptHours();
        if (key == QLatin1String("action")) return a->MoveCount() < b->MoveCount();
        return a->FreedBytes() < b->FreedBytes();
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SummaryGroup* a, const SummaryGroup* b) { return descending ? less(b, a) : less(a, b); });
    return groups;
}

QString MainViewModel::SortHeader(const QString& key, const QString& caption) const {
    if (key != summarySortKey_) return caption;
    return caption + (summaryDescending_ ? QStringLiteral(" \u25BC") : QStringLiteral(" \u25B2"));
}

QString MainViewModel::SummaryTargetHeader() const {
    return SortHeader(QStringLiteral("target"), QStringLiteral("TARGET \u00B7 FILTER"));
}
QString MainViewModel::SummaryFramesHeader() const { return SortHeader(QStringLiteral("frames"), QStringLiteral("FRAMES")); }
QString MainViewModel::SummaryTimeHeader() const { return SortHeader(QStringLiteral("time"), QStringLiteral("GOOD TIME")); }
QString MainViewModel::SummaryFreesHeader() const { return SortHeader(QStringLiteral("frees"), QStringLiteral("FREES")); }
QString MainViewModel::SummaryActionHeader() const { return SortHeader(QStringLiteral("action"), QStringLiteral("ACTION")); }

void MainViewModel::SortSummary(const QString& key) {
    if (key == summarySortKey_) {
        summaryDescending_ = !summaryDescending_;
    } else {
        summarySortKey_ = key;
        summaryDescending_ = key != QLatin1String("target");
    }
    Raise(Note<Self>{"SummaryGroups", &Self::SummaryChanged});
}

void MainViewModel::OpenSummaryPick(SummaryPick* pick) {
    if (!pick || pick->Frames().empty()) return;
    // A rail node chosen earlier would hide the pick's frames of other sessions.
    SetSelectedSession(nullptr);
    if (verdictFilter_ != 0) SetVerdictFilter(0);
    std::unordered_set<const FrameRow*> focus;
    for (const auto& row : pick->Frames()) focus.insert(row.get());
    summaryFocus_ = std::move(focus);
    focusRows_ = pick->Frames();
    focusTitle_ = pick->Title();
    Raise(Note<Self>{"HasFocus", &Self::FocusChanged});
    ApplyFilter();
    SetSelectedRow(rows_.Count() > 0 ? rows_.At(0) : nullptr);
    SetViewMode(1);
}

void MainViewModel::ClearFocus() {
    if (!summaryFocus_) return;
    summaryFocus_.reset();
    focusRows_.clear();
    focusTitle_.clear();
    Raise(Note<Self>{"HasFocus", &Self::FocusChanged});
    ApplyFilter();
}

void MainViewModel::BackToSummary() {
    ClearFocus();
    SetViewMode(4);
}

bool MainViewModel::Admits(const FrameRow& row) const {
    if (selectedSession_ && !selectedSession_->Contains(row)) return false;
    return !summaryFocus_ || summaryFocus_->contains(&row);
}

bool MainViewModel::HasFramesToMove() const { return storage_ && storage_->FramesToMove() > 0; }

void MainViewModel::MoveOut() {
    if (!storage_) return;
    Moves()->OpenMove(storage_->ToMove(), QStringLiteral("rejected"));
}

void MainViewModel::MoveGroup(SummaryGroup* group) {
    if (!group || isRunning_) return;
    FrameMoves* moves = Moves();
    moves->OpenMove(group->ToMove(), group->Policy() == MovePolicy::WeakerAndUnusable ? QStringLiteral("rejected")
                                                                                       : QStringLiteral("unusable"));
    if (moves->IsMoveVisible()) moves->SetMoveTitle(moves->MoveTitle() + QStringLiteral(" of ") + group->Label());
}

void MainViewModel::OfferNextSteps() {
    int measured = 0;
    for (const auto& row : allRows_)
        if (row->IsLight() && row->Result().Measured) ++measured;
    viewsPulse_ = measured > 0;
    int unmeasured = 0;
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

void MainViewModel::OpenNextStep(const QString& view) {
    nextStepsVisible_ = false;
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
    SetView(view);
}

void MainViewModel::ScanAgainWithMetrics() {
    if (isRunning_ || (stackDialog_ && stackDialog_->IsStacking())) return;
    CloseNextSteps();
    SetCalculateMetrics(true);
    AnalyseAsync();
}

void MainViewModel::CloseNextSteps() {
    nextStepsVisible_ = false;
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
}

void MainViewModel::HideNextStepsForGood() {
    CloseNextSteps();
    AppSettings::Current().ShowNextSteps = false;
    AppSettings::Current().Save();
}

// Leaving or opening a view ends the next-steps offer; the summary is rebuilt as it opens.
void MainViewModel::OnViewModeChanged() {
    if (nextStepsVisible_ || viewsPulse_) {
        nextStepsVisible_ = viewsPulse_ = false;
        Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
    }
    Raise(Note<Self>{"ShowRail", &Self::RailVisibilityChanged});
    if (viewMode_ == 4) RefreshStorage();
    if (viewMode_ == 3) RefreshReport();
}

Command* MainViewModel::SetSummaryMoveCommand() {
    return MakeCommand(setSummaryMove_, [this](const QVariant& p) { SetSummaryMove(p.toString()); });
}
Command* MainViewModel::OpenSummaryPickCommand() {
    return MakeCommand(openSummaryPick_, [this](const QVariant& p) { OpenSummaryPick(qobject_cast<SummaryPick*>(p.value<QObject*>())); });
}
Command* MainViewModel::SortSummaryCommand() {
    return MakeCommand(sortSummary_, [this](const QVariant& p) { SortSummary(p.toString()); });
}
Command* MainViewModel::MoveOutCommand() {
    return MakeCommand(moveOut_, [this](const QVariant&) { MoveOut(); }, [this](const QVariant&) { return HasFramesToMove(); });
}
Command* MainViewModel::MoveGroupCommand() {
    return MakeCommand(moveGroup_, [this](const QVariant& p) { MoveGroup(qobject_cast<SummaryGroup*>(p.value<QObject*>())); });
}
Command* MainViewModel::OpenNextStepCommand() {
    return MakeCommand(openNextStep_, [this](const QVariant& p) { OpenNextStep(p.toString()); });
}
Command* MainViewModel::ClearFocusCommand() { return MakeCommand(clearFocus_, [this](const QVariant&) { ClearFocus(); }); }
Command* MainViewModel::BackToSummaryCommand() {
    return MakeCommand(backToSummary_, [this](const QVariant&) { BackToSummary(); });
}
Command* MainViewModel::CloseNextStepsCommand() {
    return MakeCommand(closeNextSteps_, [this](const QVariant&) { CloseNextSteps(); });
}
Command* MainViewModel::HideNextStepsForGoodCommand() {
    return MakeCommand(hideNextSteps_, [this](const QVariant&) { HideNextStepsForGood(); });
}

}  // namespace halvora::app
