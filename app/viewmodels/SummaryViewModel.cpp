// The summary view: the storage summary of the results, its sorted groups, the focus on one
// group's frames in the contact sheet, moving groups out, and the next-steps panel after a scan.
#include "viewmodels/SummaryViewModel.h"

#include <algorithm>

#include <QCollator>

#include "base/AppSettings.h"
#include "screening/ScreeningSource.h"
#include "shell/Command.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/StorageSummary.h"
#include "viewmodels/SummaryWindow.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

// One slot per command, empty until its getter is first called. Code that touches a slot directly,
// as RefreshStorage and ScanRunningChanged do with MoveOut, has to test it for null first.
struct SummaryViewModel::Commands {
    std::unique_ptr<Command> SetMove, OpenPick, Sort, MoveOut, MoveGroup, OpenNextStep, ClearFocus, BackToSummary,
        CloseNextSteps, HideNextSteps;
};

// Deletion waits for the event loop, so a handler still working with a group or pick of the
// replaced summary does not lose it halfway through.
void SummaryViewModel::QObjectLater::operator()(QObject* o) const { o->deleteLater(); }

SummaryViewModel::SummaryViewModel(const ScreeningSource& screening, std::unique_ptr<SummaryWindow> window,
                                   QObject* parent)
    : ObservableObject(parent), screening_(screening), window_(std::move(window)),
      commands_(std::make_unique<Commands>()) {}

// Defined here because the unique_ptr members need the complete types of Commands and
// SummaryWindow to destroy them; the header only declares these.
SummaryViewModel::~SummaryViewModel() = default;

namespace {

// The handler and predicate count only on the first call for a slot; later calls drop theirs and
// return the same pointer, which the CONSTANT command properties rely on.
Command* SummaryCommand(std::unique_ptr<Command>& slot, Command::Handler handler, Command::Predicate can = {}) {
    if (!slot) slot = std::make_unique<Command>(std::move(handler), std::move(can));
    return slot.get();
}

}  // namespace

StorageSummary* SummaryViewModel::Storage() const { return storage_.get(); }

// An unset setting or any word other than "all" counts as 0. The result is cast to MovePolicy in
// RefreshStorage, so the numbers must stay in step with that enum.
int SummaryViewModel::SummaryPolicy() const {
    const auto& word = AppSettings::Current().SummaryMove;
    return word && *word == "all" ? 1 : 0;
}

void SummaryViewModel::SetSummaryMove(const QString& word) {
    AppSettings& settings = AppSettings::Current();
    const std::string text = word.toStdString();
    // An unset setting never equals the word, so the first choice is saved even when it names the
    // policy already in effect.
    if (settings.SummaryMove && *settings.SummaryMove == text) return;
    settings.SummaryMove = text;
    settings.Save();
    Raise(Note<Self>{"MovesUnusableOnly", &Self::SummaryPolicyChanged});
    Raise(Note<Self>{"MovesWeakerAndUnusable", &Self::SummaryPolicyChanged});
    // Comes after the setting is stored, because the rebuild reads the policy back through
    // SummaryPolicy.
    RefreshStorage();
}

// Rebuilt from scratch.
void SummaryViewModel::RefreshStorage() {
    // While the page is hidden the previous summary stays in place and nothing is signalled; a
    // policy changed meanwhile takes effect at the next call made with the page shown.
    if (!window_->SummaryShown()) return;
    if (screening_.AllRows().empty()) storage_.reset();
    else storage_.reset(StorageSummary::Build(screening_.AllRows(), MovePolicy(SummaryPolicy())).release());
    // The groups, sort headers and HasFramesToMove share this notify signal, so one raise makes
    // bindings read them all again.
    Raise(Note<Self>{"Storage", &Self::SummaryChanged});
    if (commands_->MoveOut) commands_->MoveOut->RaiseCanExecuteChanged();
}

// Sorts a copy of the list on each read. The groups themselves belong to the summary, so the
// pointers must not be kept past the next RefreshStorage.
QList<SummaryGroup*> SummaryViewModel::SummaryGroups() const {
    if (!storage_) return {};
    QList<SummaryGroup*> groups = storage_->Groups();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SummaryGroup* a, const SummaryGroup* b) { return collator.compare(a->Label(), b->Label()) < 0; });
    // Equal keys keep the label order in either direction.
    const QString& key = sortKey_;
    const bool descending = descending_;
    auto less = [&](const SummaryGroup* a, const SummaryGroup* b) -> bool {
        if (key == QLatin1String("target")) return collator.compare(a->Label().toUpper(), b->Label().toUpper()) < 0;
        if (key == QLatin1String("frames")) return a->Frames() < b->Frames();
        if (key == QLatin1String("time")) return a->KeptHours() < b->KeptHours();
        if (key == QLatin1String("action")) return a->MoveCount() < b->MoveCount();
        // Serves "frees" and also any key not matched above.
        return a->FreedBytes() < b->FreedBytes();
    };
    // Descending swaps the arguments instead of negating the result, since a negated "less" would
    // be true for equal items and break the ordering std::stable_sort requires. With frames A 3, B
    // 7, C 3 this gives B, A, C; reversing an ascending list would give B, C, A.
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SummaryGroup* a, const SummaryGroup* b) { return descending ? less(b, a) : less(a, b); });
    return groups;
}

QString SummaryViewModel::SortHeader(const QString& key, const QString& caption) const {
    if (key != sortKey_) return caption;
    return caption + (descending_ ? QStringLiteral(" \u25BC") : QStringLiteral(" \u25B2"));
}

QString SummaryViewModel::SummaryTargetHeader() const {
    return SortHeader(QStringLiteral("target"), QStringLiteral("TARGET \u00B7 FILTER"));
}
QString SummaryViewModel::SummaryFramesHeader() const { return SortHeader(QStringLiteral("frames"), QStringLiteral("FRAMES")); }
QString SummaryViewModel::SummaryTimeHeader() const { return SortHeader(QStringLiteral("time"), QStringLiteral("GOOD TIME")); }
QString SummaryViewModel::SummaryFreesHeader() const { return SortHeader(QStringLiteral("frees"), QStringLiteral("FREES")); }
QString SummaryViewModel::SummaryActionHeader() const { return SortHeader(QStringLiteral("action"), QStringLiteral("ACTION")); }

// A repeated key flips the direction; a new key starts descending, except "target", which starts
// ascending. From the initial "frees" descending, choosing "target" gives ascending, "target"
// again descending, and "frames" then descending.
void SummaryViewModel::SortSummary(const QString& key) {
    if (key == sortKey_) {
        descending_ = !descending_;
    } else {
        sortKey_ = key;
        descending_ = key != QLatin1String("target");
    }
    Raise(Note<Self>{"SummaryGroups", &Self::SummaryChanged});
}

void SummaryViewModel::OpenSummaryPick(SummaryPick* pick) {
    // An empty focus set would still count as a focus and make InFocus turn down every row, so an
    // empty pick is ignored.
    if (!pick || pick->Frames().empty()) return;
    // A rail node chosen earlier would hide the pick's frames of other sessions.
    window_->ShowEverySession();
    std::unordered_set<const FrameRow*> focus;
    for (const auto& row : pick->Frames()) focus.insert(row.get());
    focus_ = std::move(focus);
    // Holding the rows also keeps their addresses from being reused, so a raw pointer in the set
    // cannot match a newer row.
    focusRows_ = pick->Frames();
    focusTitle_ = pick->Title();
    Raise(Note<Self>{"HasFocus", &Self::FocusChanged});
    // Must follow the new focus and precede the sheet, which selects the first row still shown.
    window_->RefilterRows();
    window_->ShowFocusedSheet();
}

void SummaryViewModel::DropFocus() {
    if (!focus_) return;
    focus_.reset();
    focusRows_.clear();
    focusTitle_.clear();
    Raise(Note<Self>{"HasFocus", &Self::FocusChanged});
}

// Without a focus the rows are not filtered again.
void SummaryViewModel::ClearFocus() {
    if (!focus_) return;
    DropFocus();
    window_->RefilterRows();
}

void SummaryViewModel::BackToSummary() {
    ClearFocus();
    window_->SetView(QStringLiteral("summary"));
}

bool SummaryViewModel::HasFramesToMove() const {
    return storage_ && storage_->FramesToMove() > 0 && !window_->IsScanRunning();
}

void SummaryViewModel::ScanRunningChanged() {
    if (commands_->MoveOut) commands_->MoveOut->RaiseCanExecuteChanged();
}

// Does not look at the scan or the frame count itself; the command's predicate, HasFramesToMove,
// does that.
void SummaryViewModel::MoveOut() {
    if (!storage_) return;
    window_->Moves().OpenMove(storage_->ToMove(), QStringLiteral("rejected"));
}

void SummaryViewModel::MoveGroup(SummaryGroup* group) {
    // This command has no predicate, so the scan is checked here.
    if (!group || window_->IsScanRunning()) return;
    FrameMoves& moves = window_->Moves();
    // The word follows the policy the group was built with, not the current setting.
    moves.OpenMove(group->ToMove(), group->Policy() == MovePolicy::WeakerAndUnusable ? QStringLiteral("rejected")
                                                                                      : QStringLiteral("unusable"));
    // The title is extended only if the dialog actually opened, and after OpenMove, so that the
    // group's label is added to this move's title.
    if (moves.IsMoveVisible()) moves.SetMoveTitle(moves.MoveTitle() + QStringLiteral(" of ") + group->Label());
}

// Offered only when the scan measured light frames: a scan without metrics has no verdicts to show.
void SummaryViewModel::OfferNextSteps() {
    int measured = 0;
    for (const auto& row : screening_.AllRows())
        if (row->IsLight() && row->Result().Measured) ++measured;
    // The pulse depends on measured frames alone, so it still comes when the panel is switched off
    // in the settings.
    viewsPulse_ = measured > 0;
    if (AppSettings::Current().ShowNextSteps && measured > 0) {
        nextStepsText_ = QStringLiteral("Scan finished: ") + N0(window_->GoodCount()) + QStringLiteral(" good, ") +
                         N0(window_->BadCount()) + QStringLiteral(" rejected.");
        nextStepsVisible_ = true;
    }
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
}

void SummaryViewModel::EndNextStepsOffer() {
    if (!nextStepsVisible_ && !viewsPulse_) return;
    nextStepsVisible_ = viewsPulse_ = false;
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
}

// Hides the panel but leaves the pulse set; EndNextStepsOffer clears both.
void SummaryViewModel::OpenNextStep(const QString& view) {
    nextStepsVisible_ = false;
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
    window_->SetView(view);
}

void SummaryViewModel::CloseNextSteps() {
    nextStepsVisible_ = false;
    Raise(Note<Self>{"NextStepsVisible", &Self::NextStepsChanged});
}

void SummaryViewModel::HideNextStepsForGood() {
    CloseNextSteps();
    AppSettings::Current().ShowNextSteps = false;
    AppSettings::Current().Save();
}

Command* SummaryViewModel::SetSummaryMoveCommand() {
    return SummaryCommand(commands_->SetMove, [this](const QVariant& p) { SetSummaryMove(p.toString()); });
}
Command* SummaryViewModel::OpenSummaryPickCommand() {
    // A parameter that is not a SummaryPick becomes null in the cast, and OpenSummaryPick ignores
    // null.
    return SummaryCommand(commands_->OpenPick, [this](const QVariant& p) { OpenSummaryPick(qobject_cast<SummaryPick*>(p.value<QObject*>())); });
}
Command* SummaryViewModel::SortSummaryCommand() {
    return SummaryCommand(commands_->Sort, [this](const QVariant& p) { SortSummary(p.toString()); });
}
Command* SummaryViewModel::MoveOutCommand() {
    // The predicate's answer changes with the summary and the scan, so RefreshStorage and
    // ScanRunningChanged both announce it.
    return SummaryCommand(commands_->MoveOut, [this](const QVariant&) { MoveOut(); }, [this](const QVariant&) { return HasFramesToMove(); });
}
Command* SummaryViewModel::MoveGroupCommand() {
    return SummaryCommand(commands_->MoveGroup, [this](const QVariant& p) { MoveGroup(qobject_cast<SummaryGroup*>(p.value<QObject*>())); });
}
Command* SummaryViewModel::OpenNextStepCommand() {
    return SummaryCommand(commands_->OpenNextStep, [this](const QVariant& p) { OpenNextStep(p.toString()); });
}
Command* SummaryViewModel::ClearFocusCommand() { return SummaryCommand(commands_->ClearFocus, [this](const QVariant&) { ClearFocus(); }); }
Command* SummaryViewModel::BackToSummaryCommand() {
    return SummaryCommand(commands_->BackToSummary, [this](const QVariant&) { BackToSummary(); });
}
Command* SummaryViewModel::CloseNextStepsCommand() {
    return SummaryCommand(commands_->CloseNextSteps, [this](const QVariant&) { CloseNextSteps(); });
}
Command* SummaryViewModel::HideNextStepsForGoodCommand() {
    return SummaryCommand(commands_->HideNextSteps, [this](const QVariant&) { HideNextStepsForGood(); });
}

}  // namespace halvora::app
