// Stacking on the main view model: the stacking view model it makes (and the window it sees), the
// stack tabs, the stack on screen and removing stored stacks.
#include <algorithm>
#include <filesystem>

#include "base/AppSettings.h"
#include "engine/stacking/FrameStacker.h"
#include "stores/ScanCache.h"
#include "screening/FrameRow.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"

namespace halvora::app {

namespace fs = std::filesystem;

// The main window as the stacking view model sees it: what it keeps of stacks on screen.
class MainViewModel::MainStackingWindow final : public StackingWindow {
public:
    // Holds a plain reference, so the view model must outlive this window.
    explicit MainStackingWindow(MainViewModel& vm) : vm_(vm) {}

    // An empty string tells the caller that there is no scan cache and so no database path.
    std::string StoresDatabase() const override {
        const ScanCache* cache = vm_.Cache();
        return cache ? cache->DatabasePath() : std::string();
    }
    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    bool IsScanRunning() const override { return vm_.IsRunning(); }
    bool ShowingStandaloneStack() const override { return vm_.ShowingStandaloneStack(); }
    bool FullResolutionDisplay() const override { return vm_.FullResolutionDisplay(); }
    Async MeasureStackFramesAsync(std::shared_ptr<bool> goOn) override { return vm_.MeasureStackFramesAsync(std::move(goOn)); }
    // Brings the kept state in line with a stack just stored. Only the good set's picture is kept
    // here, while a solution entry is written for any set. The session must not be null. The
    // difference view and current colour are reset, as they belong to what was shown before.
    void StackStored(const std::shared_ptr<SessionGroup>& session, const std::string& key, int set,
                     const QImage& picture, bool fullDisplay,
                     const std::shared_ptr<engine::solve::PlateSolution>& solution) override {
        vm_.RefreshRailStacks();
        vm_.StackingModel()->ForgetStackPictures(*session);
        StoredStackState& st = vm_.Stored();
        if (set == StackSets::kGood) st.Pictures.Put(key, picture, fullDisplay);
        // A missing solution is written as an empty value, not skipped: it overwrites a solution
        // left under the same key by an earlier stack.
        if (solution) st.Solutions[key] = *solution;
        else st.Solutions[key] = std::nullopt;
        st.LastSet[app::StackKey(*session)] = set;
        st.DiffShown = false;
        st.CurrentColour.reset();
    }
    void DisplayStack(const QString& caption, int set, std::shared_ptr<SessionGroup> session,
                      const std::string& key) override {
        vm_.DisplayStack(caption, set, std::move(session), key);
    }
    void UpdateCanCompare(const std::shared_ptr<SessionGroup>& session) override { vm_.UpdateCanCompare(session); }
    void UpdateSkyOverlay() override { vm_.UpdateSkyOverlay(); }
    void ShowFrame() override { vm_.ShowFrame(); }

private:
    MainViewModel& vm_;
};

// Creates the stacking model with this view model as its Qt parent, which deletes it. stacking_ is
// set here and the accessors below dereference it untested, so they must not be called earlier.
// stackingModel_ is not set here; the model is handed back to the caller.
StackingViewModel* MainViewModel::MakeStackingModel() {
    auto* model = new StackingViewModel(*this, std::make_unique<MainStackingWindow>(*this), this);
    stacking_ = model->SharedSession();
    connect(this, &MainViewModel::SelectedRowChanged, model, &StackingViewModel::SelectionOrScanChanged);
    connect(this, &MainViewModel::IsRunningChanged, model, &StackingViewModel::SelectionOrScanChanged);
    return model;
}

StackingSession& MainViewModel::Stacking() { return *stacking_; }

StackStore* MainViewModel::Stacks() { return stackingModel_->Stacks(); }

StackDialogViewModel* MainViewModel::StackDialog() { return stackingModel_->StackDialog(); }

// ---- tabs and the stack on screen ----

std::shared_ptr<SessionGroup> MainViewModel::ShownStackSession() const {
    // A shown stack may belong to a session other than the selected row's, so its own session
    // comes first. The result is null when neither exists.
    if (stacking_->Shown && stacking_->ShownSession) return stacking_->ShownSession;
    return selectedRow_ ? selectedRow_->Session() : nullptr;
}

const std::vector<StackTabState>& MainViewModel::StackTabs() const { return stacking_->Tabs; }

// Brings the tabs in line with the store for the session on screen. Without a session or store
// each tab reads as "none". It also decides whether two stacks can be blinked and keeps the chosen
// pair valid.
void MainViewModel::RefreshStackTabs() {
    StackingSession& s = *stacking_;
    const auto session = ShownStackSession();
    StackStore* store = Stacks();
    std::vector<int> found;
    for (StackTabState& tab : s.Tabs) {
        const StackSet& set = StackSets::Of(tab.Set);
        std::optional<StackEntry> entry;
        if (session && store) entry = store->Find(StackKeyOf(*session, tab.Set));
        tab.Exists = entry.has_value();
        tab.Text = QString::fromUtf8(set.Tab) +
                   (entry ? QStringLiteral(" \u00B7 %1").arg(entry->Frames) : QStringLiteral(" \u00B7 none"));
        // Requires Exists as well, so a stack removed while on screen loses its mark at once.
        tab.IsShown = s.Shown && s.ShownSet == tab.Set && tab.Exists;
        if (tab.Exists) found.push_back(tab.Set);
    }
    s.CanBlink = found.size() > 1;
    // The set number doubles as the index into Tabs, so the range is tested before the lookup.
    const auto exists = [&](int set) { return set >= 0 && set < StackSets::kTabs && s.Tabs[size_t(set)].Exists; };
    // The pair is left alone while blinking runs. Otherwise it is replaced when one side is gone
    // or both are the same: with stacks in sets 0 and 2 and a pair of 0 and 1, the pair becomes 0
    // and 2.
    if (!s.Blinking && (!exists(s.BlinkA) || !exists(s.BlinkB) || s.BlinkA == s.BlinkB) && found.size() >= 2) {
        s.BlinkA = found[0];
        s.BlinkB = found[1];
    }
    emit StackTabsChanged();
}

bool MainViewModel::CanBlinkStacks() const { return stacking_->CanBlink; }
int MainViewModel::StackBlinkA() const { return stacking_->BlinkA; }
int MainViewModel::StackBlinkB() const { return stacking_->BlinkB; }
bool MainViewModel::StackShown() const { return stacking_->Shown; }
QStringList MainViewModel::StackNotUsed() const { return stacking_->NotUsed; }

// Puts a stack on screen. The state is complete before StackShownChanged goes out, because
// StackShown and StackNotUsed read it directly, and the tabs are refreshed afterwards as they
// depend on the shown session and set.
void MainViewModel::DisplayStack(const QString& caption, int set, std::shared_ptr<SessionGroup> session,
                                 const std::string& key) {
    StackingSession& s = *stacking_;
    s.ShownKey = key;
    QString shownCaption = caption;
    s.NotUsed.clear();
    // The caption may carry a second part after a unit separator: the frames not used, one per
    // line. For "Good", the separator, then "a" and "b" on two lines, the separator is at 4, so
    // left(4) gives "Good" and mid(5) gives the two names.
    if (const qsizetype at = caption.indexOf(QChar(0x1F)); at >= 0) {
        s.NotUsed = caption.mid(at + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        shownCaption = caption.left(at);
    }
    s.Shown = true;
    s.ShownDetail = shownCaption;
    s.ShownSet = set;
    s.ShownSession = std::move(session);
    emit StackShownChanged();
    RefreshStackTabs();
    RefreshStackStatsAsync();
}

// Leaves the stack and returns to the frame; without a shown stack it does nothing and sends no
// signal. Shown is cleared before the tabs are refreshed, so they are looked up for the selected
// row's session again. ShownSet keeps its old value, which counts only while Shown is true.
void MainViewModel::ShowFrame() {
    StackingSession& s = *stacking_;
    if (!s.Shown) return;
    s.Shown = false;
    s.ShownKey.clear();
    s.ShownSession.reset();
    s.ShownDetail.clear();
    s.NotUsed.clear();
    s.Blinking = false;
    emit StackShownChanged();
    RefreshStackTabs();
}

bool MainViewModel::IsShownStack(const SessionGroup& session, int set) const {
    const StackingSession& s = *stacking_;
    if (!s.Shown || s.ShownSet != set) return false;
    // An all-nights group is compared by key, so a different object for the same group still
    // matches. A single session is compared by address with the selected row's.
    if (session.IsAllNights) return s.ShownSession && s.ShownSession->Key == session.Key;
    const auto selected = selectedRow_ ? selectedRow_->Session() : nullptr;
    return !s.ShownSession && selected.get() == &session;
}

void MainViewModel::RemoveStack(const std::shared_ptr<SessionGroup>& session, int set) {
    if (!session) return;
    StackListItem item;
    item.Session = session;
    item.Set = set;
    // The key is filled in here so that the overload below takes it as given.
    item.Entry.Key = StackKeyOf(*session, set);
    item.Title = session->Label();
    RemoveStack(item);
}

// Removes a stack from the store, the disk and the kept pictures and solutions, then refreshes
// what displays it. Nothing happens while a stack is running, since that run may be using the
// store.
void MainViewModel::RemoveStack(const StackListItem& item) {
    StackStore* store = Stacks();
    StackDialogViewModel& d = *StackDialog();
    if (!store || !item.Session || d.IsStacking()) return;
    // A start-screen item stands for its entry alone: its key is the entry's, suffix and all.
    const std::string key = item.Entry.Key.empty() ? StackKeyOf(*item.Session, item.Set) : item.Entry.Key;
    // Matched by session and set or by key, because a stack opened from the start screen need not
    // belong to the selected row.
    const bool onScreen =
        IsShownStack(*item.Session, item.Set) || (stacking_->Shown && stacking_->ShownKey == key);
    if (auto entry = store->Find(key)) {
        // The entry is a local copy, so its path is still valid after the removal. The error code
        // keeps a file that is already gone or cannot be deleted from throwing, and the steps
        // below still run.
        store->Remove(key);
        std::error_code ignored;
        fs::remove(entry->Path, ignored);
    }
    stackingModel_->ForgetStackPictures(*item.Session);
    // Asks for the state only if it exists, so that removing a stack does not create it.
    if (StoredIfMade()) {
        StoredIfMade()->Pictures.Forget(key);
        StoredIfMade()->Solutions.erase(key);
    }
    RefreshRailStacks();
    const auto selected = selectedRow_ ? selectedRow_->Session() : nullptr;
    // Judged for the selected session, which may not be the one whose stack was removed.
    const bool hasStack = selected && EntryOf(store, *selected).has_value();
    if (d.HasStack() != hasStack) {
        d.SetHasStack(hasStack);
    }
    RefreshStackTabs();
    emit StoredStacksChanged();
    if (onScreen) ShowFrame();
    const QString title = item.Title.isEmpty() ? item.Session->Label() : item.Title;
    // The clamp serves the message alone: a set of -1 would be named like set 0 instead of being
    // looked up out of range.
    SetStatus(QStringLiteral("Removed the stack %1 (%2).")
                  .arg(title, QString::fromUtf8(StackSets::Of(std::clamp(item.Set, 0, StackSets::kCount - 1)).Display)
                                  .toLower()),
              false);
}

}  // namespace halvora::app
