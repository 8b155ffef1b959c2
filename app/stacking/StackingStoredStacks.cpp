// Stored stacks shown again and saved: the session's stack or one entry, read on a worker, lined up
// on the session's first stored stack and rendered at most 2400 px wide unless the full-resolution
// display is on; the tabs' and rail's commands; the shown stack saved as FITS, JPEG or JPEG XL.
#include <QUrl>
#include <QtConcurrent/QtConcurrent>

#include "core/Error.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStackPictures.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

namespace {

// The reader's sentence, and whether the stack is gone (or is no stack) so that its entry may go.
std::optional<std::string> ReadFailure(const std::exception_ptr& failure, bool* gone, const StackEntry* entry) {
    // An empty message means a failure that isn't about reading, and gone is then left untouched.
    // The caller therefore has to set it to false beforehand.
    const std::optional<std::string> message = ReadingFailure(failure);
    if (message && gone && entry) {
        try {
            // IsStackGone judges the exception object itself, not its text, so the failure is
            // thrown once more to get hold of it.
            std::rethrow_exception(WorkerFailure(failure));
        } catch (const std::exception& e) {
            *gone = IsStackGone(*entry, e);
        }
    }
    return message;
}

}  // namespace

// The key is tried first because joined nights and stacks opened on their own are shown under a
// key of their own. Only without one is the key built from session and set.
std::optional<StackEntry> StackingViewModel::ShownStackEntry() {
    const StackingSession& s = *session_;
    StackStore* store = Stacks();
    if (!s.Shown || !store) return std::nullopt;
    if (!s.ShownKey.empty()) return store->Find(s.ShownKey);
    const auto session = ShownStackSession();
    return session ? store->Find(StackKeyOf(*session, s.ShownSet)) : std::nullopt;
}

// Fills the caches for one entry and puts nothing on screen. The caches are written only after the
// worker has finished, so a failed read leaves them as they were and its exception reaches the
// awaiting caller.
Async StackingViewModel::LoadStackAsync(StackEntry entry, std::shared_ptr<SessionGroup> group) {
    StoredStackState& st = StoredState();
    const std::string key = entry.Key;
    if (st.Pictures.Find(key)) {
        // A picture can be cached without its solution, which is then read alone. An empty
        // solution is stored too and counts as an answer, so the file isn't asked again.
        if (!st.Solutions.count(key)) {
            const std::string path = entry.Path;
            QFuture<std::optional<engine::solve::PlateSolution>> reading =
                QtConcurrent::run([path] { return app::SolutionOf(path); });
            st.Solutions[key] = co_await Await(this, reading);
        }
        co_return;
    }
    const int set = SetOfKey(key);
    const auto session = group ? group : (SelectedSession());
    std::optional<StackEntry> anchor;
    // Set 0 is loaded without an anchor. For the other sets the anchor is the stack they are lined
    // up on, so that switching between sets doesn't shift the picture.
    if (session && set > 0) anchor = app::AnchorOf(Stacks(), *session, set);
    const bool full = window_->FullResolutionDisplay();
    // A width of 0 asks for the full resolution. The same choice is stored with the picture
    // further down.
    const int width = full ? 0 : 2400;
    const auto measures = session_->Measures;
    const auto alignments = st.Alignments;
    QFuture<LoadedStack> loading = QtConcurrent::run(
        [measures, alignments, entry, anchor, width] { return LoadStoredStack(*measures, *alignments, entry, anchor, width); });
    const LoadedStack loaded = co_await Await(this, loading);
    st.Pictures.Put(key, BgraImage(loaded.Preview.Bgra, loaded.Preview.Width, loaded.Preview.Height), full);
    st.Solutions[key] = loaded.Solution;
    // A note from an earlier load must not outlive it, so an empty one deletes the entry.
    // RefreshStackStatsAsync reads these notes for the text under the table.
    if (loaded.Alignment.Note.empty()) session_->AlignNotes.erase(key);
    else session_->AlignNotes[key] = loaded.Alignment.Note;
}

// Loads the entry if needed, then makes it the picture on show. Read failures end in the status
// line and a normal return, so callers who need to know must check what is shown.
Async StackingViewModel::ShowEntryAsync(StackEntry entry, std::shared_ptr<SessionGroup> group) {
    StoredStackState& st = StoredState();
    StackDialogViewModel& d = *StackDialog();
    // Asked before loading, because afterwards the picture is cached either way. A stack already
    // in memory is shown without any status message.
    const bool cached = st.Pictures.Find(entry.Key) != nullptr;
    if (!cached) window_->SetStatus(QStringLiteral("Reading the stack\u2026"), false);
    std::exception_ptr failure;
    try {
        const QFuture<void> loading = LoadStackAsync(entry, group).Future;
        co_await Await(this, loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bool gone = false;
        const std::optional<std::string> message = ReadFailure(failure, &gone, &entry);
        if (!message) std::rethrow_exception(WorkerFailure(failure));
        window_->SetStatus(QStringLiteral("Could not read the stack: ") + QString::fromStdString(*message), true);
        // Only a stack that is gone or is no stack leaves the store: a disk or rights problem may pass.
        if (gone) {
            if (StackStore* store = Stacks()) store->Remove(entry.Key);
            d.SetHasStack(false);
        }
        RefreshStackTabs();
        co_return;
    }
    const int set = SetOfKey(entry.Key);
    d.SetStackPicture(CachedStackPicture(entry.Key));
    d.SetBuildUpPictures({}, d.BuildUpCrop(), d.BuildUpSingleCrop());
    const auto session = group ? group : (SelectedSession());
    // ShowStackAsync reads this to return to the set last viewed for the session.
    if (session) st.LastSet[app::StackKey(*session)] = set;
    // Difference and colour are given up before the stack is displayed. A colour picture left in
    // place would still take precedence in ShownStackSolution.
    st.DiffShown = false;
    st.CurrentColour.reset();
    DisplayStack(QString::fromStdString(entry.Caption), set, group, entry.Key);
    d.SetShownStackDetail(session_->ShownDetail);
    d.SetHasStack(true);
    UpdateCanCompare(session);
    window_->UpdateSkyOverlay();
    if (!cached) window_->SetStatus(QStringLiteral("Stack shown."), false);
}

// Prefers the set last viewed. If none is remembered or its stack has left the store, EntryOf
// picks one; with nothing found the view is told there is no stack.
Async StackingViewModel::ShowStackAsync() {
    StackDialogViewModel& d = *StackDialog();
    const auto session = SelectedSession();
    StackStore* store = Stacks();
    std::optional<StackEntry> entry;
    if (session && store) {
        const StoredStackState& st = StoredState();
        if (const auto last = st.LastSet.find(app::StackKey(*session)); last != st.LastSet.end())
            entry = store->Find(StackKeyOf(*session, last->second));
        if (!entry) entry = app::EntryOf(store, *session);
    }
    if (!entry) {
        d.SetHasStack(false);
        co_return;
    }
    const QFuture<void> showing = ShowEntryAsync(*entry, nullptr).Future;
    co_await Await(this, showing);
}

Async StackingViewModel::SelectStackSetAsync(QString text) {
    StopStackBlink();
    // A null image means the split view is off. Blink and split end before the text is checked, so
    // even a refused choice stops them.
    if (!StoredState().SplitSource.isNull()) {
        StoredState().SplitSource = QImage();
        emit StackSplitChanged();
    }
    bool ok = false;
    const int set = text.toInt(&ok);
    StackStore* store = Stacks();
    const auto session = ShownStackSession();
    // The ok flag matters because toInt returns 0 for text that is no number, and 0 is a valid
    // set.
    if (!ok || set < 0 || set >= StackSets::kCount || !session || !store) co_return;
    const std::optional<StackEntry> entry = store->Find(StackKeyOf(*session, set));
    if (!entry) {
        window_->SetStatus(QStringLiteral("No ") + QString::fromUtf8(StackSets::Of(set).InTexts) +
                      QStringLiteral(" stack yet. Right-click the session to make one."),
                  true);
        co_return;
    }
    // A group is passed only for joined nights. For a single session null is enough, since
    // ShowEntryAsync then takes the selected session.
    const QFuture<void> showing = ShowEntryAsync(*entry, session->IsAllNights ? session : nullptr).Future;
    co_await Await(this, showing);
}

Async StackingViewModel::ShowSessionStackAsync(int set) {
    StackDialogViewModel& d = *StackDialog();
    if (d.IsStacking()) co_return;
    if (d.BuildUpVisible()) {
        d.SetBuildUpVisible(false);
    }
    window_->ShowSingleView();
    const QFuture<void> showing = SelectStackSetAsync(QString::number(set)).Future;
    co_await Await(this, showing);
}

Async StackingViewModel::RefreshStackPicturesAsync() {
    StackingSession& s = *session_;
    StoredStackState& st = StoredState();
    const auto session = ShownStackSession();
    if (!s.Shown || !session) co_return;
    // Both states are noted before the lines below clear them, so that they can be restored at the
    // end.
    const bool diffWasOn = st.DiffShown, splitWasOn = !st.SplitSource.isNull();
    StopStackBlink();
    st.SplitSource = QImage();
    HideDifference();
    st.Difference = QImage();
    // With the cached pictures forgotten, ShowEntryAsync has to read the file again and so follows
    // the display resolution now in force.
    ForgetStackPictures(*session);
    StackStore* store = Stacks();
    const std::optional<StackEntry> entry = store ? store->Find(StackKeyOf(*session, s.ShownSet)) : std::nullopt;
    if (!entry) co_return;
    const QFuture<void> showing = ShowEntryAsync(*entry, session->IsAllNights ? session : nullptr).Future;
    co_await Await(this, showing);
    // The toggles work as switches to on here, because difference and split were both turned off
    // above.
    if (diffWasOn) {
        const QFuture<void> diff = ToggleStackDiffAsync().Future;
        co_await Await(this, diff);
    }
    if (splitWasOn) {
        const QFuture<void> split = ToggleStackSplitAsync().Future;
        co_await Await(this, split);
    }
}

Async StackingViewModel::SaveStackAsync(QString path) {
    StackDialogViewModel& d = *StackDialog();
    // A file dialog may hand over a URL; a plain path passes unchanged.
    if (path.startsWith(QStringLiteral("file:"))) path = QUrl(path).toLocalFile();
    // A colour picture on show has no store entry, so the window saves it instead.
    if (const auto colour = CurrentColour(); colour && session_->Shown) {
        const QFuture<void> saving = window_->SaveColourAsync(colour, path).Future;
        co_await Await(this, saving);
        co_return;
    }
    std::optional<StackEntry> entry;
    if (session_->Shown) entry = ShownStackEntry();
    else if (const auto session = SelectedSession())
        entry = app::EntryOf(Stacks(), *session);
    if (!entry || path.isEmpty()) co_return;
    const std::filesystem::path target = path.toStdString();
    const QString name = QString::fromStdString(target.filename().string());
    const StackPictureWriters& writers = PictureWriters();
    // The writer hook may be unset and is tested before the call. Only pictures get the "Saving"
    // message.
    const bool picture = writers.IsPicture && writers.IsPicture(target);
    int preset = std::clamp(d.BuildUpStretchValue(), 0, 2);
    // Only preset 0 with full-resolution display on lifts the limit. Preset 1 with full resolution
    // on still gives 2400, as does preset 0 with it off.
    const int limit = preset != 0 ? 2400 : window_->FullResolutionDisplay() ? std::numeric_limits<int32_t>::max() : 2400;
    if (picture) window_->SetStatus(QStringLiteral("Saving ") + name + QStringLiteral("..."), false);
    const std::string source = entry->Path;
    QFuture<void> saving = QtConcurrent::run([source, target, preset, limit] { SaveStoredStack(source, target, preset, limit); });
    std::exception_ptr failure;
    try {
        co_await Await(this, saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The null arguments mean that a failed save never judges whether the stack is gone, and
        // no entry is removed from the store.
        std::optional<std::string> message = ReadFailure(failure, nullptr, nullptr);
        if (!message) {
            try {
                // Disk errors aren't among the reading failures, so they are picked out here and
                // shown in the system's words. Any other kind is thrown on.
                std::rethrow_exception(WorkerFailure(failure));
            } catch (const std::filesystem::filesystem_error& e) {
                message = e.code().message();
            }
        }
        std::error_code ignored;
        // Clears a partial file beside the target, for example M31.fits.part. The error_code
        // overload lets the removal fail quietly, so the message about the save still appears.
        std::filesystem::remove(target.string() + ".part", ignored);
        window_->SetStatus(QStringLiteral("Could not save the stack: ") + QString::fromStdString(*message), true);
        co_return;
    }
    window_->SetStatus(QStringLiteral("Stack saved as ") + name + QStringLiteral("."), false);
}

}  // namespace halvora::app
