/*
 * Keeps the stack and project cards that the rail and the start page show, and rebuilds them
 * whenever their source changes. A refresh lists the store on a worker thread, then builds QObject
 * cards in a continuation handed to ThenOnUi, swaps them in and deletes the old ones later. The
 * full lists own the content; the shown lists are subsets of the same card pointers, picked by the
 * search words, so a search rereads nothing. Attaching a view model wires the signals that trigger
 * refreshes. Stack refreshes overtake one another by a generation number, while project refreshes
 * run one at a time with a flag for a rerun.
 */
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "views/RailLists.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <system_error>
#include <unordered_set>

#include "base/AppSettings.h"
#include "projects/ProjectStore.h"
#include "projects/ProjectStoreSignals.h"
#include "shell/FilterColours.h"
#include "shell/ShellViewModel.h"
#include "shell/UiContinuation.h"
#include "views/WindowFeatures.h"

namespace halvora::app::views {

QObject* RailLists::ViewModel() const { return vm_; }

namespace fs = std::filesystem;

namespace {

// Each card goes out as a plain QObject pointer, so QML reads its properties by name. The list
// holds pointers only, so it is valid just as long as the cards are.
template <typename T>
QVariantList AsVariants(const QList<T*>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (T* item : list) out.push_back(QVariant::fromValue<QObject*>(item));
    return out;
}

// With no words all_of is true, so an empty search lets everything through. Words may match in any
// order and inside longer words.
bool HasEveryWord(const QString& text, const QStringList& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](const QString& w) { return text.contains(w, Qt::CaseInsensitive); });
}

// The separator character keeps a search word from matching across two fields: a name ending in
// "M3" followed by a title starting with "1" is not found by "M31".
QString ProjectSearchText(const ProjectCard& card) {
    const ProjectData& data = card.Info().Data;
    return QStringList{QString::fromStdString(data.Name), QString::fromStdString(data.Title),
                       QString::fromStdString(data.Detail), card.Badge()}
        .join(QChar(0x1F));
}

struct RailStackListing {
    std::vector<std::pair<StackEntry, StackEntryFacts>> Stacks;
};

// Error tells a folder that could not be read from one that holds no projects; both leave Projects
// empty.
struct ProjectListing {
    std::vector<ProjectInfo> Projects;
    std::optional<QString> Error;
};

}  // namespace

// This connection is not kept in connections_, so it lasts for the object's whole life and
// outlives a change of view model.
RailLists::RailLists(QObject* parent) : ObservableObject(parent) {
    // A project saved anywhere (the editor's Save as project…) shows at once.
    connect(&ProjectStoreSignals::Instance(), &ProjectStoreSignals::Saved, this, [this] {
        // A listing already under way may have read the folder before the save ended.
        if (refreshingProjects_) projectsStale_ = true;
        else RefreshProjectsAsync();
    });
}

void RailLists::SetViewModel(QObject* model) {
    ShellViewModel* vm = qobject_cast<ShellViewModel*>(model);
    if (vm_ == vm) return;
    // Without this, signals of the former window's models would go on refreshing these lists.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    vm_ = vm;
    rail_ = WindowFeature<RailViewModel>(vm, "Rail");
    stacking_ = WindowFeature<StackingViewModel>(vm, "Stacking");
    // The main view model's start-gallery choice, and its asking for the recent-stack cards again
    // (its results went: the empty window offers them).
    connections_ << FollowWindowSignal(vm, "StartGalleryChosen(QString)", this, "SetStartGallery(QString)")
                 << FollowWindowSignal(vm, "RecentStacksWanted()", this, "RefreshRailStacks()");
    if (rail_ && stacking_) {
        RailViewModel* rail = rail_;
        connections_ << connect(rail, &RailViewModel::RailSearchChanged, this, [this] {
            ApplyProjectSearch();
            ApplyStackSearch();
        });
        connections_ << connect(rail, &RailViewModel::RailLayoutChanged, this, &RailLists::OnLayoutChanged);
        // A stack made or removed changes the stack tabs; the rail's cards follow while shown.
        connections_ << connect(stacking_, &StackingViewModel::StackTabsChanged, this, [this] {
            if (rail_ && rail_->RailShowsStacks()) RefreshRailStacksAsync();
        });
        // A rebuilt tree has new target nodes: they take the project notes again.
        connections_ << connect(rail, &RailViewModel::RailChanged, this, [this] {
            if (rail_) rail_->RefreshRailProjects();
        });
        // The combiner handed its picture on: the ticks that chose its stacks are spent.
        connections_ << connect(rail, &RailViewModel::TickedStacksClearWanted, this, &RailLists::ClearTickedStacks);
    } else {
        // Both or neither: when one feature is missing the other is dropped too, so a set rail_
        // also means stacking_ was found.
        rail_ = nullptr;
        stacking_ = nullptr;
    }
    emit viewModelChanged();
    if (!rail_) return;
    // With both flags cleared, OnLayoutChanged below takes a list that is already on show as newly
    // shown and loads it. Its project request then merely joins the one started here.
    showedStacks_ = showedProjects_ = false;
    RefreshProjectsAsync();
    OnLayoutChanged();
}

// Reloads a list only on the change from hidden to shown. Going from stacks to projects and back
// reads the stacks again, while a layout change that leaves them on show does not.
void RailLists::OnLayoutChanged() {
    if (!rail_) return;
    const bool stacks = rail_->RailShowsStacks(), projects = rail_->RailShowsProjects();
    if (stacks && !showedStacks_) RefreshRailStacksAsync();
    if (projects && !showedProjects_) RefreshProjectsAsync();
    showedStacks_ = stacks;
    showedProjects_ = projects;
    Raise(Note<RailLists>{"RailHint", &RailLists::RailHintChanged});
}

QStringList RailLists::SearchWords() const {
    if (!rail_) return {};
    // Runs of white space count as one break and empty parts go: "  m31  ha " gives "m31" and
    // "ha".
    return rail_->RailSearch().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// ---- stacks ----

QVariantList RailLists::RailStacks() const { return AsVariants(shownStacks_); }

QStringList RailLists::TickedStackPaths() const {
    QStringList out;
    // Goes through all cards, not just the shown ones, so a ticked stack stays chosen while the
    // search hides it. HasTickedStacks and TickedStacksText count the same way.
    for (RecentStackCard* card : allStacks_)
        if (card->Ticked()) out << card->Path();
    return out;
}

bool RailLists::HasTickedStacks() const {
    return std::any_of(allStacks_.begin(), allStacks_.end(), [](RecentStackCard* c) { return c->Ticked(); });
}

QString RailLists::TickedStacksText() const {
    const qsizetype n = std::count_if(allStacks_.begin(), allStacks_.end(), [](RecentStackCard* c) { return c->Ticked(); });
    if (n == 0) return QStringLiteral("Color picture from stacks…");
    return QStringLiteral("Color picture from ") + QString::number(n) + QStringLiteral(" stack") +
           (n != 1 ? QStringLiteral("s") : QString()) + QStringLiteral("…");
}

QFuture<void> RailLists::RefreshRailStacksAsync() {
    StackStore* store = stacking_ ? stacking_->Stacks() : nullptr;
    if (!store) return QtFuture::makeReadyFuture();
    QPointer<RailLists> self(this);
    // The newest request wins: an older listing that finishes late is dropped.
    const int generation = ++stacksGeneration_;
    return ThenOnUi(QtConcurrent::run([store, held = stacking_->SharedSession()] {
               (void)held;  // the store lives until the listing ends, also if the window closes meanwhile
               RailStackListing listing;
               try {
                   // The error_code overload does not throw; a path that cannot be checked counts
                   // as missing and is skipped, and the rest of the listing goes on.
                   for (StackEntry& entry : store->Recent(kMostStacks)) {
                       std::error_code ec;
                       if (!fs::exists(entry.Path, ec)) continue;
                       StackEntryFacts facts = ParseStackEntry(entry);
                       listing.Stacks.emplace_back(std::move(entry), std::move(facts));
                   }
               } catch (const std::exception&) {
                   // The rail keeps the cards it has.
                   return std::optional<RailStackListing>();
               }
               // An engaged but empty listing is a real answer and empties the rail, unlike the
               // nullopt above, which leaves the cards alone.
               return std::optional<RailStackListing>(std::move(listing));
           }),
        this, [self, generation](std::optional<RailStackListing> listing) {
            // If request 5 starts while 4 is still reading, the answer to 4 fails this test
            // whichever finishes first.
            if (!self || !listing || generation != self->stacksGeneration_) return;
            // Ticks survive by store key; a new card starts unticked.
            std::unordered_set<std::string> ticked;
            // Read now, not when the listing was asked for, so ticks set while the worker ran are
            // kept too.
            for (RecentStackCard* card : self->allStacks_)
                if (card->Ticked()) ticked.insert(card->Entry().Key);
            // The start page's cards: of the newest max(3n, 24), colour pictures first, then newest.
            const int kept = KeptRecentStacks(AppSettings::Current().KeptRecentStacks);
            std::vector<size_t> recent;
            // Indices into the listing, not copies. With kept at 5 the newest 24 are considered,
            // with kept at 10 the newest 30, and never more than were listed.
            for (size_t i = 0; i < std::min(listing->Stacks.size(), size_t(std::max(3 * kept, 24))); ++i) recent.push_back(i);
            std::stable_sort(recent.begin(), recent.end(), [&](size_t a, size_t b) {
                const auto& [ea, fa] = listing->Stacks[a];
                const auto& [eb, fb] = listing->Stacks[b];
                if (fa.IsColour != fb.IsColour) return fa.IsColour;
                return ea.Created.Ticks > eb.Created.Ticks;
            });
            // Only ever shrinks: growing the vector would fill it with index 0 and repeat the
            // first stack.
            if (recent.size() > size_t(kept)) recent.resize(size_t(kept));
            // The start cards are made before the rail cards, because the loop for the rail moves
            // the entries out of the listing.
            QList<RecentStackCard*> start;
            for (size_t i : recent)
                start.push_back(new RecentStackCard(listing->Stacks[i].first, listing->Stacks[i].second, self,
                                                    StackCardUse::Start));
            const QList<RecentStackCard*> oldStart = self->startStacks_;
            self->startStacks_ = start;
            for (RecentStackCard* card : oldStart) card->deleteLater();

            QList<RecentStackCard*> cards;
            for (auto& [entry, facts] : listing->Stacks)
                cards.push_back(new RecentStackCard(std::move(entry), facts, self, StackCardUse::Rail));
            // Groups by target regardless of case, then by filter rank, then newest first, so the
            // stacks of one target stand together.
            std::stable_sort(cards.begin(), cards.end(), [](RecentStackCard* a, RecentStackCard* b) {
                if (const int c = a->Target().compare(b->Target(), Qt::CaseInsensitive); c != 0) return c < 0;
                const int ra = FilterColours::Rank(a->Filter().toStdString());
                const int rb = FilterColours::Rank(b->Filter().toStdString());
                if (ra != rb) return ra < rb;
                return a->Entry().Created.Ticks > b->Entry().Created.Ticks;
            });
            // shownStacks_ still points at the old cards until ApplyStackSearch rebuilds it, so
            // they are kept here and released last.
            const QList<RecentStackCard*> old = self->allStacks_;
            self->allStacks_ = cards;
            for (RecentStackCard* card : cards) {
                // Ticked before the connection is made, so restoring ten ticks does not raise ten
                // changes; the single Raise after the loop covers them.
                if (ticked.count(card->Entry().Key)) card->SetTicked(true);
                connect(card, &RecentStackCard::TickedChanged, self,
                        [s = self.data()] { s->Raise(Note<RailLists>{"TickedStacksText", &RailLists::TicksChanged}); });
            }
            self->ApplyStackSearch();
            self->Raise(Note<RailLists>{"TickedStacksText", &RailLists::TicksChanged});
            // Deferred deletion leaves the old cards alive until control is back in the event
            // loop, after listeners have been told of the new list.
            for (RecentStackCard* card : old) card->deleteLater();
        });
}

void RailLists::ApplyStackSearch() {
    const QStringList words = SearchWords();
    // Holds borrowed pointers into allStacks_, in the same order; clearing it deletes no card.
    shownStacks_.clear();
    for (RecentStackCard* card : allStacks_)
        if (HasEveryWord(card->SearchText(), words)) shownStacks_.push_back(card);
    Raise(Note<RailLists>{"RailStacks", &RailLists::RailStacksChanged});
    // The hint depends on whether anything is shown, so it changes with the list.
    Raise(Note<RailLists>{"RailHint", &RailLists::RailHintChanged});
}

void RailLists::ClearTickedStacks() {
    for (RecentStackCard* card : allStacks_) card->SetTicked(false);
}

// ---- projects ----

QVariantList RailLists::RailProjects() const { return AsVariants(shownProjects_); }
QVariantList RailLists::StartProjects() const { return AsVariants(allProjects_); }

void RailLists::LoadStartThumbnail(QObject* object) {
    // Does nothing for null, for another type of object or for a card that already has its
    // picture.
    if (auto* card = qobject_cast<RecentStackCard*>(object); card && card->Thumbnail().isNull()) card->LoadThumbnailAsync();
}

QVariantList RailLists::StartStacks() const { return AsVariants(startStacks_); }

QFuture<void> RailLists::RefreshProjectsAsync() {
    // A request while one runs is dropped: it is answered by the running one.
    if (refreshingProjects_) return projectsRefresh_;
    // Set before the work starts, so a second call meanwhile returns the same future and no second
    // reader starts.
    refreshingProjects_ = true;
    QPointer<RailLists> self(this);
    projectsRefresh_ = ThenOnUi(QtConcurrent::run([] {
               ProjectListing listing;
               try {
                   listing.Projects = ProjectStore::List();
               } catch (const std::exception& e) {
                   // The exception's text is copied out here, as the continuation that reports it
                   // runs after the exception is gone.
                   listing.Error = QString::fromUtf8(e.what());
               }
               return listing;
           }),
        this, [self](ProjectListing listing) {
            if (!self) return;
            // Must be cleared before the rerun below, which would otherwise return at once as
            // already running.
            self->refreshingProjects_ = false;
            // Several saves during one run cost a single rerun. The listing in hand is still shown
            // until the rerun replaces it.
            if (self->projectsStale_) {
                self->projectsStale_ = false;
                self->RefreshProjectsAsync();
            }
            if (listing.Error) {
                if (self->vm_)
                    self->vm_->SetStatus(QStringLiteral("Could not read the projects: ") + *listing.Error, true);
                self->Raise(Note<RailLists>{"RailHint", &RailLists::RailHintChanged});
                // After a failed read the cards from the last good listing stay in place.
                return;
            }
            // Copied out before the infos are moved into the cards further down.
            std::vector<ProjectSummary> summaries;
            for (const ProjectInfo& p : listing.Projects)
                summaries.push_back({p.Data.Name, p.Data.Title, p.Data.Saved});
            if (self->rail_) self->rail_->SetProjectSummaries(std::move(summaries));
            const QList<ProjectCard*> old = self->allProjects_;
            self->allProjects_.clear();
            for (ProjectInfo& p : listing.Projects) self->allProjects_.push_back(new ProjectCard(std::move(p), self));
            for (ProjectCard* card : self->allProjects_) card->LoadThumbnailAsync();
            // Rebuilds shownProjects_ from the new cards before the old ones are released.
            self->ApplyProjectSearch();
            self->Raise(Note<RailLists>{"StartProjects", &RailLists::StartProjectsChanged});
            self->Raise(Note<RailLists>{"ShowStartProjectsHint", &RailLists::StartGalleryChanged});
            for (ProjectCard* card : old) card->deleteLater();
            // Sent last, so whoever listens finds the new cards already in place.
            emit ProjectStoreSignals::Instance().Relisted();
        });
    return projectsRefresh_;
}

void RailLists::ApplyProjectSearch() {
    const QStringList words = SearchWords();
    shownProjects_.clear();
    for (ProjectCard* card : allProjects_)
        if (HasEveryWord(ProjectSearchText(*card), words)) shownProjects_.push_back(card);
    Raise(Note<RailLists>{"RailProjects", &RailLists::RailProjectsChanged});
    Raise(Note<RailLists>{"RailHint", &RailLists::RailHintChanged});
}

// ---- start gallery and hint ----

bool RailLists::StartShowsStacks() const { return AppSettings::Current().StartShowsRecentStacks; }

void RailLists::SetStartShowsStacks(bool value) {
    // An unchanged value neither writes the settings nor notifies.
    if (AppSettings::Current().StartShowsRecentStacks == value) return;
    AppSettings::Current().StartShowsRecentStacks = value;
    AppSettings::Current().Save();
    Raise(Note<RailLists>{"StartShowsStacks", &RailLists::StartGalleryChanged});
}

// The shown list is tested before the full one to tell the cases apart: 12 stacks with none
// matching says that nothing matches, and no stacks at all says how to get some. Projects are what
// remains when neither stacks nor sessions are on show.
QString RailLists::RailHint() const {
    if (!rail_) return {};
    if (rail_->RailShowsStacks()) {
        if (!shownStacks_.isEmpty())
            return QStringLiteral("Click a stack to show it. Tick the stacks of one target to make a color picture of them.");
        if (!allStacks_.isEmpty()) return QStringLiteral("No stack matches the search.");
        return QStringLiteral("No stacks yet. Stacks made here are listed; stacks from elsewhere can be added in Create.");
    }
    if (rail_->RailShowsSessions()) return rail_->RailHint();
    if (!shownProjects_.isEmpty()) return QStringLiteral("Click a project to open it in the editor; right-click for more.");
    if (allProjects_.isEmpty())
        return QStringLiteral("No projects yet. In the editor, Save as project… keeps a picture in ") +
               QString::fromStdString(ProjectStore::Root().string()) + QStringLiteral(".");
    return QStringLiteral("No project matches the search.");
}

}  // namespace halvora::app::views
