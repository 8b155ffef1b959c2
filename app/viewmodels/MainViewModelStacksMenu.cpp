// The stacks menu and the other ways a stored stack comes back on screen: the list of every stored
// stack by target and filter (joined nights first), the rail node of a session, a menu item or a
// joined group of nights shown, the colour pictures the stored filter stacks allow, a session's
// comparison from the rail, and a recent stack opened on its own (solved when it has no WCS).
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <QDateTime>
#include <QLocale>
#include <QtConcurrent/QtConcurrent>

#include "base/AppSettings.h"
#include "catalog/PlateSolving.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StoredStackState.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailTreeModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

QString Upper(const QString& text) { return text.trimmed().toUpper(); }
// Keeps the letter case for display and sorting; grouping adds Upper, and the sort compares
// without case.
QString FilterPart(const SessionGroup& session) { return QString::fromStdString(session.Filter).trimmed(); }

}  // namespace

// Reads the facts from the stack's file once and keeps them by key together with the entry's
// creation time. Stacking again under the same key gives a new Created, so the old facts no longer
// match and are read again and overwritten. Without that check the menu would show the integration
// time of the earlier stack.
StackFactsText MainViewModel::StackFacts(const StackEntry& entry) {
    StoredStackState& st = Stored();
    if (const auto it = st.Facts.find(entry.Key); it != st.Facts.end() && it->second.first == entry.Created)
        return it->second.second;
    StackFactsText facts = ReadStackFacts(entry.Path);
    st.Facts[entry.Key] = {entry.Created, facts};
    return facts;
}

// Builds the list afresh at each call; no store or an empty store gives an empty list. Existing()
// is asked once, so that the many keys tried below are first checked in memory.
std::vector<StackListItem> MainViewModel::AllStacks() {
    std::vector<StackListItem> items;
    StackStore* store = Stacks();
    if (!store) return items;
    const std::unordered_map<std::string, bool> existing = store->Existing();
    if (existing.empty()) return items;
    const StackingSession& s = *stacking_;
    if (sessionGroups_.empty()) {
        // The start screen: the recent stored stacks, each standing on its own.
        const int kept = KeptRecentStacks(AppSettings::Current().KeptRecentStacks);
        int taken = 0;
        // More entries may be asked for than are kept, because some files may be gone. A missing
        // file is passed over without using up a place: with 5 kept and the second file gone, the
        // sixth entry can still fill the list.
        for (const StackEntry& entry : store->Recent(RecentEntriesToAsk(kept))) {
            if (taken >= kept) break;
            // The overload with an error code does not throw, so an unreachable path skips one
            // item instead of ending the whole list.
            std::error_code error;
            if (!fs::exists(entry.Path, error)) continue;
            ++taken;
            const StackEntryFacts parsed = ParseStackEntry(entry);
            // No scanned session exists here, so one is made up from the parsed entry. It carries
            // the entry's key and no frames, enough for the title and for opening the item later.
            auto session = std::make_shared<SessionGroup>();
            session->IsAllNights = true;
            session->Key = entry.Key;
            session->Target = QString::fromStdString(parsed.Target);
            session->Filter = parsed.Filter;
            session->Night = parsed.Night;
            const StackFactsText facts = StackFacts(entry);
            StackListItem item;
            item.Session = session;
            item.Set = parsed.Set;
            item.Entry = entry;
            item.Target = session->Target;
            item.Title = StackItemTitle(*session, QString::fromStdString(parsed.Night));
            item.Detail = StackItemDetail(parsed.Set, entry, facts.Integration);
            item.Shown = s.Shown && s.ShownKey == entry.Key;
            item.Integration = facts.Integration;
            item.RotationDeg = facts.RotationDeg;
            items.push_back(std::move(item));
        }
        return items;
    }
    // Adds one item for each frame set of the session that has a stored stack, so a session can
    // give several items or none.
    const auto add = [&](const std::shared_ptr<SessionGroup>& session) {
        const QString nights = session->IsAllNights ? QStringLiteral("all %1 nights").arg(session->NightCount)
                                                    : QString::fromStdString(session->Night);
        for (int set = 0; set < StackSets::kCount; ++set) {
            const std::string key = StackKeyOf(*session, set);
            if (!existing.count(key)) continue;
            const std::optional<StackEntry> entry = store->Find(key);
            // The key was present when Existing() was asked, but the entry is still checked, since
            // Find can come back empty.
            if (!entry) continue;
            const StackFactsText facts = StackFacts(*entry);
            StackListItem item;
            item.Session = session;
            item.Set = set;
            item.Entry = *entry;
            item.Target = session->Target.trimmed();
            item.Title = StackItemTitle(*session, nights);
            item.Detail = StackItemDetail(set, *entry, facts.Integration);
            item.Shown = stackingModel_->IsShownStack(*session, set);
            item.Integration = facts.Integration;
            item.RotationDeg = facts.RotationDeg;
            items.push_back(std::move(item));
        }
    };
    // Target and filter are trimmed and upper-cased for the key, so "m31 " with "ha" and "M31"
    // with "Ha" land in one group and are joined as nights of the same picture.
    std::map<std::pair<QString, QString>, std::vector<std::shared_ptr<SessionGroup>>> groups;
    for (const auto& session : sessionGroups_)
        if (session) groups[{Upper(session->Target), Upper(FilterPart(*session))}].push_back(session);
    for (auto& [key, members] : groups) {
        // Nights are put in ascending order before AllNights sees them, and the single nights are
        // then added in that same order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a->Night < b->Night; });
        // A joined item needs at least two sessions; a lone session would only repeat itself.
        if (members.size() > 1) add(AllNights(members));
        for (const auto& session : members) add(session);
    }
    // The order must be stable: items with the same target and filter stay as they were added,
    // which keeps the joined nights ahead of the single ones and the nights ascending.
    std::stable_sort(items.begin(), items.end(), [](const StackListItem& a, const StackListItem& b) {
        if (const int c = a.Target.compare(b.Target, Qt::CaseInsensitive); c != 0) return c < 0;
        return FilterPart(*a.Session).compare(FilterPart(*b.Session), Qt::CaseInsensitive) < 0;
    });
    return items;
}

// Finds the rail node that best stands for a session. The node covering the most wanted sessions
// wins, and on a tie the one holding the fewest sessions in all. For three joined nights, a root
// with 8 sessions and a filter node with just those 3 both count 3, so the filter node is taken.
// Returns null when no node holds a wanted session.
RailNode* MainViewModel::NodeOf(const SessionGroup& session) {
    if (!railTree_) return nullptr;
    std::set<const SessionGroup*> wanted;
    std::set<std::string> wantedKeys;
    if (session.IsAllNights) {
        // A joined group is not itself in the rail, so the sessions are collected from its frames.
        // Frames without a session are left out.
        for (const auto& row : session.Frames)
            if (const auto of = row ? row->Session() : nullptr) {
                wanted.insert(of.get());
                // Keys are kept beside the addresses, so a session still matches when the rail
                // holds another object with the same key.
                wantedKeys.insert(of->Key);
            }
    } else {
        wanted.insert(&session);
        wantedKeys.insert(session.Key);
    }
    RailNode* best = nullptr;
    size_t bestCount = 0, bestSize = 0;
    for (RailNode* root : railTree_->Roots())
        for (RailNode* node : root->SelfAndDescendants()) {
            std::set<const SessionGroup*> seen;
            size_t count = 0;
            // The same session may hang under several nodes below this one; the seen set counts it
            // once, and its size also serves as the tie-break.
            for (RailNode* below : node->SelfAndDescendants())
                for (const auto& s : below->Sessions())
                    if (s && seen.insert(s.get()).second && (wanted.count(s.get()) || wantedKeys.count(s->Key))) ++count;
            if (count == 0) continue;
            // The comparison is strict, so of two nodes equal in both numbers the first one met
            // stays.
            if (count > bestCount || (count == bestCount && seen.size() < bestSize)) {
                best = node;
                bestCount = count;
                bestSize = seen.size();
            }
        }
    return best;
}

Async MainViewModel::ShowStackItemAsync(StackListItem item) {
    StackDialogViewModel& d = *StackDialog();
    if (d.IsStacking() || !item.Session) co_return;
    if (sessionGroups_.empty()) {
        // Nothing scanned: the item stands for a recent stack and opens on its own.
        const QFuture<void> opening =
            OpenRecentStackAsync(item.Entry, item.Target, QString::fromStdString(item.Session->Filter).trimmed()).Future;
        co_await Await(this, opening);
        co_return;
    }
    // A stack of other nights on screen would stand for the session the tabs look in.
    if (stacking_->Shown && stacking_->ShownSession && stacking_->ShownSession != item.Session) stackingModel_->ShowFrame();
    // A session without a rail node is still shown; only the rail selection is left as it was.
    if (RailNode* node = NodeOf(*item.Session)) SetSelectedSession(node);
    // This must succeed before anything is shown, because the single-night branch below passes no
    // session and relies on the one selected here.
    if (!SelectSessionToStack(item.Session)) co_return;
    if (d.BuildUpVisible()) {
        d.SetBuildUpVisible(false);
    }
    SetViewMode(0);
    // A joined group is shown from its stored entry, with the group passed along. A single night
    // is shown by its frame set through the selected session.
    if (item.Session->IsAllNights) {
        const QFuture<void> showing = stackingModel_->ShowEntryAsync(item.Entry, item.Session).Future;
        co_await Await(this, showing);
    } else {
        const QFuture<void> showing = stackingModel_->ShowSessionStackAsync(item.Set).Future;
        co_await Await(this, showing);
    }
}

// Shows the joined stack of the good frames only; a group that has just an all-frames stack shows
// nothing. The entry is looked up before the rail or the session is touched, so a missing stack
// leaves the selection alone. The node may be null.
Async MainViewModel::ShowNightsStackAsync(RailNode* node, std::shared_ptr<SessionGroup> group) {
    StackDialogViewModel& d = *StackDialog();
    StackStore* store = Stacks();
    if (d.IsStacking() || !store || !group) co_return;
    const std::optional<StackEntry> entry = store->Find(StackKeyOf(*group, StackSets::kGood));
    if (!entry) co_return;
    if (node) SetSelectedSession(node);
    if (!SelectSessionToStack(group)) co_return;
    const QFuture<void> showing = stackingModel_->ShowEntryAsync(*entry, group).Future;
    co_await Await(this, showing);
}

// Offers a colour picture only when the stack of every filter it needs is already stored, so
// showing it needs no new stacking.
std::vector<ReadyColourOption> MainViewModel::ColourPicturesReady() {
    std::vector<ReadyColourOption> ready;
    StackStore* store = Stacks();
    if (!store) return ready;
    const std::unordered_map<std::string, bool> existing = store->Existing();
    const FilterTypeRules rules{FilterTypes(), {}};
    const std::vector<ColourPictureOption> options =
        ColourOptionsFor(sessionGroups_, [&rules](const SessionGroup& s) { return RoleOf(s, rules); });
    const auto shown = stackingModel_->CurrentColour();
    for (const ColourPictureOption& option : options) {
        std::vector<ColourPictureOption> variants{option};
        if (option.HasRejected()) {
            // An option with rejected frames is offered twice, from the good frames and from all
            // frames. Each variant is checked against its own set of stacks: with three filters,
            // the all-frames one needs three all-frames keys, and good stacks do not stand in for
            // them.
            variants.push_back(option);
            variants.back().AllFrames = true;
        }
        for (ColourPictureOption& variant : variants) {
            const int set = variant.AllFrames ? StackSets::kAll : StackSets::kGood;
            const bool stored = std::all_of(variant.Sessions.begin(), variant.Sessions.end(), [&](const auto& role) {
                return role.second && existing.count(StackKeyOf(*role.second, set));
            });
            if (!stored) continue;
            // Palette, frame set and target must all agree, since the same palette can exist for
            // several targets and for both frame sets. This is worked out before the variant is
            // moved from below.
            const bool isShown = shown && shown->Palette == variant.Palette && shown->AllFrames == variant.AllFrames &&
                                 engine::core::EqualsIgnoreCase(shown->Target, variant.Target);
            ready.push_back({std::move(variant), isShown});
        }
    }
    // Options whose names differ only in letter case keep the order they were made in.
    std::stable_sort(ready.begin(), ready.end(), [](const ReadyColourOption& a, const ReadyColourOption& b) {
        return QString::fromStdString(a.Option.Name()).compare(QString::fromStdString(b.Option.Name()),
                                                              Qt::CaseInsensitive) < 0;
    });
    return ready;
}

// The comparison call takes no session, so the session has to be selected first; if that is
// refused, nothing opens.
Async MainViewModel::CompareStacksForSessionAsync(std::shared_ptr<SessionGroup> session) {
    if (StackDialog()->IsStacking() || !session) co_return;
    if (!SelectSessionToStack(session)) co_return;
    const QFuture<void> opening = stackingModel_->OpenStackComparisonAsync().Future;
    co_await Await(this, opening);
}

// Gives the sky solution of whatever is on screen, or none when nothing is shown. A colour picture
// has its own solution and is asked first; otherwise the shown key decides. An entry can exist
// without a usable result, so an empty one or one without WCS also counts as none.
std::optional<engine::solve::PlateSolution> MainViewModel::ShownStackSolution() const {
    if (!StoredIfMade() || !stacking_->Shown) return std::nullopt;
    const StoredStackState& st = *StoredIfMade();
    if (st.CurrentColour) return st.ColourSolution;
    const auto it = st.Solutions.find(stacking_->ShownKey);
    if (it == st.Solutions.end() || !it->second || !it->second->HasWcs()) return std::nullopt;
    return it->second;
}

// Opens a stack that belongs to no scanned session, then solves it if it has no sky solution yet.
// Each wait lets the user move on, so the shown key is compared again after it before anything
// more is changed.
Async MainViewModel::OpenRecentStackAsync(StackEntry entry, QString target, QString filter) {
    if (StackDialog()->IsStacking() || IsRunning()) co_return;
    std::error_code error;
    if (!fs::exists(entry.Path, error)) {
        // The entry is dropped from the store along with the message, so the menu does not offer
        // it again.
        if (StackStore* store = Stacks()) store->Remove(entry.Key);
        SetStatus(QStringLiteral("That stack file is no longer on disk."), true);
        co_return;
    }
    StoredStackState& st = Stored();
    const QString title = target.isEmpty() ? QStringLiteral("Stack") : target;
    auto group = std::make_shared<SessionGroup>();
    group->IsAllNights = true;
    group->Key = entry.Key;
    group->Target = title;
    group->Filter = filter.toStdString();
    // The C locale keeps the night in plain digits, such as 2024-03-09, whatever language the user
    // has set.
    group->Night = QLocale::c().toString(CreatedClock(entry.Created), QStringLiteral("yyyy-MM-dd")).toStdString();
    SetViewMode(0);
    const QFuture<void> showing = stackingModel_->ShowEntryAsync(entry, group).Future;
    co_await Await(this, showing);
    // Showing may have failed, or another stack may have taken its place during the wait. Marking
    // that one as standalone would be wrong, so the method stops here.
    if (!stacking_->Shown || stacking_->ShownKey != entry.Key) co_return;
    st.Standalone = true;
    // Raised after the flag is set, so that listeners reading it now see the standalone state.
    emit stackingModel_->StackShownChanged();
    if (!ShownStackSolution() && engine::solve::PlateSolving::IsAvailable()) {
        SetStatus(QStringLiteral("Solving ") + title + QStringLiteral(" against the star database\u2026"), false);
        // The worker gets its own copy of the path and touches nothing of the view model, which
        // belongs to the UI thread.
        const std::string path = entry.Path;
        QFuture<std::optional<engine::solve::PlateSolution>> solving = QtConcurrent::run([path] {
            std::optional<engine::solve::PlateSolution> solution;
            // A file that cannot be read or is of an unsupported kind ends as no solution; the
            // stack stays on screen without sky annotations.
            try {
                engine::FitsImage image = engine::FitsReader::Read(path);
                solution = engine::solve::PlateSolving::SolvePicture(PlanesOf(image), image.Width, image.Height);
            } catch (const engine::IoError&) {
            } catch (const engine::InvalidDataError&) {
            } catch (const engine::NotSupportedError&) {
            }
            return solution;
        });
        const std::optional<engine::solve::PlateSolution> solved = co_await Await(this, solving);
        // Solving can take a while. The result is stored only if this stack is still the one
        // shown; otherwise it is dropped.
        if (solved && solved->HasWcs() && stacking_->Shown && stacking_->ShownKey == entry.Key)
            st.Solutions[entry.Key] = solved;
    }
    // Asked anew, because the solution may have been there from the start or may have been added
    // just now.
    const bool sky = ShownStackSolution().has_value();
    if (sky) {
        if (FrameViewer* viewer = Viewer()) viewer->SetShowSky(true);
        UpdateSkyOverlay();
    }
    // With target M31, filter Ha and a solution this reads "M31 · Ha — stack shown with sky
    // annotations."; without a filter the middle part is left out.
    SetStatus(title + (filter.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + filter) +
                  QStringLiteral(" \u2014 stack shown") + (sky ? QStringLiteral(" with sky annotations.") : QStringLiteral(".")),
              false);
}

// Reads and scales on a worker thread, so the caller gets a future at once and the window stays
// responsive. Only the path is taken along.
QFuture<QImage> MainViewModel::LoadRecentStackThumbnailAsync(StackEntry entry) {
    return QtConcurrent::run([path = std::move(entry.Path)] { return RecentStackThumbnail(path, 380); });
}

}  // namespace halvora::app
