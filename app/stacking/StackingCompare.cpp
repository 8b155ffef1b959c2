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
#include "screening/ScreeningSource.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackingSession.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

// Two stored stacks of a session read for a comparison.
struct StackingViewModel::PreparedPair {
    // Set as the last step of PreparePairAsync, after both entries were found and both loads have
    // finished. While it is false the callers stop without touching their view.
    bool Ready = false;
    // The session shown when the preparing began. Callers go on with this one after their awaits
    // instead of asking again, since another session may be shown by then.
    std::shared_ptr<SessionGroup> Session;
    // Both hold a value when Ready is true. When just one stack is missing from the store, the
    // other may be filled while Ready stays false.
    std::optional<StackEntry> A, B;
};

namespace {

// The sentence of a failure that reading, measuring or comparing stacks may meet; none otherwise.
std::optional<std::string> StackFailure(const std::exception_ptr& failure) {
    // Reading failures bring their own sentence. What is not recognised there is thrown once more
    // below, as the type of an exception_ptr can only be told by catching it.
    if (auto message = ReadingFailure(failure)) return message;
    try {
        std::rethrow_exception(WorkerFailure(failure));
    } catch (const std::bad_alloc&) {
        return std::string("Not enough memory.");
    } catch (...) {
    }
    // No sentence means the failure is not one of the expected kinds: the callers throw it on
    // instead of showing it as a status.
    return std::nullopt;
}

// Passes the session on only when it joins all nights; a null session and a single night both give
// null.
std::shared_ptr<SessionGroup> JoinedOnly(const std::shared_ptr<SessionGroup>& session) {
    return session && session->IsAllNights ? session : nullptr;
}

}  // namespace

// stored_ can be null, so the getters that read it fall back to a default value.
bool StackingViewModel::CanCompareStacks() const { return stored_ && stored_->CanCompare; }
QString StackingViewModel::StackComparison() const { return stored_ ? stored_->Comparison : QString(); }
bool StackingViewModel::IsComparingStacks() const { return stored_ && stored_->Comparing; }
bool StackingViewModel::StackBlinking() const { return session_->Blinking; }
QImage StackingViewModel::StackSplitSource() const { return stored_ ? stored_->SplitSource : QImage(); }
QString StackingViewModel::StackSplitLeft() const { return stored_ ? stored_->SplitLeft : QString(); }
QString StackingViewModel::StackSplitRight() const { return stored_ ? stored_->SplitRight : QString(); }
QColor StackingViewModel::StackSplitLeftBrush() const { return stored_ ? stored_->SplitLeftBrush : QColor(); }
QColor StackingViewModel::StackSplitRightBrush() const { return stored_ ? stored_->SplitRightBrush : QColor(); }
// The split has no flag of its own: a non-null SplitSource is what makes it visible, and putting
// an empty image there closes it.
bool StackingViewModel::StackSplitVisible() const { return stored_ && !stored_->SplitSource.isNull(); }
double StackingViewModel::StackSplitPosition() const { return stored_ ? stored_->SplitPosition : 0.5; }
int StackingViewModel::StackBlinkA() const { return session_->BlinkA; }
int StackingViewModel::StackBlinkB() const { return session_->BlinkB; }

void StackingViewModel::SetStackSplitPosition(double value) {
    value = std::clamp(value, 0.0, 1.0);
    // Compared after the clamping, so dragging on past the edge stays quiet: 1.3 is stored as 1.0
    // and signalled, a following 1.7 becomes 1.0 too and signals nothing.
    if (StoredState().SplitPosition == value) return;
    StoredState().SplitPosition = value;
    emit StackSplitChanged();
}

// The blink timer reads both sets at each tick, so a change made while blinking shows from the
// next tick on. Equal sets are accepted here and turned down in PreparePairAsync.
void StackingViewModel::SetStackBlinkA(int set) {
    if (session_->BlinkA == set) return;
    session_->BlinkA = set;
    emit StackBlinkChanged();
}

void StackingViewModel::SetStackBlinkB(int set) {
    if (session_->BlinkB == set) return;
    session_->BlinkB = set;
    emit StackBlinkChanged();
}

// An open split keeps its sides, because its picture and labels were fixed when it opened; the new
// order counts from the next opening.
void StackingViewModel::SwapStackBlink() {
    std::swap(session_->BlinkA, session_->BlinkB);
    emit StackBlinkChanged();
}

// Also ends a blink that is still starting: ToggleStackBlinkAsync raises Blinking before it waits
// for the first picture and makes no timer if it finds the flag lowered afterwards.
void StackingViewModel::StopStackBlink() {
    if (stored_) stored_->BlinkTimer.reset();
    if (!session_->Blinking) return;
    session_->Blinking = false;
    emit StackBlinkChanged();
}

StackAlignment StackingViewModel::AlignOf(const std::optional<StackEntry>& anchor, const StackEntry& entry) {
    // The app:: is needed: inside the class the plain name finds this member and hides the free
    // function.
    return app::AlignOf(*session_->Measures, *StoredState().Alignments, anchor, entry);
}

// Without a store or a session the count stays 0, which turns comparing off.
void StackingViewModel::UpdateCanCompare(const std::shared_ptr<SessionGroup>& session) {
    StackStore* store = Stacks();
    int count = 0;
    if (store && session)
        for (int set = 0; set < StackSets::kCount; ++set)
            if (store->Find(StackKeyOf(*session, set))) ++count;
    StoredStackState& st = StoredState();
    // Only a changed answer is signalled: going from one stack to two is, from two to three is
    // not.
    if (st.CanCompare == (count > 1)) return;
    st.CanCompare = count > 1;
    emit StackCompareChanged();
}

void StackingViewModel::HideDifference() {
    // Does nothing unless a difference is on screen, so callers need not test first.
    if (!stored_ || !stored_->DiffShown) return;
    StoredStackState& st = *stored_;
    StackDialogViewModel& d = *StackDialog();
    // The picture saved by ToggleStackDiffAsync goes back on screen, and the saved copy is then
    // emptied so that it does not keep the pixels alive.
    d.SetStackPicture(st.StackUnderDifference);
    st.StackUnderDifference = QImage();
    st.DiffShown = false;
    emit StackShownChanged();
    RefreshStackTabs();
    RefreshStackStatsAsync();
}

Async StackingViewModel::CompareStacksAsync() {
    StoredStackState& st = StoredState();
    const auto session = SelectedSession();
    StackStore* store = Stacks();
    // Comparing keeps a second request out while one is being measured.
    if (!session || !store || st.Comparing) co_return;
    std::vector<std::pair<int, StackEntry>> stacks;
    // Gathered in ascending set order, so the lowest set with a stack becomes the reference. With
    // stacks in sets 0 and 2, stacks[0] is set 0 and set 2 is compared with it.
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
    const auto caches = session_->Measures;
    // The worker gets the entries by value and does not touch the view model, whose state belongs
    // to the UI thread.
    QFuture<std::string> measuring = QtConcurrent::run([caches, stacks] {
        const auto reference = MeasureStack(*caches, stacks[0].second, stacks[0].first);
        std::string text;
        for (size_t i = 1; i < stacks.size(); ++i) {
            // A blank line between comparisons: three stacks give two paragraphs, both against the
            // first stack.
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
        // Held back instead of handled here, so that Comparing is lowered below whether the
        // measuring worked or not.
        failure = std::current_exception();
    }
    // Must come before the rethrow below; a flag left up would make the test at the top refuse
    // every later comparison.
    st.Comparing = false;
    if (failure) {
        const auto message = StackFailure(failure);
        if (!message) {
            emit StackCompareChanged();
            std::rethrow_exception(WorkerFailure(failure));
        }
        st.Comparison = QStringLiteral("Could not measure the stacks: ") + QString::fromStdString(*message);
    } else {
        st.Comparison = QString::fromStdString(text);
    }
    emit StackCompareChanged();
}

Async StackingViewModel::OpenStackComparisonAsync() {
    StackDialogViewModel& d = *StackDialog();
    const auto session = SelectedSession();
    if (d.IsStacking() || !session) co_return;
    // Counted afresh from the store, since CanCompare is only as recent as the last
    // UpdateCanCompare and may belong to another session.
    int count = 0;
    if (StackStore* store = Stacks())
        for (int set = 0; set < StackSets::kCount; ++set)
            if (store->Find(StackKeyOf(*session, set))) ++count;
    if (count < 2) {
        window_->SetStatus(QStringLiteral("Make a second stack to compare. Right-click the session and pick all frames or the "
                                 "rejected ones."),
                  true);
        co_return;
    }
    if (d.BuildUpVisible()) {
        d.SetBuildUpVisible(false);
    }
    window_->ShowSingleView();
    // A stack already on screen stays. Otherwise the showing is awaited, so that the statistics
    // and tabs below are refreshed after it.
    if (!session_->Shown) {
        const QFuture<void> showing = ShowStackAsync().Future;
        co_await Await(this, showing);
    }
    RefreshStackStatsAsync();
    RefreshStackTabs();
}

// Fills the pair for the three views and reports expected failures in the status line itself. The
// shared pointer is taken by value so that the pair lives as long as this coroutine, across its
// awaits.
Async StackingViewModel::PreparePairAsync(std::shared_ptr<PreparedPair> pair) {
    const StackingSession& s = *session_;
    const auto session = ShownStackSession();
    StackStore* store = Stacks();
    if (!s.Shown || !session || !store) co_return;
    // Copied once, so that a choice changed during the loads below does not mix two pairs.
    const int a = s.BlinkA, b = s.BlinkB;
    if (a == b) {
        window_->SetStatus(QStringLiteral("Pick two different stacks to compare."), true);
        co_return;
    }
    pair->A = store->Find(StackKeyOf(*session, a));
    pair->B = store->Find(StackKeyOf(*session, b));
    if (!pair->A || !pair->B) {
        // Names the missing set: b when A was found, otherwise a. If both are missing, a is named.
        window_->SetStatus(QStringLiteral("No ") + QString::fromUtf8(StackSets::Of(pair->A ? b : a).InTexts) +
                      QStringLiteral(" stack yet. Right-click the session to make one."),
                  true);
        co_return;
    }
    std::exception_ptr failure;
    try {
        // One after the other: B's load starts once A's has ended, and a failure of A skips B.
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
        window_->SetStatus(QStringLiteral("Could not read the stacks: ") + QString::fromStdString(*message), true);
        co_return;
    }
    pair->Session = session;
    pair->Ready = true;
}

Async StackingViewModel::ToggleStackBlinkAsync() {
    StoredStackState& st = StoredState();
    // Either sign counts as blinking: between raising the flag and making the timer only the flag
    // is set, and a second press in that time has to stop the blink.
    if (session_->Blinking || st.BlinkTimer) {
        StopStackBlink();
        co_return;
    }
    auto pair = std::make_shared<PreparedPair>();
    const QFuture<void> preparing = PreparePairAsync(pair).Future;
    co_await Await(this, preparing);
    if (!pair->Ready) co_return;
    // The split closes only after the pair is ready, so a pair that cannot be prepared leaves it
    // open.
    if (!st.SplitSource.isNull()) {
        st.SplitSource = QImage();
        emit StackSplitChanged();
    }
    // Their statistics get ready while the pictures flip; a failure here only leaves them unmeasured.
    const auto caches = session_->Measures;
    // Nobody waits for this future, and dropping a QFuture neither blocks nor cancels its task.
    // The results are wanted only in the caches, where a later request finds them.
    [[maybe_unused]] const QFuture<void> warming = QtConcurrent::run([caches, a = *pair->A, b = *pair->B, setA = session_->BlinkA, setB = session_->BlinkB] {
        try {
            MeasureStack(*caches, a, setA);
            MeasureStack(*caches, b, setB);
        } catch (const engine::Error&) {
        }
    });
    // Remembered so that the timer can tell when another session has come on screen.
    st.BlinkKey = app::StackKey(*pair->Session);
    session_->Blinking = true;
    emit StackBlinkChanged();
    const QFuture<void> showing = ShowEntryAsync(*pair->A, JoinedOnly(pair->Session)).Future;
    co_await Await(this, showing);
    // StopStackBlink may have run during the await; a timer made now would start a blink already
    // ended.
    if (!session_->Blinking) co_return;
    st.BlinkTimer = std::make_unique<QTimer>();
    st.BlinkTimer->setInterval(700);
    connect(st.BlinkTimer.get(), &QTimer::timeout, this, [this] {
        const StackingSession& s = *session_;
        StoredStackState& state = StoredState();
        const auto session = ShownStackSession();
        StackStore* store = Stacks();
        if (s.Shown && !StackDialog()->IsStacking() && session && app::StackKey(*session) == state.BlinkKey && store) {
            // Any set other than BlinkA leads to BlinkA. With A = 0 and B = 2, a shown 0 is
            // followed by 2, a 2 by 0, and a 1 picked in between by 0 as well.
            const int next = s.ShownSet == s.BlinkA ? s.BlinkB : s.BlinkA;
            // Looked up at each tick, so a stack made again is shown from its new entry, and one
            // gone from the store ends the blink below.
            if (const auto entry = store->Find(StackKeyOf(*session, next))) {
                ShowEntryAsync(*entry, JoinedOnly(session));
                return;
            }
        }
        StopStackBlink();
    });
    st.BlinkTimer->start();
}

Async StackingViewModel::ToggleStackSplitAsync() {
    StoredStackState& st = StoredState();
    if (!st.SplitSource.isNull()) {
        st.SplitSource = QImage();
        emit StackSplitChanged();
        co_return;
    }
    // Blink and difference end before the pair is prepared, so they stay ended even when the
    // preparing fails.
    StopStackBlink();
    HideDifference();
    auto pair = std::make_shared<PreparedPair>();
    const QFuture<void> preparing = PreparePairAsync(pair).Future;
    co_await Await(this, preparing);
    if (!pair->Ready) co_return;
    // Taken before the await: QImage shares its pixels, so holding it costs no copy and keeps B's
    // picture even if the cache drops it meanwhile.
    const QImage right = CachedStackPicture(pair->B->Key);
    const QFuture<void> showing = ShowEntryAsync(*pair->A, JoinedOnly(pair->Session)).Future;
    co_await Await(this, showing);
    // The sets come from the prepared entries, not from BlinkA and BlinkB, which may have changed
    // during the awaits; the labels thus fit the pictures.
    const int a = SetOfKey(pair->A->Key), b = SetOfKey(pair->B->Key);
    st.SplitLeft = QString::fromUtf8(StackSets::Of(a).StatsTitle);
    st.SplitRight = QString::fromUtf8(StackSets::Of(b).StatsTitle);
    st.SplitLeftBrush = StackSetStyle::Accent(a);
    st.SplitRightBrush = StackSetStyle::Accent(b);
    st.SplitPosition = 0.5;
    // Set after the labels, colours and position, because this is what makes the split visible.
    st.SplitSource = right;
    emit StackSplitChanged();
}

Async StackingViewModel::ToggleStackDiffAsync() {
    StoredStackState& st = StoredState();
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
    const int limit = window_->FullResolutionDisplay() ? 0 : 2400;
    const int a = SetOfKey(pair->A->Key), b = SetOfKey(pair->B->Key);
    window_->SetStatus(QStringLiteral("Comparing the stacks\u2026"), false);
    const auto measures = session_->Measures;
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
        window_->SetStatus(QStringLiteral("Could not compare the stacks: ") + QString::fromStdString(*message), true);
        co_return;
    }
    // No difference is a result, not a failure: it gets its own message and the stack on screen
    // stays.
    if (!difference) {
        window_->SetStatus(QStringLiteral("The stacks are too alike for a difference picture."), true);
        co_return;
    }
    st.Difference = BgraImage(difference->Preview.Bgra, difference->Preview.Width, difference->Preview.Height);
    st.DifferenceA = a;
    st.DifferenceB = b;
    st.DifferenceNote = QString::fromStdString(DifferenceExplanation(a, b, difference->Gain, difference->Sigma));
    // Has to be saved before the next line replaces the picture; saved later it would be the
    // difference itself, and HideDifference could not bring the stack back.
    st.StackUnderDifference = d.StackPicture();
    d.SetStackPicture(st.Difference);
    st.DiffShown = true;
    emit StackShownChanged();
    RefreshStackTabs();
    const QFuture<void> stats = RefreshStackStatsAsync().Future;
    // Awaited so that the note below is set after the refresh has finished.
    co_await Await(this, stats);
    // The difference may have been hidden during the await, and its note would then stand under an
    // ordinary stack.
    if (st.DiffShown) {
        d.SetStackStatsNote(st.DifferenceNote);
    }
    window_->SetStatus(QStringLiteral("Difference shown."), false);
}

Command* StackingViewModel::ShowStackCommand() {
    return MakeAsyncCommand(StoredState().ShowCommand, [this] { return ShowStackAsync(); });
}
Command* StackingViewModel::CompareStacksCommand() {
    return MakeAsyncCommand(StoredState().CompareCommand, [this] { return CompareStacksAsync(); });
}
Command* StackingViewModel::OpenStackComparisonCommand() {
    return MakeAsyncCommand(StoredState().OpenComparisonCommand, [this] { return OpenStackComparisonAsync(); });
}
Command* StackingViewModel::ToggleStackBlinkCommand() {
    return MakeAsyncCommand(StoredState().BlinkCommand, [this] { return ToggleStackBlinkAsync(); });
}
Command* StackingViewModel::ToggleStackSplitCommand() {
    return MakeAsyncCommand(StoredState().SplitCommand, [this] { return ToggleStackSplitAsync(); });
}
Command* StackingViewModel::ToggleStackDiffCommand() {
    return MakeAsyncCommand(StoredState().DiffCommand, [this] { return ToggleStackDiffAsync(); });
}
Command* StackingViewModel::SwapStackBlinkCommand() {
    // A plain command, since the swap finishes at once; the argument is ignored.
    return MakeCommand(StoredState().SwapCommand, [this](const QVariant&) { SwapStackBlink(); });
}

}  // namespace halvora::app
