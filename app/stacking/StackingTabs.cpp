// The stack tabs, the stack on screen and removing stored stacks.
#include <algorithm>
#include <filesystem>

#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"

namespace halvora::app {

namespace fs = std::filesystem;

// ---- tabs and the stack on screen ----

std::shared_ptr<SessionGroup> StackingViewModel::SelectedSession() const {
    // No selected row gives a null session, so callers have to check the result.
    const auto row = screening_.SelectedRow();
    return row ? row->Session() : nullptr;
}

// ShownSession is null when DisplayStack was given no session. The stack on screen then counts as
// the selected row's, and the result is null when no row is selected.
std::shared_ptr<SessionGroup> StackingViewModel::ShownStackSession() const {
    if (session_->Shown && session_->ShownSession) return session_->ShownSession;
    return SelectedSession();
}

const std::vector<StackTabState>& StackingViewModel::StackTabs() const { return session_->Tabs; }

// Looks up each tab's set in the store under the shown session's key. Without a session or a store
// every tab falls back to "none" and blinking is off.
void StackingViewModel::RefreshStackTabs() {
    StackingSession& s = *session_;
    const auto session = ShownStackSession();
    StackStore* store = Stacks();
    std::vector<int> found;
    for (StackTabState& tab : s.Tabs) {
        const StackSet& set = StackSets::Of(tab.Set);
        std::optional<StackEntry> entry;
        if (session && store) entry = store->Find(StackKeyOf(*session, tab.Set));
        tab.Exists = entry.has_value();
        // An entry made of 42 frames puts " · 42" after the tab's name.
        tab.Text = QString::fromUtf8(set.Tab) +
                   (entry ? QStringLiteral(" \u00B7 %1").arg(entry->Frames) : QStringLiteral(" \u00B7 none"));
        tab.IsShown = s.Shown && s.ShownSet == tab.Set && tab.Exists;
        if (tab.Exists) found.push_back(tab.Set);
    }
    s.CanBlink = found.size() > 1;
    // The range check comes first because the blink sets index Tabs directly.
    const auto exists = [&](int set) { return set >= 0 && set < StackSets::kTabs && s.Tabs[size_t(set)].Exists; };
    // The pair is replaced only when it can't be used: a side has no stack, or both sides are the
    // same set. With stacks in sets 0, 2 and 3 and BlinkA at 1, the pair becomes 0 and 2. A
    // running blink keeps its pair, and fewer than two stacks leave the old one standing.
    if (!s.Blinking && (!exists(s.BlinkA) || !exists(s.BlinkB) || s.BlinkA == s.BlinkB) && found.size() >= 2) {
        s.BlinkA = found[0];
        s.BlinkB = found[1];
    }
    emit StackTabsChanged();
}

bool StackingViewModel::CanBlinkStacks() const { return session_->CanBlink; }
bool StackingViewModel::StackShown() const { return session_->Shown; }
QStringList StackingViewModel::StackNotUsed() const { return session_->NotUsed; }

void StackingViewModel::DisplayStack(const QString& caption, int set, std::shared_ptr<SessionGroup> session,
                                     const std::string& key) {
    StackingSession& s = *session_;
    s.ShownKey = key;
    QString shownCaption = caption;
    s.NotUsed.clear();
    // The caption "A", U+001F, "x\ny" has its separator at 1: the text after it gives the unused
    // frames x and y, and the text before it leaves "A" as the caption.
    if (const qsizetype at = caption.indexOf(QChar(0x1F)); at >= 0) {
        s.NotUsed = caption.mid(at + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        shownCaption = caption.left(at);
    }
    s.Shown = true;
    s.ShownDetail = shownCaption;
    s.ShownSet = set;
    s.ShownSession = std::move(session);
    // Sent once all the Shown fields are set, because directly connected slots read the session
    // during the emit.
    emit StackShownChanged();
    RefreshStackTabs();
    RefreshStackStatsAsync();
}

void StackingViewModel::ShowFrame() {
    StackingSession& s = *session_;
    // With no stack on screen there is nothing to undo and no signal goes out.
    if (!s.Shown) return;
    StackDialogViewModel& d = *StackDialog();
    // The build-up is the stack's: it leaves the viewer with it. A stack opened on its own is
    // closed for good; a session's stays there to go back to.
    d.SetBuildUpVisible(false);
    // Has to be asked before StackShownChanged is sent below, because the handler made in
    // StoredState clears Standalone on that signal.
    if (ShowingStandaloneStack()) d.SetHasStack(false);
    s.Shown = false;
    s.ShownKey.clear();
    s.ShownSession.reset();
    s.ShownDetail.clear();
    s.NotUsed.clear();
    // Cleared before RefreshStackTabs, which leaves the blink pair alone for as long as Blinking
    // is set.
    s.Blinking = false;
    emit StackShownChanged();
    RefreshStackTabs();
}

// Joined nights are compared by key, so another object for the same nights matches too. A single
// session has to be the very object of the selected row, and the stack must have been shown
// without a session of its own.
bool StackingViewModel::IsShownStack(const SessionGroup& session, int set) const {
    const StackingSession& s = *session_;
    if (!s.Shown || s.ShownSet != set) return false;
    if (session.IsAllNights) return s.ShownSession && s.ShownSession->Key == session.Key;
    const auto selected = SelectedSession();
    return !s.ShownSession && selected.get() == &session;
}

void StackingViewModel::RemoveStack(const std::shared_ptr<SessionGroup>& session, int set) {
    if (!session) return;
    StackListItem item;
    item.Session = session;
    item.Set = set;
    item.Entry.Key = StackKeyOf(*session, set);
    item.Title = session->Label();
    RemoveStack(item);
}

void StackingViewModel::RemoveStack(const StackListItem& item) {
    StackStore* store = Stacks();
    StackDialogViewModel& d = *StackDialog();
    if (!store || !item.Session || d.IsStacking()) return;
    // A start-screen item stands for its entry alone: its key is the entry's, suffix and all.
    const std::string key = item.Entry.Key.empty() ? StackKeyOf(*item.Session, item.Set) : item.Entry.Key;
    // Settled before anything is removed. The key comparison also finds a shown stack that
    // IsShownStack turns down, for example when another session's row is selected.
    const bool onScreen =
        IsShownStack(*item.Session, item.Set) || (session_->Shown && session_->ShownKey == key);
    // The entry is fetched before Remove because its path is still needed to delete the file. A
    // file that can't be deleted raises no exception, and its entry has left the store all the
    // same.
    if (auto entry = store->Find(key)) {
        store->Remove(key);
        std::error_code ignored;
        fs::remove(entry->Path, ignored);
    }
    ForgetStackPictures(*item.Session);
    // ForgetStackPictures covers only the keys built from the session and its sets; an item's key
    // with a suffix is not among them and is dropped here.
    if (stored_) {
        stored_->Pictures.Forget(key);
        stored_->Solutions.erase(key);
    }
    window_->RefreshRailStacks();
    // The dialog's flag follows the selected session, not the removed item's, so removing another
    // session's stack leaves it as it was if the selected one still has a stack.
    const auto selected = SelectedSession();
    const bool hasStack = selected && EntryOf(store, *selected).has_value();
    if (d.HasStack() != hasStack) {
        d.SetHasStack(hasStack);
    }
    RefreshStackTabs();
    emit StoredStacksChanged();
    if (onScreen) ShowFrame();
    const QString title = item.Title.isEmpty() ? item.Session->Label() : item.Title;
    // The clamp keeps the lookup within 0 to kCount - 1: a set of -1 is named like set 0.
    window_->SetStatus(QStringLiteral("Removed the stack %1 (%2).")
                           .arg(title, QString::fromUtf8(StackSets::Of(std::clamp(item.Set, 0, StackSets::kCount - 1)).Display)
                                           .toLower()),
                       false);
}

}  // namespace halvora::app
