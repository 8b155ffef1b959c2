// Two stacks of a session compared: as measured text, by blinking between them every 0.7 s, in a
// split view with a movable divider and as a difference picture on the anchor stack's grid. The
// three views exclude one another; each sets its picture only once everything it needs is made.
#include <new>

#include <QtConcurrent/QtConcurrent>

#include "core/Error.h"
#include "shell/Command.h"
#include "shell/NightVision.h"
#include "engine/stacking/StackMeasure.h"
#include "screening/FrameRow.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackingSession.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

// Two stored stacks of a session read for a comparison.
struct MainViewModel::PreparedPair {
    // Stays false on every early return of PreparePairAsync, so callers test this one flag before
    // they dereference the session or either entry.
    bool Ready = false;
    std::shared_ptr<SessionGroup> Session;
    // Both are filled by store lookups before the pictures load, so one or both can hold a value
    // while Ready is still false.
    std::optional<StackEntry> A, B;
};

namespace {

// The sentence of a failure that reading, measuring or comparing stacks may meet; none otherwise.
std::optional<std::string> StackFailure(const std::exception_ptr& failure) {
    // Reading failures get their own sentence first. After that only running out of memory is
    // recognised, and an empty result tells the caller that the failure is unexpected and has to
    // be rethrown.
    if (auto message = ReadingFailure(failure)) return message;
    try {
        // An exception_ptr can't be inspected directly, so it is rethrown here just to let the
        // handlers sort it by type. The catch-all keeps it from leaving this function.
        std::rethrow_exception(WorkerFailure(failure));
    } catch (const std::bad_alloc&) {
        return std::string("Not enough memory.");
    } catch (...) {
    }
    return std::nullopt;
}

// Gives back the session only when it is an all-nights one. A null or ordinary session becomes
// null, and the loading and showing calls below are handed that null in its place.
std::shared_ptr<SessionGroup> JoinedOnly(const std::shared_ptr<SessionGroup>& session) {
    return session && session->IsAllNights ? session : nullptr;
}

}  // namespace

// These getters go through StoredIfMade, which may be null, so each one falls back to an empty,
// false or centred value. The blink getters read stacking_ directly and need no fallback.
bool MainViewModel::CanCompareStacks() const { return StoredIfMade() && StoredIfMade()->CanCompare; }
QString MainViewModel::StackComparison() const { return StoredIfMade() ? StoredIfMade()->Comparison : QString(); }
bool MainViewModel::IsComparingStacks() const { return StoredIfMade() && StoredIfMade()->Comparing; }
bool MainViewModel::StackBlinking() const { return stacking_->Blinking; }
QImage MainViewModel::StackSplitSource() const { return StoredIfMade() ? StoredIfMade()->SplitSource : QImage(); }
QString MainViewModel::StackSplitLeft() const { return StoredIfMade() ? StoredIfMade()->SplitLeft : QString(); }
QString MainViewModel::StackSplitRight() const { return StoredIfMade() ? StoredIfMade()->SplitRight : QString(); }
QColor MainViewModel::StackSplitLeftBrush() const { return StoredIfMade() ? StoredIfMade()->SplitLeftBrush : QColor(); }
QColor MainViewModel::StackSplitRightBrush() const { return StoredIfMade() ? StoredIfMade()->SplitRightBrush : QColor(); }
double MainViewModel::StackSplitPosition() const { return StoredIfMade() ? StoredIfMade()->SplitPosition : 0.5; }
int MainViewModel::StackBlinkA() const { return stacking_->BlinkA; }
int MainViewModel::StackBlinkB() const { return stacking_->BlinkB; }

// Clamps before comparing, so dragging past an edge is quiet: with the divider at 1.0, a value of
// 1.3 becomes 1.0, equals the stored one and emits nothing.
void MainViewModel::SetStackSplitPosition(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (Stored().SplitPosition == value) return;
    Stored().SplitPosition = value;
    emit StackSplitChanged();
}

// Accepts the same set as the other side; PreparePairAsync is what refuses an equal pair. The
// blink timer reads both choices on each tick, so a change made while blinking takes effect at the
// next flip.
void MainViewModel::SetStackBlinkA(int set) {
    if (stacking_->BlinkA == set) return;
    stacking_->BlinkA = set;
    emit StackBlinkChanged();
}

void MainViewModel::SetStackBlinkB(int set) {
    if (stacking_->BlinkB == set) return;
    stacking_->BlinkB = set;
    emit StackBlinkChanged();
}

// Exchanges the two sides in one step with a single signal. Two setter calls would pass through a
// state where both sides name the same set.
void MainViewModel::SwapStackBlink() {
    std::swap(stacking_->BlinkA, stacking_->BlinkB);
    emit StackBlinkChanged();
}

void MainViewModel::StopStackBlink() {
    // The timer goes before the flag is tested because the two don't live equally long: Blinking
    // is already true while the first picture is still being shown and no timer exists. Clearing
    // the flag in that gap makes ToggleStackBlinkAsync give up before it creates one.
    if (StoredIfMade()) StoredIfMade()->BlinkTimer.reset();
    if (!stacking_->Blinking) return;
    stacking_->Blinking = false;
    emit StackBlinkChanged();
}

StackAlignment MainViewModel::AlignOf(const std::optional<StackEntry>& anchor, const StackEntry& entry) {
    // The app:: prefix is required. Unqualified, the name would find this member first and hide
    // the free function that takes the measures and alignments.
    return app::AlignOf(*stacking_->Measures, *Stored().Alignments, anchor, entry);
}

void MainViewModel::UpdateCanCompare(const std::shared_ptr<SessionGroup>& session) {
    StackStore* store = Stacks();
    // Counts the sets that have a stored stack. Without a store or a session the count stays 0,
    // which turns comparing off, and the signal goes out only when the answer flips, for example
    // when the count goes from 1 to 2.
    int count = 0;
    if (store && session)
        for (int set = 0; set < StackSets::kCount; ++set)
            if (store->Find(StackKeyOf(*session, set))) ++count;
    StoredStackState& st = Stored();
    if (st.CanCompare == (count > 1)) return;
    st.CanCompare = count > 1;
    emit StackCompareChanged();
}

// Does nothing unless a difference is on display, so other views can call it freely before they
// open. The saved picture is put back and DiffShown cleared before the signal and the refreshes,
// so that they see the ordinary stack again.
void MainViewModel::HideDifference() {
    if (!StoredIfMade() || !StoredIfMade()->DiffShown) return;
    StoredStackState& st = *StoredIfMade();
    StackDialogViewModel& d = *StackDialog();
    d.SetStackPicture(st.StackUnderDifference);
    st.StackUnderDifference = QImage();
    st.DiffShown = false;
    emit stackingModel_->StackShownChanged();
    stackingModel_->RefreshStackTabs();
    stackingModel_->RefreshStackStatsAsync();
}

Async MainViewModel::CompareStacksAsync() {
    StoredStackState& st = Stored();
    const auto session = selectedRow_ ? selectedRow_->Session() : nullptr;
    StackStore* store = Stacks();
    // Comparing doubles as a guard against a second run while the first is suspended in its await.
    if (!session || !store || st.Comparing) co_return;
    std::vector<std::pair<int, StackEntry>> stacks;
    for (int set = 0; set < StackSets::kCount; ++set)
        if (auto entry = store->Find(StackKeyOf(*session, set))) stacks.emplace_back(set, std::move(*entry));
    if (stacks.size() < 2) {
        st.Comparison = QStringLiteral("Make a second stack from another set of frames to compare.");
        emit StackCompareChanged();
        co_return;
    }
    st.Comparing = true;
    st.Comparison = QStringLiteral("Measuring the stacks\u2026");
    emit StackCompareChanged();
    const auto caches = stacking_->Measures;
    // The worker gets the caches pointer and the entries by value and doesn't touch the view
    // model. The first stack found is the reference for the rest: with sets 0, 2 and 3 stored, the
    // text holds 0 against 2, a blank line, then 0 against 3.
    QFuture<std::string> measuring = QtConcurrent::run([caches, stacks] {
        const auto reference = MeasureStack(*caches, stacks[0].second, stacks[0].first);
        std::string text;
        for (size_t i = 1; i < stacks.size(); ++i) {
            if (!text.empty()) text += "\n\n";
            text += engine::stacking::StackMeasure::Compare(reference,
                                                             MeasureStack(*caches, stacks[i].second, stacks[i].first));
        }
        return text;
    });
    std::exception_ptr failure;
    std::string text;
    try {
        text = co_await Await(this, measuring);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared ahead of the failure branch, so success, a known failure and a rethrown one all
    // leave the command ready to run again.
    st.Comparing = false;
    if (failure) {
        const auto message = StackFailure(failure);
        if (!message) {
            // The signal has to go out before the rethrow, or the view would go on showing the
            // comparison as running.
            emit StackCompareChanged();
            std::rethrow_exception(WorkerFailure(failure));
        }
        st.Comparison = QStringLiteral("Could not measure the stacks: ") + QString::fromStdString(*message);
    } else {
        st.Comparison = QString::fromStdString(text);
    }
    emit StackCompareChanged();
}

Async MainViewModel::OpenStackComparisonAsync() {
    StackDialogViewModel& d = *StackDialog();
    const auto session = selectedRow_ ? selectedRow_->Session() : nullptr;
    if (d.IsStacking() || !session) co_return;
    // Counts the stacks afresh from the store instead of relying on CanCompare, which is only as
    // recent as the last UpdateCanCompare call.
    int count = 0;
    if (StackStore* store = Stacks())
        for (int set = 0; set < StackSets::kCount; ++set)
            if (store->Find(StackKeyOf(*session, set))) ++count;
    if (count < 2) {
        SetStatus(QStringLiteral("Make a second stack to compare. Right-click the session and pick all frames or the "
                                 "rejected ones."),
                  true);
        co_return;
    }
    if (d.BuildUpVisible()) {
        d.SetBuildUpVisible(false);
    }
    SetViewMode(0);
    // A stack already on display is kept. Otherwise one is shown first, and awaited, so the
    // statistics and tabs refresh after it.
    if (!stacking_->Shown) {
        const QFuture<void> showing = ShowStackAsync().Future;
        co_await Await(this, showing);
    }
    stackingModel_->RefreshStackStatsAsync();
    stackingModel_->RefreshStackTabs();
}

// Fills the caller's pair instead of returning a value. The shared pointer keeps the pair alive
// across the awaits, and callers wait for the returned future before they read it.
Async MainViewModel::PreparePairAsync(std::shared_ptr<PreparedPair> pair) {
    const StackingSession& s = *stacking_;
    const auto session = stackingModel_->ShownStackSession();
    StackStore* store = Stacks();
    if (!s.Shown || !session || !store) co_return;
    // Copied before the first await, because the choices can change while the pictures load.
    const int a = s.BlinkA, b = s.BlinkB;
    if (a == b) {
        SetStatus(QStringLiteral("Pick two different stacks to compare."), true);
        co_return;
    }
    pair->A = store->Find(StackKeyOf(*session, a));
    pair->B = store->Find(StackKeyOf(*session, b));
    if (!pair->A || !pair->B) {
        // Names the stack that is absent: b when A was found, otherwise a. If neither exists, only
        // a is named.
        SetStatus(QStringLiteral("No ") + QString::fromUtf8(StackSets::Of(pair->A ? b : a).InTexts) +
                      QStringLiteral(" stack yet. Right-click the session to make one."),
                  true);
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The two loads run one after the other, and a failure of the first skips the second.
        // ToggleStackSplitAsync relies on this step having finished before it asks for B's cached
        // picture.
        const QFuture<void> loadA = LoadStackAsync(*pair->A, JoinedOnly(session)).Future;
        co_await Await(this, loadA);
        const QFuture<void> loadB = LoadStackAsync(*pair->B, JoinedOnly(session)).Future;
        co_await Await(this, loadB);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto message = StackFailure(failure);
        if (!message) std::rethrow_exception(WorkerFailure(failure));
        SetStatus(QStringLiteral("Could not read the stacks: ") + QString::fromStdString(*message), true);
        co_return;
    }
    pair->Session = session;
    // Set last, once both loads have succeeded.
    pair->Ready = true;
}

Async MainViewModel::ToggleStackBlinkAsync() {
    StoredStackState& st = Stored();
    // Either sign of a running blink counts as on, so a second press also stops one that is still
    // waiting for its first picture and has no timer yet.
    if (stacking_->Blinking || st.BlinkTimer) {
        StopStackBlink();
        co_return;
    }
    auto pair = std::make_shared<PreparedPair>();
    const QFuture<void> preparing = PreparePairAsync(pair).Future;
    co_await Await(this, preparing);
    if (!pair->Ready) co_return;
    if (!st.SplitSource.isNull()) {
        st.SplitSource = QImage();
        emit StackSplitChanged();
    }
    // Their statistics get ready while the pictures flip; a failure here only leaves them unmeasured.
    const auto caches = stacking_->Measures;
    // Entries and set numbers are copied into the task, so it doesn't depend on the pair or the
    // view model. The future is not awaited, and dropping a QtConcurrent::run future neither
    // cancels the task nor waits for it.
    [[maybe_unused]] const QFuture<void> warming = QtConcurrent::run([caches, a = *pair->A, b = *pair->B, setA = stacking_->BlinkA, setB = stacking_->BlinkB] {
        try {
            MeasureStack(*caches, a, setA);
            MeasureStack(*caches, b, setB);
        } catch (const engine::Error&) {
        }
    });
    // Remembers which session the blink belongs to. The timer compares it on each tick and stops
    // when another session's stack is shown.
    st.BlinkKey = app::StackKey(*pair->Session);
    stacking_->Blinking = true;
    emit StackBlinkChanged();
    const QFuture<void> showing = ShowEntryAsync(*pair->A, JoinedOnly(pair->Session)).Future;
    co_await Await(this, showing);
    // StopStackBlink may have run during the await. Without this test a timer would start for a
    // blink that has already been switched off.
    if (!stacking_->Blinking) co_return;
    st.BlinkTimer = std::make_unique<QTimer>();
    st.BlinkTimer->setInterval(700);
    connect(st.BlinkTimer.get(), &QTimer::timeout, this, [this] {
        const StackingSession& s = *stacking_;
        StoredStackState& state = Stored();
        const auto session = stackingModel_->ShownStackSession();
        StackStore* store = Stacks();
        if (s.Shown && !StackDialog()->IsStacking() && session && app::StackKey(*session) == state.BlinkKey && store) {
            // Picks the side that is not on display: with A = 0 and B = 2, a shown 0 leads to 2
            // and a shown 2 back to 0. If some third set is shown, the next flip goes to A.
            const int next = s.ShownSet == s.BlinkA ? s.BlinkB : s.BlinkA;
            if (const auto entry = store->Find(StackKeyOf(*session, next))) {
                ShowEntryAsync(*entry, JoinedOnly(session));
                return;
            }
        }
        // Reached when any condition above fails, or when the next stack is no longer in the
        // store, so the blink ends instead of ticking on without a picture.
        StopStackBlink();
    });
    st.BlinkTimer->start();
}

Async MainViewModel::ToggleStackSplitAsync() {
    StoredStackState& st = Stored();
    // A non-null SplitSource is itself the sign that the split is open; there is no separate flag.
    if (!st.SplitSource.isNull()) {
        st.SplitSource = QImage();
        emit StackSplitChanged();
        co_return;
    }
    StopStackBlink();
    HideDifference();
    auto pair = std::make_shared<PreparedPair>();
    const QFuture<void> preparing = PreparePairAsync(pair).Future;
    co_await Await(this, preparing);
    if (!pair->Ready) co_return;
    // Holding the QImage here keeps B's pixels alive through the await below, whatever happens to
    // the cache meanwhile.
    const QImage right = stackingModel_->CachedStackPicture(pair->B->Key);
    const QFuture<void> showing = ShowEntryAsync(*pair->A, JoinedOnly(pair->Session)).Future;
    co_await Await(this, showing);
    // The sets come from the entries' keys, not from BlinkA and BlinkB, which may have changed
    // during the awaits. The labels and colours therefore match the pictures actually loaded.
    const int a = SetOfKey(pair->A->Key), b = SetOfKey(pair->B->Key);
    st.SplitLeft = QString::fromUtf8(StackSets::Of(a).StatsTitle);
    st.SplitRight = QString::fromUtf8(StackSets::Of(b).StatsTitle);
    st.SplitLeftBrush = StackSetStyle::Accent(a);
    st.SplitRightBrush = StackSetStyle::Accent(b);
    st.SplitPosition = 0.5;
    // Assigned after the labels, colours and centred divider, since this is what opens the split.
    // One signal then announces them all together.
    st.SplitSource = right;
    emit StackSplitChanged();
}

Async MainViewModel::ToggleStackDiffAsync() {
    StoredStackState& st = Stored();
    StackDialogViewModel& d = *StackDialog();
    if (st.DiffShown) {
        HideDifference();
        co_return;
    }
    StopStackBlink();
    if (!st.SplitSource.isNull()) {
        st.SplitSource = QImage();
        emit StackSplitChanged();
    }
    auto pair = std::make_shared<PreparedPair>();
    const QFuture<void> preparing = PreparePairAsync(pair).Future;
    co_await Await(this, preparing);
    if (!pair->Ready) co_return;
    const std::optional<StackEntry> anchor = app::AnchorOf(Stacks(), *pair->Session, StackSets::kCount);
    const int limit = FullResolutionDisplay() ? 0 : 2400;
    const int a = SetOfKey(pair->A->Key), b = SetOfKey(pair->B->Key);
    SetStatus(QStringLiteral("Comparing the stacks\u2026"), false);
    const auto measures = stacking_->Measures;
    // Held by the task as its own copy of the pointer, like the measures, so the worker doesn't
    // reach through the view model's state.
    const auto alignments = st.Alignments;
    QFuture<std::optional<StackDifference>> comparing =
        QtConcurrent::run([measures, alignments, anchor, first = *pair->A, second = *pair->B, limit] {
            return DifferenceOf(*measures, *alignments, anchor, first, second, limit);
        });
    std::optional<StackDifference> difference;
    std::exception_ptr failure;
    try {
        difference = co_await Await(this, comparing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto message = StackFailure(failure);
        if (!message) std::rethrow_exception(WorkerFailure(failure));
        SetStatus(QStringLiteral("Could not compare the stacks: ") + QString::fromStdString(*message), true);
        co_return;
    }
    // An empty result is not a failure: the comparison ran but yielded no picture. The view is
    // left as it was and only the status line changes.
    if (!difference) {
        SetStatus(QStringLiteral("The stacks are too alike for a difference picture."), true);
        co_return;
    }
    st.Difference = BgraImage(difference->Preview.Bgra, difference->Preview.Width, difference->Preview.Height);
    st.DifferenceA = a;
    st.DifferenceB = b;
    st.DifferenceNote = QString::fromStdString(DifferenceExplanation(a, b, difference->Gain, difference->Sigma));
    // The current picture must be saved before the next line replaces it, since HideDifference
    // puts this copy back.
    st.StackUnderDifference = d.StackPicture();
    d.SetStackPicture(st.Difference);
    st.DiffShown = true;
    emit stackingModel_->StackShownChanged();
    stackingModel_->RefreshStackTabs();
    const QFuture<void> stats = stackingModel_->RefreshStackStatsAsync().Future;
    // The note is written only after the statistics refresh has finished, so that the refresh
    // can't replace it. DiffShown is tested again because the difference may have been hidden
    // during the wait, and its note would then sit under an ordinary stack.
    co_await Await(this, stats);
    if (st.DiffShown) {
        d.SetStackStatsNote(st.DifferenceNote);
    }
    SetStatus(QStringLiteral("Difference shown."), false);
}

Command* MainViewModel::CompareStacksCommand() {
    // Each asynchronous command passes its own slot in Stored() and a lambda that returns the
    // coroutine's Async result to MakeAsyncCommand.
    return MakeAsyncCommand(Stored().CompareCommand, [this] { return CompareStacksAsync(); });
}
Command* MainViewModel::OpenStackComparisonCommand() {
    return MakeAsyncCommand(Stored().OpenComparisonCommand, [this] { return OpenStackComparisonAsync(); });
}
Command* MainViewModel::ToggleStackBlinkCommand() {
    return MakeAsyncCommand(Stored().BlinkCommand, [this] { return ToggleStackBlinkAsync(); });
}
Command* MainViewModel::ToggleStackSplitCommand() {
    return MakeAsyncCommand(Stored().SplitCommand, [this] { return ToggleStackSplitAsync(); });
}
Command* MainViewModel::ToggleStackDiffCommand() {
    return MakeAsyncCommand(Stored().DiffCommand, [this] { return ToggleStackDiffAsync(); });
}
Command* MainViewModel::SwapStackBlinkCommand() {
    // Swapping finishes at once, so it uses the plain command form, and the argument handed to the
    // command is ignored.
    return MakeCommand(Stored().SwapCommand, [this](const QVariant&) { SwapStackBlink(); });
}

}  // namespace halvora::app
