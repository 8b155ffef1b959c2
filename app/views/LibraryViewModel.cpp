/*
 * Fills the Mosaics, My Stacks and Projects pages and carries out what their cards ask for. A
 * refresh lists files on a worker thread, hands plain data back, and there builds new cards as
 * children of the view model, swaps them into the page's list, retires the old ones and raises the
 * property notes. Loading starts once both the window's model and the window itself are attached,
 * in either order, and again when the view mode changes or a store signal arrives. Stacks are held
 * twice, as the full list and as the shown subset that the segment and search words leave. Card
 * actions run through menus whose callbacks can outlive a card, so they hold guarded pointers or
 * copies of its data. Outcomes meant for the user end on the window's status line.
 */
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/EditorHandOff.h"
#include "views/LibraryViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

#include "app/edit/EditorLauncher.h"
#include "app/mosaic/StitcherOpener.h"
#include "base/AppSettings.h"
#include "base/SyncPaths.h"
#include "core/Error.h"
#include "projects/ProjectStoreSignals.h"
#include "projects/ProjectsWindowModel.h"
#include "shell/ShellViewModel.h"
#include "shell/UiContinuation.h"
#include "views/MenuBuilders.h"
#include "views/WindowFeatures.h"

namespace halvora::app::views {

// Defined here because the header only forward-declares ShellViewModel: turning the pointer into a
// QObject* needs the full type.
QObject* LibraryViewModel::ViewModel() const { return vm_; }
namespace fs = std::filesystem;

namespace {

// The bytes are read as UTF-8 with their length given, so the text does not end early at an
// embedded zero byte.
QString LibraryText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// QML takes the cards as a list of variants. Each pointer is wrapped as QObject* rather than as
// its own card type, so one template serves all three card classes and qobject_cast can recover
// the type when QML passes a card back.
template <typename T>
QVariantList CardsAsVariants(const QList<T*>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (T* item : list) out.push_back(QVariant::fromValue<QObject*>(item));
    return out;
}

// The old cards go once QML has let go of them: the lists are replaced, not edited.
template <typename T>
void Retire(const QList<T*>& cards) {
    // deleteLater waits until control is back in the event loop. Code that runs in the same turn,
    // such as the change notes raised after a Retire, can therefore still meet an old card without
    // touching freed memory.
    for (T* card : cards) card->deleteLater();
}

// What one worker run brings back for the Mosaics page. It holds plain data and no cards, since
// cards are QObjects that must be created on the thread of their parent.
struct MosaicListing {
    std::vector<MosaicRecipe> Recipes;
    std::vector<ProjectInfo> Projects;
};

// The facts are parsed on the worker and travel beside their entry, so building the cards
// afterwards needs no parsing.
struct StackListing {
    std::vector<std::pair<StackEntry, StackEntryFacts>> Stacks;
};

}  // namespace

// The launcher is a child of this object, so the raw pointer captured in projectOpen_ lives as
// long as the view model does. SetProjectOpen can replace that function later; editor_ stays as
// the fallback for stack files.
LibraryViewModel::LibraryViewModel(QObject* parent) : ObservableObject(parent) {
    // Projects open in an editor window of their own, as a picture file does.
    auto* editor = new EditorLauncher(this);
    editor_ = editor;
    projectOpen_ = [editor](const QString& folder) { return editor->OpenProjectAsync(folder); };
    // A saved project refreshes the list whatever page is on show, so the Projects list is current
    // before it is next opened. The Relisted handler below reloads only while that page is
    // visible.
    connect(&ProjectStoreSignals::Instance(), &ProjectStoreSignals::Saved, this, [this] { RefreshLibraryProjectsAsync(); });
    // The rail's listing found the folder as it is now: the projects page on screen follows it.
    connect(&ProjectStoreSignals::Instance(), &ProjectStoreSignals::Relisted, this, [this] {
        if (window_ && window_->ViewMode() == kProjectsMode) RefreshLibraryProjectsAsync();
    });
}

// The type of the card picks the entries. The menu object is a single member shared with
// RailProjectMenu, so a new call replaces the content of the menu handed out before; do not keep
// the result as the menu of one particular card.
CodeMenuModel* LibraryViewModel::CardMenu(QObject* card) {
    MenuPlan menu;
    menu.Place = MenuPlan::Placement::BelowAnchor;
    menu.MinimumWidth = 220;
    menu.Spacing = 1;
    QPointer<LibraryViewModel> self(this);
    if (auto* mosaic = qobject_cast<MosaicCard*>(card)) {
        QPointer<MosaicCard> c(mosaic);
        // The panels are copied now, so "Open its panels" still works when a refresh has retired
        // the card while the menu was open. "Stitch again" also needs the living card, because the
        // receiver gets it along with the panels, and does nothing once it is gone.
        const QStringList panels = mosaic->Panels();
        menu.MinimumWidth = 240;
        menu.Items = {MenuItem(QStringLiteral("Stitch again"), [self, panels, c] { if (self && c) emit self->mosaicRequested(panels, true, c); },
                               QStringLiteral("with its settings")),
                      MenuItem(QStringLiteral("Open its panels"), [self, panels] { if (self) emit self->mosaicRequested(panels, false, nullptr); },
                               QStringLiteral("without stitching")),
                      MenuItem(QStringLiteral("Remove from the list"), [self, c] { if (self && c) self->ForgetMosaic(c); },
                               QStringLiteral("panels are kept"))};
    } else if (auto* stack = qobject_cast<RecentStackCard*>(card)) {
        QPointer<RecentStackCard> c(stack);
        // The path is copied for the editor entry, which then does not depend on the card. The
        // other two entries need the card itself and check it first.
        const QString path = stack->Path();
        // "Show" is the card click: the window model's OpenRecentStackCommand.
        menu.Items = {MenuItem(QStringLiteral("Show"), [self, c] {
                          if (!self || !c) return;
                          if (Command* open = WindowFeature<Command>(self->vm_, "OpenRecentStackCommand"))
                              open->execute(QVariant::fromValue<QObject*>(c));
                      }),
                      MenuItem(QStringLiteral("Open in the editor"), [self, path] { if (self) self->EditStackFile(path); }),
                      MenuItem(QStringLiteral("Show folder"), [self, c] { if (self && c) self->ShowStackFolder(c); })};
    } else if (auto* project = qobject_cast<ProjectCard*>(card)) {
        QPointer<ProjectCard> c(project);
        const QStringList inputs = project->Inputs();
        const QString folder = project->Folder();
        menu.Items.push_back(MenuItem(QStringLiteral("Open in the editor"), [self, c] { if (self && c) self->OpenProject(c, false); }));
        // Stitching is offered only for a mosaic project that still names input files. The request
        // goes out with `again` false and no card, because a project card has no stored recipe to
        // take settings from.
        if (project->IsMosaic() && !inputs.isEmpty())
            menu.Items.push_back(MenuItem(QStringLiteral("Stitch again"), [self, inputs] { if (self) emit self->mosaicRequested(inputs, false, nullptr); },
                                          QStringLiteral("the panels in the Mosaic Stitcher")));
        menu.Items.push_back(MenuItem(QStringLiteral("Show folder"), [self, folder] { if (self) self->ShowFolder(folder); }));
    } else {
        return nullptr;
    }
    cardMenu_.SetSpec(std::move(menu));
    return &cardMenu_;
}

// Uses the same guarding as CardMenu: opening needs the living card, while stitching and showing
// the folder work from copies. Whether the project is a mosaic and how many inputs it has are
// passed to the builder instead of being tested here.
CodeMenuModel* LibraryViewModel::RailProjectMenu(QObject* card) {
    auto* project = qobject_cast<ProjectCard*>(card);
    if (!project) return nullptr;
    QPointer<LibraryViewModel> self(this);
    QPointer<ProjectCard> c(project);
    const QStringList inputs = project->Inputs();
    const QString folder = project->Folder();
    RailProjectActions actions;
    actions.Open = [self, c] { if (self && c) self->OpenProject(c, false); };
    actions.StitchAgain = [self, inputs] { if (self) emit self->mosaicRequested(inputs, false, nullptr); };
    actions.ShowFolder = [self, folder] { if (self) self->ShowFolder(folder); };
    actions.AllProjects = [self] { if (self) emit self->projectsRequested(); };
    cardMenu_.SetSpec(BuildRailProjectMenu(project->Name(), project->IsMosaic(), inputs.size(), std::move(actions)));
    return &cardMenu_;
}

// With a hand-off the window's model opens the file; otherwise the launcher does, which takes a
// URL, so the plain path is converted with fromLocalFile.
void LibraryViewModel::EditStackFile(const QString& path) {
    // Through the window's editor hand-off: the stack's colour planes balanced on one sky, a
    // "_stars" companion as the stars layer, and the one editor window its request opens.
    if (EditorHandOff* handOff = WindowFeature<EditorHandOff>(vm_, "EditorHandOff")) handOff->OpenTiffInEditorAsync(path);
    else editor_->OpenFile(QUrl::fromLocalFile(path));
}

// An object that is not a ShellViewModel counts as null and detaches the library. Setting the same
// model again returns early, so its signals are not connected a second time.
void LibraryViewModel::SetViewModel(QObject* model) {
    ShellViewModel* vm = qobject_cast<ShellViewModel*>(model);
    if (vm_ == vm) return;
    vm_ = vm;
    stacking_ = WindowFeature<StackingViewModel>(vm, "Stacking");
    // A stack removed elsewhere (the stacks popup) leaves the page's cards at once.
    disconnect(stacksConnection_);
    if (stacking_)
        stacksConnection_ = connect(stacking_, &StackingViewModel::StoredStacksChanged, this, [this] {
            if (window_ && window_->ViewMode() == kStacksMode) RefreshLibraryStacksAsync();
        });
    // The old model's signals are dropped before the new ones are followed; otherwise a model no
    // longer attached could still change the stack filter or start a reload.
    for (const auto& c : windowConnections_) disconnect(c);
    windowConnections_ = {
        FollowWindowSignal(vm, "LibraryStackFilterChosen(QString)", this, "SetLibraryStackFilter(QString)"),
        FollowWindowSignal(vm, "RecentStacksWanted()", this, "OnRecentStacksWanted()")};
    emit viewModelChanged();
    if (vm) LibraryViewChanged();
}

void LibraryViewModel::SetWindow(std::unique_ptr<LibraryWindow> window) {
    window_ = std::move(window);
    LibraryViewChanged();
}

// Needs both the model and the window, so whichever of SetViewModel and SetWindow comes second
// triggers the first load. A view mode other than the three library pages loads nothing.
void LibraryViewModel::LibraryViewChanged() {
    if (!vm_ || !window_) return;
    switch (window_->ViewMode()) {
    case kMosaicsMode: RefreshMosaicsAsync(); break;
    case kStacksMode: RefreshLibraryStacksAsync(); break;
    case kProjectsMode: RefreshLibraryProjectsAsync(); break;
    default: break;
    }
}

// Without a model there is no status line, and the message is dropped.
void LibraryViewModel::SetStatus(const QString& text, bool isError) {
    if (vm_) vm_->SetStatus(text, isError);
}

QVariantList LibraryViewModel::MosaicCards() const { return CardsAsVariants(mosaicCards_); }
QVariantList LibraryViewModel::MosaicProjects() const { return CardsAsVariants(mosaicProjects_); }
// Hands out the filtered cards, not allStacks_; HasLibraryStacks reads the same list, so it is
// false when a search hides everything even though stacks exist.
QVariantList LibraryViewModel::LibraryStacks() const { return CardsAsVariants(shownStacks_); }
QVariantList LibraryViewModel::LibraryProjects() const { return CardsAsVariants(projects_); }

QString LibraryViewModel::ProjectsRoot() const { return LibraryText(ProjectStore::Root().string()); }

// Shared by the Mosaics and Projects pages. It raises no notes itself, because the properties that
// depend on the list differ by caller: each caller must raise its own afterwards.
void LibraryViewModel::ReplaceProjects(QList<ProjectCard*>& list, std::vector<ProjectInfo> projects) {
    const QList<ProjectCard*> old = list;
    list.clear();
    for (ProjectInfo& p : projects) list.push_back(new ProjectCard(std::move(p), this));
    for (ProjectCard* card : list) card->LoadThumbnailAsync();
    Retire(old);
}

// ---- mosaics ----

QFuture<void> LibraryViewModel::RefreshMosaicsAsync() {
    QPointer<LibraryViewModel> self(this);
    return ThenOnUi(QtConcurrent::run([] {
               MosaicListing listing;
               listing.Recipes = MosaicRecipes::List();
               // Mosaic projects are picked out of the full project list, so a project of this
               // kind can appear here and on the Projects page, each time with a card of its own.
               for (ProjectInfo& p : ProjectStore::List())
                   if (p.Data.Kind == "mosaic") listing.Projects.push_back(std::move(p));
               return listing;
           }),
        this, [self](MosaicListing listing) {
            // The view model may have been destroyed while the worker ran; the result is then
            // discarded before any member is touched.
            if (!self) return;
            const QList<MosaicCard*> old = self->mosaicCards_;
            self->mosaicCards_.clear();
            for (MosaicRecipe& r : listing.Recipes) self->mosaicCards_.push_back(new MosaicCard(std::move(r), self));
            for (MosaicCard* card : self->mosaicCards_) card->LoadThumbnailAsync();
            Retire(old);
            self->ReplaceProjects(self->mosaicProjects_, std::move(listing.Projects));
            // The notes come after both lists are replaced. HasNoMosaics looks at recipes and
            // projects together, so a note raised between the two swaps could show a mix of old
            // and new.
            self->Raise(Note<LibraryViewModel>{"MosaicCards", &LibraryViewModel::MosaicCardsChanged});
            self->Raise(Note<LibraryViewModel>{"MosaicProjects", &LibraryViewModel::MosaicProjectsChanged});
            self->Raise(Note<LibraryViewModel>{"HasMosaicCards", &LibraryViewModel::HasMosaicCardsChanged});
            self->Raise(Note<LibraryViewModel>{"HasMosaicProjects", &LibraryViewModel::HasMosaicProjectsChanged});
            self->Raise(Note<LibraryViewModel>{"HasNoMosaics", &LibraryViewModel::HasNoMosaicsChanged});
        });
}

void LibraryViewModel::ForgetMosaic(QObject* object) {
    auto* card = qobject_cast<MosaicCard*>(object);
    // The membership test turns away a card that a refresh has already replaced but that still
    // awaits deletion, so its recipe is not removed through an outdated menu or page item.
    if (!card || !mosaicCards_.contains(card)) return;
    MosaicRecipes::Forget(card->Recipe().Id);
    mosaicCards_.removeOne(card);
    Raise(Note<LibraryViewModel>{"MosaicCards", &LibraryViewModel::MosaicCardsChanged});
    Raise(Note<LibraryViewModel>{"HasMosaicCards", &LibraryViewModel::HasMosaicCardsChanged});
    Raise(Note<LibraryViewModel>{"HasNoMosaics", &LibraryViewModel::HasNoMosaicsChanged});
    SetStatus(card->Title() + QStringLiteral(" is off the list. Its panels were not touched."), false);
    card->deleteLater();
}

// ---- stacks ----

void LibraryViewModel::SetLibraryStackFilter(const QString& word) {
    // The words match exactly and in lower case: "saved" gives 2, while "Saved" falls through to 0
    // and shows everything.
    SetLibraryStackFilterNumber(word == QLatin1String("temporary") ? 1 : word == QLatin1String("saved") ? 2 : 0);
}

void LibraryViewModel::SetLibraryStackFilterNumber(int value) {
    using N = Note<LibraryViewModel>;
    // The three segment flags are computed from stackFilter_ and have no storage of their own, so
    // their notes are listed as dependents of this one. The cards are filtered again only when
    // SetProperty reports a change.
    if (SetProperty(stackFilter_, value, N{"LibraryStackFilter", &LibraryViewModel::LibraryStackFilterChanged},
                    {.Dependents = {N{"LibraryShowsAll", &LibraryViewModel::LibraryShowsAllChanged},
                                    N{"LibraryShowsTemporary", &LibraryViewModel::LibraryShowsTemporaryChanged},
                                    N{"LibraryShowsSaved", &LibraryViewModel::LibraryShowsSavedChanged}}}))
        ApplyLibraryStackFilter();
}

void LibraryViewModel::OnRecentStacksWanted() {
    if (window_ && window_->ViewMode() == kStacksMode) RefreshLibraryStacksAsync();
}

void LibraryViewModel::SetLibraryStackSearch(const QString& value) {
    if (SetProperty(stackSearch_, value,
                    Note<LibraryViewModel>{"LibraryStackSearch", &LibraryViewModel::LibraryStackSearchChanged}))
        ApplyLibraryStackFilter();
}

QFuture<void> LibraryViewModel::RefreshLibraryStacksAsync() {
    StackStore* store = stacking_ ? stacking_->Stacks() : nullptr;
    // Without a store the call finishes at once and leaves the present cards and note as they are.
    if (!store) return QtFuture::makeReadyFuture();
    QPointer<LibraryViewModel> self(this);
    return ThenOnUi(QtConcurrent::run([store, held = stacking_->SharedSession()] {
               (void)held;  // the store lives until the listing ends, also if the window closes meanwhile
               StackListing listing;
               for (StackEntry& entry : store->Recent(kMostStacks)) {
                   // With an error_code the check does not throw a filesystem error, so one
                   // troublesome path cannot end the whole listing.
                   std::error_code ec;
                   if (!fs::exists(entry.Path, ec)) continue;
                   // The facts must be parsed before the next line moves the entry away.
                   StackEntryFacts facts = ParseStackEntry(entry);
                   listing.Stacks.emplace_back(std::move(entry), std::move(facts));
               }
               // Newest first. The sort is stable, so stacks with equal creation ticks keep the
               // order in which the store returned them.
               std::stable_sort(listing.Stacks.begin(), listing.Stacks.end(), [](const auto& a, const auto& b) {
                   return a.first.Created.Ticks > b.first.Created.Ticks;
               });
               return listing;
           }),
        this, [self](StackListing listing) {
            if (!self) return;
            const QList<RecentStackCard*> old = self->allStacks_;
            self->allStacks_.clear();
            for (auto& [entry, facts] : listing.Stacks)
                self->allStacks_.push_back(new RecentStackCard(std::move(entry), facts, self));
            // shownStacks_ still points at the old cards until this call rebuilds it from
            // allStacks_. It has to run in the same turn as Retire, before the event loop deletes
            // those cards.
            self->ApplyLibraryStackFilter();
            Retire(old);
        });
}

// Filters without going back to the disk. The search is split at white space and every word must
// occur in the card's search text, in any order and any case: "m31 ha" keeps a card with target
// M31 and filter Ha. An empty search yields no words, and all_of over none is true, so nothing is
// hidden.
void LibraryViewModel::ApplyLibraryStackFilter() {
    const QStringList words = stackSearch_.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    shownStacks_.clear();
    int temporary = 0;
    for (RecentStackCard* card : allStacks_) {
        // Counted before the filters can skip the card, so the note covers all stacks, not just
        // the shown ones.
        if (!card->IsSaved()) ++temporary;
        if ((stackFilter_ == 1 && card->IsSaved()) || (stackFilter_ == 2 && !card->IsSaved())) continue;
        const QString text = card->SearchText();
        const bool found = std::all_of(words.begin(), words.end(),
                                       [&](const QString& w) { return text.contains(w, Qt::CaseInsensitive); });
        if (!found) continue;
        shownStacks_.push_back(card);
        // Thumbnails are asked for only when a card passes the filter and has none yet, so hidden
        // stacks cost no decoding until they are shown.
        if (card->Thumbnail().isNull()) card->LoadThumbnailAsync();
    }
    // With 5 stacks of which 3 are temporary, the note begins "2 saved · 3 temporary", whatever
    // segment or search is active. The sentence for an empty library appears only when no stack is
    // listed at all, not when a search finds nothing.
    const qsizetype all = allStacks_.size();
    stacksNote_ = all == 0 ? QStringLiteral("No stacks yet. Stack a session from the list at the left (right-click it) "
                                            "and it is listed here.")
                           : QString::number(all - temporary) + QStringLiteral(" saved · ") + QString::number(temporary) +
                                 QStringLiteral(" temporary (the newest ") +
                                 QString::number(AppSettings::Current().KeptRecentStacksInRange()) +
                                 QStringLiteral(" are kept between runs; Settings sets how many)");
    Raise(Note<LibraryViewModel>{"LibraryStacks", &LibraryViewModel::LibraryStacksChanged});
    Raise(Note<LibraryViewModel>{"LibraryStacksNote", &LibraryViewModel::LibraryStacksNoteChanged});
    Raise(Note<LibraryViewModel>{"HasLibraryStacks", &LibraryViewModel::HasLibraryStacksChanged});
}

void LibraryViewModel::ShowStackFolder(QObject* object) {
    if (auto* card = qobject_cast<RecentStackCard*>(object)) ShowFolder(QFileInfo(card->Path()).path());
}

// ---- projects ----

QFuture<void> LibraryViewModel::RefreshLibraryProjectsAsync() {
    // Error carries a reason to show the user; Failed marks any other exception, which ends the
    // refresh silently with the old cards kept. Catching on the worker lets the outcome travel
    // back as ordinary data.
    struct Listing {
        std::vector<ProjectInfo> Projects;
        std::optional<QString> Error;
        bool Failed = false;
    };
    QPointer<LibraryViewModel> self(this);
    // The listing function is copied into the worker, so a later SetProjectListing does not affect
    // a run already under way.
    return ThenOnUi(QtConcurrent::run([list = listProjects_] {
               Listing listing;
               try {
                   listing.Projects = list ? list() : ProjectStore::List();
               } catch (const engine::IoError& e) {
                   listing.Error = QString::fromUtf8(e.what());
               } catch (const fs::filesystem_error& e) {
                   // Only the system's reason is taken, since what() may repeat the path and the
                   // status line already names the folder. The full stop is added to close the
                   // sentence.
                   listing.Error = QString::fromStdString(e.code().message()) + QLatin1Char('.');
               } catch (const std::exception&) {
                   listing.Failed = true;
               }
               return listing;
           }),
        this, [self](Listing listing) {
            if (!self) return;
            // A folder that cannot be listed is named, and the cards shown stay as they were: an
            // empty page would read as "no projects".
            if (listing.Error) {
                self->SetStatus(QStringLiteral("Could not read ") + self->ProjectsRoot() + QStringLiteral(": ") +
                                    *listing.Error,
                                true);
                return;
            }
            if (listing.Failed) return;
            self->ReplaceProjects(self->projects_, std::move(listing.Projects));
            self->Raise(Note<LibraryViewModel>{"LibraryProjects", &LibraryViewModel::LibraryProjectsChanged});
            self->Raise(Note<LibraryViewModel>{"HasLibraryProjects", &LibraryViewModel::HasLibraryProjectsChanged});
            self->Raise(Note<LibraryViewModel>{"HasNoLibraryProjects", &LibraryViewModel::HasNoLibraryProjectsChanged});
        });
}

// The future carries a refusal text, and an empty one means the folder was opened. An empty folder
// name is given a ready-made refusal, so it takes the same route to the status line without asking
// the system.
QFuture<void> LibraryViewModel::ShowFolderAsync(const QString& folder) {
    QFuture<QString> shown = folder.isEmpty() ? QtFuture::makeReadyFuture(QStringLiteral("there is no folder to open"))
                                              : ProjectsWindowModel::ShowFolder(folder);
    QPointer<LibraryViewModel> self(this);
    return ThenOnUi(shown, this, [self, folder](const QString& refusal) {
        if (self && !refusal.isEmpty())
            self->SetStatus(QStringLiteral("Could not open ") + folder + QStringLiteral(": ") + refusal, true);
    });
}

// The folder may not exist before the first project is saved, so it is created first. If that
// fails, the reason is shown and no attempt is made to open it.
void LibraryViewModel::OpenProjectsRoot() {
    if (!vm_) return;
    const fs::path root = ProjectStore::Root();
    try {
        SyncPaths::CreateFolder(root, false);
    } catch (const std::exception& e) {
        SetStatus(QString::fromUtf8(e.what()), true);
        return;
    }
    ShowFolder(LibraryText(root.string()));
}

void LibraryViewModel::StitchRecipe(QObject* card, QObject* stitcher) {
    // As a stitcher opened on a recipe does: its settings first, then its panels, then the stitch.
    if (auto* mosaic = qobject_cast<MosaicCard*>(card)) StitchRecipeIn(stitcher, mosaic->Recipe());
}

// A card of another type becomes null in the cast, and OpenProjectAsync then returns without doing
// anything.
void LibraryViewModel::OpenProject(QObject* card, bool announce) {
    OpenProjectAsync(qobject_cast<ProjectCard*>(card), announce);
}

QFuture<void> LibraryViewModel::OpenProjectAsync(ProjectCard* card, bool announce) {
    if (!card || !vm_ || !projectOpen_) return QtFuture::makeReadyFuture();
    // The text is kept even when it is not announced, because the continuation compares the status
    // line with it. Name and folder are read before the wait, so a refresh that retires the card
    // meanwhile does no harm.
    const QString opening = QStringLiteral("Opening the project ") + card->Name() + QStringLiteral("…");
    if (announce) SetStatus(opening, false);
    QPointer<LibraryViewModel> self(this);
    return ThenOnUi(projectOpen_(card->Folder()), this, [self, opening](const std::optional<QString>& message) {
        if (!self || !self->vm_) return;
        if (message) self->SetStatus(*message, true);
        // Once the project is open its "Opening…" line has nothing more to say; a later line stays.
        else if (self->vm_->Status() == opening) self->SetStatus(QString(), false);
    });
}

}  // namespace halvora::app::views
