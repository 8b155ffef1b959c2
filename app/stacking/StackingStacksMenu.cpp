// The stacks menu and the other ways a stored stack comes back on screen: the list of every stored
// stack by target and filter (joined nights first), a menu item shown, a session's comparison from
// the rail, and a recent stack opened on its own (solved when it has no WCS).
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
#include "screening/ScreeningSource.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

// Key for grouping sessions: " m31" and "M31 " both give "M31", so differences in case or outer
// spaces don't split one target into two groups.
QString Upper(const QString& text) { return text.trimmed().toUpper(); }
QString FilterPart(const SessionGroup& session) { return QString::fromStdString(session.Filter).trimmed(); }

}  // namespace

// Reads the file's facts at most once per stored version. A stack made again under the same key
// has another creation time, so the cached pair no longer matches, the file is read anew and the
// old pair is overwritten.
StackFactsText StackingViewModel::StackFacts(const StackEntry& entry) {
    StoredStackState& st = StoredState();
    if (const auto it = st.Facts.find(entry.Key); it != st.Facts.end() && it->second.first == entry.Created)
        return it->second.second;
    StackFactsText facts = ReadStackFacts(entry.Path);
    st.Facts[entry.Key] = {entry.Created, facts};
    return facts;
}

// Builds the menu in one of two ways. With no scanned sessions it lists recent store entries, each
// wrapped in a session made up for it. With sessions it asks the store for each set of each
// session and of the joined nights. Without a store, or with an empty one, the list is empty.
std::vector<StackListItem> StackingViewModel::AllStacks() {
    std::vector<StackListItem> items;
    StackStore* store = Stacks();
    if (!store) return items;
    const std::unordered_map<std::string, bool> existing = store->Existing();
    if (existing.empty()) return items;
    const StackingSession& s = *session_;
    if (screening_.SessionGroups().empty()) {
        // The start screen: the recent stored stacks, each standing on its own.
        const int kept = KeptRecentStacks(AppSettings::Current().KeptRecentStacks);
        int taken = 0;
        for (const StackEntry& entry : store->Recent(RecentEntriesToAsk(kept))) {
            // The limit counts only files found on disk, which is why the store is asked through
            // RecentEntriesToAsk. With kept at 5 and the third entry's file missing, entries 1, 2,
            // 4, 5 and 6 are listed, if the store returned that many.
            if (taken >= kept) break;
            std::error_code error;
            // The error_code overload keeps an unreachable path from throwing; such an entry is
            // passed over here and stays in the store.
            if (!fs::exists(entry.Path, error)) continue;
            ++taken;
            const StackEntryFacts parsed = ParseStackEntry(entry);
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
            // The made-up session is a new object on each call, so the stack on show is recognised
            // by its key.
            item.Shown = s.Shown && s.ShownKey == entry.Key;
            item.Integration = facts.Integration;
            item.RotationDeg = facts.RotationDeg;
            items.push_back(std::move(item));
        }
        return items;
    }
    // Appends one item per stored set of the session, in rising set order. The final sort relies
    // on this order, since it leaves equal items where they are.
    const auto add = [&](const std::shared_ptr<SessionGroup>& session) {
        const QString nights = session->IsAllNights ? QStringLiteral("all %1 nights").arg(session->NightCount)
                                                    : QString::fromStdString(session->Night);
        for (int set = 0; set < StackSets::kCount; ++set) {
            const std::string key = StackKeyOf(*session, set);
            // The key list fetched once at the top spares a store lookup for every set that was
            // never stacked.
            if (!existing.count(key)) continue;
            const std::optional<StackEntry> entry = store->Find(key);
            if (!entry) continue;
            const StackFactsText facts = StackFacts(*entry);
            StackListItem item;
            item.Session = session;
            item.Set = set;
            item.Entry = *entry;
            item.Target = session->Target.trimmed();
            item.Title = StackItemTitle(*session, nights);
            item.Detail = StackItemDetail(set, *entry, facts.Integration);
            item.Shown = IsShownStack(*session, set);
            item.Integration = facts.Integration;
            item.RotationDeg = facts.RotationDeg;
            items.push_back(std::move(item));
        }
    };
    // Sessions of one target and filter gather here, with null sessions left out. Each group's
    // members are the nights that may have a joined stack.
    std::map<std::pair<QString, QString>, std::vector<std::shared_ptr<SessionGroup>>> groups;
    for (const auto& session : screening_.SessionGroups())
        if (session) groups[{Upper(session->Target), Upper(FilterPart(*session))}].push_back(session);
    for (auto& [key, members] : groups) {
        // Nights are compared as text. Sessions of the same night keep the order in which the
        // screening gave them.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a->Night < b->Night; });
        // Joined nights exist only from two sessions up, and they are added before the single
        // nights so that their stacks lead the group.
        if (members.size() > 1) add(AllNights(members));
        for (const auto& session : members) add(session);
    }
    // The sort has to be stable: it compares only target and filter, so joined nights first, then
    // rising night, then rising set survive from the order of insertion.
    std::stable_sort(items.begin(), items.end(), [](const StackListItem& a, const StackListItem& b) {
        if (const int c = a.Target.compare(b.Target, Qt::CaseInsensitive); c != 0) return c < 0;
        return FilterPart(*a.Session).compare(FilterPart(*b.Session), Qt::CaseInsensitive) < 0;
    });
    return items;
}

// The item is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle after the first await.
Async StackingViewModel::ShowStackItemAsync(StackListItem item) {
    StackDialogViewModel& d = *StackDialog();
    if (d.IsStacking() || !item.Session) co_return;
    if (screening_.SessionGroups().empty()) {
        // Nothing scanned: the item stands for a recent stack and opens on its own.
        const QFuture<void> opening =
            OpenRecentStackAsync(item.Entry, item.Target, QString::fromStdString(item.Session->Filter).trimmed()).Future;
        co_await Await(this, opening);
        co_return;
    }
    // A stack of other nights on screen would stand for the session the tabs look in.
    if (session_->Shown && session_->ShownSession && session_->ShownSession != item.Session) ShowFrame();
    // The selection must be made before anything is shown, because the loading code falls back on
    // the selected session when it is given no group. A refusal by the window ends the command
    // with nothing loaded.
    if (!window_->SelectSessionToStack(item.Session, true)) co_return;
    if (d.BuildUpVisible()) {
        d.SetBuildUpVisible(false);
    }
    window_->ShowSingleView();
    // Joined nights are shown by their entry, with the group handed along. A single session goes
    // by set number instead, and SelectStackSetAsync looks the entry up again in the store.
    if (item.Session->IsAllNights) {
        const QFuture<void> showing = ShowEntryAsync(item.Entry, item.Session).Future;
        co_await Await(this, showing);
    } else {
        const QFuture<void> showing = ShowSessionStackAsync(item.Set).Future;
        co_await Await(this, showing);
    }
}

Async StackingViewModel::CompareStacksForSessionAsync(std::shared_ptr<SessionGroup> session) {
    if (StackDialog()->IsStacking() || !session) co_return;
    if (!window_->SelectSessionToStack(session, false)) co_return;
    const QFuture<void> opening = OpenStackComparisonAsync().Future;
    co_await Await(this, opening);
}

// A colour picture on show takes precedence and its solution is returned as it stands. For a
// stack, a key never looked up, a file known to hold no solution and a solution without WCS all
// give an empty result.
std::optional<engine::solve::PlateSolution> StackingViewModel::ShownStackSolution() const {
    if (!stored_ || !session_->Shown) return std::nullopt;
    const StoredStackState& st = *stored_;
    if (st.CurrentColour) return st.ColourSolution;
    const auto it = st.Solutions.find(session_->ShownKey);
    if (it == st.Solutions.end() || !it->second || !it->second->HasWcs()) return std::nullopt;
    return it->second;
}

// Shows one entry without any scanned session behind it, then tries to give it a sky solution. The
// status line is written last, so it tells whether annotations could be added.
Async StackingViewModel::OpenRecentStackAsync(StackEntry entry, QString target, QString filter) {
    if (StackDialog()->IsStacking() || window_->IsScanRunning()) co_return;
    std::error_code error;
    if (!fs::exists(entry.Path, error)) {
        // An entry whose file has gone is dropped from the store at this point, so it isn't
        // offered again.
        if (StackStore* store = Stacks()) store->Remove(entry.Key);
        window_->SetStatus(QStringLiteral("That stack file is no longer on disk."), true);
        co_return;
    }
    StoredStackState& st = StoredState();
    const QString title = target.isEmpty() ? QStringLiteral("Stack") : target;
    auto group = std::make_shared<SessionGroup>();
    group->IsAllNights = true;
    group->Key = entry.Key;
    group->Target = title;
    group->Filter = filter.toStdString();
    group->Night = QLocale::c().toString(CreatedClock(entry.Created), QStringLiteral("yyyy-MM-dd")).toStdString();
    window_->ShowSingleView();
    const QFuture<void> showing = ShowEntryAsync(entry, group).Future;
    co_await Await(this, showing);
    // ShowEntryAsync reports an unreadable file in the status line and returns normally, and
    // another picture may have been chosen during the wait. Comparing the key covers both cases.
    if (!session_->Shown || session_->ShownKey != entry.Key) co_return;
    st.Standalone = true;
    emit StackShownChanged();
    // Solving runs only when neither the colour picture nor the cached solutions supply one, and
    // it happens on a worker because it reads the whole file.
    if (!ShownStackSolution() && engine::solve::PlateSolving::IsAvailable()) {
        window_->SetStatus(QStringLiteral("Solving ") + title + QStringLiteral(" against the star database\u2026"), false);
        const std::string path = entry.Path;
        QFuture<std::optional<engine::solve::PlateSolution>> solving = QtConcurrent::run([path] {
            std::optional<engine::solve::PlateSolution> solution;
            try {
                // The three failures caught below leave the solution empty, so a file that can't
                // be read or solved still ends as a plain shown stack. Other exceptions travel
                // through the future to the await.
                engine::FitsImage image = engine::FitsReader::Read(path);
                solution = engine::solve::PlateSolving::SolvePicture(PlanesOf(image), image.Width, image.Height);
            } catch (const engine::IoError&) {
            } catch (const engine::InvalidDataError&) {
            } catch (const engine::NotSupportedError&) {
            }
            return solution;
        });
        const std::optional<engine::solve::PlateSolution> solved = co_await Await(this, solving);
        // Solving takes time, so the key is checked again: a result is kept only while its own
        // stack is still on show.
        if (solved && solved->HasWcs() && session_->Shown && session_->ShownKey == entry.Key)
            st.Solutions[entry.Key] = solved;
    }
    // Asked afresh, since the solution may have come with the file or from the solving just done.
    // For target M31 and filter Ha the status reads "M31 · Ha — stack shown with sky annotations."
    const bool sky = ShownStackSolution().has_value();
    if (sky) window_->ShowSky();
    window_->SetStatus(title + (filter.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + filter) +
                  QStringLiteral(" \u2014 stack shown") + (sky ? QStringLiteral(" with sky annotations.") : QStringLiteral(".")),
              false);
}

QFuture<QImage> StackingViewModel::LoadRecentStackThumbnailAsync(StackEntry entry) {
    // The path is moved into the task, which then owns it and doesn't depend on the coroutine's or
    // caller's entry.
    return QtConcurrent::run([path = std::move(entry.Path)] { return RecentStackThumbnail(path, 380); });
}

}  // namespace halvora::app
