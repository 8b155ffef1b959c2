// The navigation rail: the sessions in a flat list, a folder tree or a target tree, rebuilt whole
// whenever the sessions, the verdict filter, the layout or the search change. Folding and the
// selection are found again by node key.
#include <map>
#include <set>

#include <QRegularExpression>
#include <QTimer>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "shell/Command.h"
#include "stores/StackStore.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailTreeModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailWindow.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace {

// Large rails open with their top level only.
constexpr size_t kFoldAbove = 30;
constexpr int kSearchPauseMs = 180;

// Makes the command on the first call and returns the same object afterwards; a handler passed
// later is dropped. The slot owns the command, so the returned pointer is borrowed.
Command* RailCommand(std::unique_ptr<Command>& slot, Command::Handler handler) {
    if (!slot) slot = std::make_unique<Command>(std::move(handler));
    return slot.get();
}

}  // namespace

RailViewModel::RailViewModel(const ScreeningSource& screening, std::unique_ptr<RailWindow> window, QObject* parent)
    : ObservableObject(parent), screening_(screening), window_(std::move(window)) {
    const AppSettings& settings = AppSettings::Current();
    sessionsAsTree_ = settings.SessionsAsTree;
    railByTarget_ = settings.RailByTarget;
}

RailViewModel::~RailViewModel() = default;

// The model is a QObject child of this view model, which deletes it. Const readers such as
// RailItems must cope with a null railTree_, since only this method creates it.
RailTreeModel* RailViewModel::RailTree() {
    if (!railTree_) railTree_ = new RailTreeModel(this);
    return railTree_;
}

QList<RailNode*> RailViewModel::RailItems() const { return railTree_ ? railTree_->Roots() : QList<RailNode*>(); }

void RailViewModel::SetSelectedSession(RailNode* node) {
    SetProperty(selectedSession_, node, Note<Self>{"SelectedSession", &Self::SelectedSessionChanged},
                {.Changed = &Self::OnSelectedSessionChanged});
}

void RailViewModel::OnSelectedSessionChanged() { window_->RailSelectionChanged(); }

// One signal serves all layout properties, so naming a single property here is enough for QML to
// read each of them again.
void RailViewModel::AnnounceRailLayout() { Raise(Note<Self>{"RailFoldersChecked", &Self::RailLayoutChanged}); }

void RailViewModel::SetSessionsAsTree(bool value) {
    if (sessionsAsTree_ == value) return;
    sessionsAsTree_ = value;
    AppSettings::Current().SessionsAsTree = value;
    AppSettings::Current().Save();
    AnnounceRailLayout();
    // Folding is carried over by key, so nodes present in both the flat list and the folder tree
    // stay as they were.
    BuildRail(false);
}

void RailViewModel::SetRailByTarget(bool value) {
    if (railByTarget_ == value) return;
    railByTarget_ = value;
    AppSettings::Current().RailByTarget = value;
    AppSettings::Current().Save();
    AnnounceRailLayout();
    // Unlike the switch between list and folder tree, this one starts with fresh folding.
    BuildRail(true);
}

// Only switches which list the rail shows: the session tree is not rebuilt and the choice is not
// written to the settings.
void RailViewModel::SetRailShowsStacks(bool value) {
    if (railShowsStacks_ == value) return;
    railShowsStacks_ = value;
    AnnounceRailLayout();
}

void RailViewModel::SetRailShowsProjects(bool value) {
    if (railShowsProjects_ == value) return;
    railShowsProjects_ = value;
    AnnounceRailLayout();
}

// The first two setters clear whichever flag the word does not name, so "stacks" and "projects"
// can't both be on afterwards. Those two words leave railByTarget_ alone, so the session layout is
// still known on return. An unknown word shows the sessions in their current layout.
void RailViewModel::SetRailLayout(const QString& word) {
    SetRailShowsProjects(word == QLatin1String("projects"));
    SetRailShowsStacks(word == QLatin1String("stacks"));
    if (word == QLatin1String("folders") || word == QLatin1String("targets")) SetRailByTarget(word == QLatin1String("targets"));
    // Raised even when no setter changed anything, so bindings are read again after a choice of
    // the layout already on.
    AnnounceRailLayout();
}

// Read from the settings each time; there is no copy here to keep in step.
bool RailViewModel::IsRailFolded() const { return AppSettings::Current().RailFolded; }

void RailViewModel::SetIsRailFolded(bool value) {
    if (AppSettings::Current().RailFolded == value) return;
    AppSettings::Current().RailFolded = value;
    AppSettings::Current().Save();
    Raise(Note<Self>{"IsRailFolded", &Self::RailVisibilityChanged});
}

// ShowRail and ShowRailStrip differ only in the folding test, so at most one is true; both are
// false without sessions or in a view that has no rail.
bool RailViewModel::ShowRail() const {
    return !screening_.SessionGroups().empty() && window_->ViewHasRail() && !IsRailFolded();
}

bool RailViewModel::ShowRailStrip() const {
    return !screening_.SessionGroups().empty() && window_->ViewHasRail() && IsRailFolded();
}

void RailViewModel::AnnounceVisibility() { Raise(Note<Self>{"ShowRail", &Self::RailVisibilityChanged}); }

// Only the last of a burst of keystrokes rebuilds the rail.
void RailViewModel::SetRailSearch(const QString& value) {
    if (railSearch_ == value) return;
    railSearch_ = value;
    Raise(Note<Self>{"RailSearch", &Self::RailSearchChanged});
    // Each change takes a new number and its timer remembers it. After typing "M3" and then "M31"
    // quickly, the timer of version 1 finds 2 in the member and does nothing; only version 2
    // rebuilds. Passing `this` as context drops a pending timer if the view model goes first.
    const int version = ++railSearchVersion_;
    QTimer::singleShot(kSearchPauseMs, this, [this, version] {
        // An active search resets folding, which opens all nodes that match. A cleared search
        // keeps the folding by key instead.
        if (version == railSearchVersion_) BuildRail(HasRailSearch());
    });
}

// Every word must occur somewhere in the session's texts, in any order and any case: "ha m31"
// finds target M31 with filter Ha. An empty search matches all sessions. The folder comes from the
// first frame only.
bool RailViewModel::MatchesRailSearch(const SessionGroup& session) const {
    const QStringList words = railSearch_.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return true;
    QString folder;
    if (!session.Frames.empty()) {
        const QString path = QString::fromStdString(session.Frames.front()->Result().Path);
        // Without a slash lastIndexOf gives -1, which the max turns into an empty folder.
        folder = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
    }
    // The separator keeps a word from matching across two fields: with target M31 and filter Ha,
    // "31h" finds nothing.
    const QChar unit(0x1F);
    const QString text = session.Target + unit + QString::fromStdString(session.Filter) + unit +
                         QString::fromStdString(session.Night) + unit + session.Label() + unit + folder;
    for (const QString& word : words)
        if (!text.contains(word, Qt::CaseInsensitive)) return false;
    return true;
}

// Without a verdict filter every session passes. With one, a single error-free frame of that
// verdict is enough, and a session without frames is left out.
bool RailViewModel::InRail(const SessionGroup& session) const {
    const auto verdict = window_->VerdictShown();
    if (!verdict) return true;
    for (const auto& row : session.Frames)
        if (!row->HasError() && row->Verdicts().Verdict == *verdict) return true;
    return false;
}

// The order matters: folding and the old selection are read from the old nodes, the new nodes are
// built, folded and searched for the selection, and only then does SetRoots retire the old tree.
// Signals follow once the model holds the new nodes.
void RailViewModel::BuildRail(bool resetFolding) {
    RailTreeModel* tree = RailTree();
    RailNode* const old = selectedSession_;
    // A first build has no earlier folding to keep, so it counts as a reset.
    const bool reset = resetFolding || tree->Roots().isEmpty();
    std::set<QString> unfolded;
    for (RailNode* root : tree->Roots())
        root->Visit([&](RailNode& node) {
            if (node.IsExpanded()) unfolded.insert(node.Key());
            return true;
        });
    railSessions_.clear();
    for (const auto& session : screening_.SessionGroups())
        if (InRail(*session) && MatchesRailSearch(*session)) railSessions_.push_back(session);
    // The target layout wins over the folder tree when both flags are set.
    RailNode::Nodes roots = railByTarget_    ? RailNode::ByTarget(railSessions_)
                            : sessionsAsTree_ ? RailNode::Tree(railSessions_)
                                              : RailNode::Flat(railSessions_);
    // These raw pointers stay good when `roots` is moved into the model, because the nodes
    // themselves do not move.
    std::vector<RailNode*> all;
    for (const auto& root : roots) {
        const auto nodes = root->SelfAndDescendants();
        all.insert(all.end(), nodes.begin(), nodes.end());
    }
    if (reset) {
        // With 31 nodes and no search only the roots open; with 30, or during a search of any
        // size, everything does.
        const bool topOnly = all.size() > kFoldAbove && !HasRailSearch();
        for (const auto& root : roots)
            root->Visit([&](RailNode& node) {
                node.SetIsExpanded(!topOnly || &node == root.get());
                return true;
            });
    } else {
        // A key that was not in the old tree starts folded.
        for (RailNode* node : all) node->SetIsExpanded(unfolded.contains(node->Key()));
    }
    // Reselect: the same key, else the session node of the old node's only session.
    RailNode* found = nullptr;
    if (old) {
        const QString key = old->Key();
        for (RailNode* node : all)
            if (node->Key() == key) {
                found = node;
                break;
            }
        // The same session can sit under another key after a change of layout, so a node with
        // exactly one session is looked up by that session's own key.
        if (!found && old->Sessions().size() == 1) {
            const std::string& sessionKey = old->Sessions().front()->Key;
            for (RailNode* node : all)
                if (node->Kind() == RailNode::Session && node->Sessions().front()->Key == sessionKey) {
                    found = node;
                    break;
                }
        }
        // Opens the nodes above the reselected one so that it can be seen. A node counts as above
        // it when its descendants include it; the found node keeps its own folding.
        if (found)
            for (RailNode* node : all) {
                if (node->Kind() == RailNode::Session || node == found) continue;
                const auto below = node->SelfAndDescendants();
                if (std::find(below.begin(), below.end(), found) != below.end()) node->SetIsExpanded(true);
            }
    }
    // The old nodes go with the old tree; the selection never points at one of them.
    selectedSession_ = nullptr;
    tree->SetRoots(std::move(roots));
    Raise(Note<Self>{"RailItems", &Self::RailChanged});
    // Selecting waits until the new tree is in the model, so whoever reacts can already find the
    // node's index.
    if (found) {
        SetSelectedSession(found);
    } else if (old) {
        // The member is already null here, so the loss of the selection has to be announced by
        // hand.
        Raise(Note<Self>{"SelectedSession", &Self::SelectedSessionChanged});
        OnSelectedSessionChanged();
    }
    // The new nodes carry no notes yet, so both kinds are written again after each build.
    RefreshRailStacks();
    RefreshRailProjects();
}

// Marks the nodes whose sessions have stored stacks: a note on what is stacked and kept, and the
// node drawn fainter while some of its sessions have none.
void RailViewModel::RefreshRailStacks() {
    if (!railTree_) return;
    StackStore* store = window_->Stacks();
    if (!store) return;
    // Maps a stack's key to whether that stack is kept; a key that is absent means no stack.
    const std::unordered_map<std::string, bool> existing = store->Existing();
    // Whether any of the five sets is stored, and whether any stored one is kept.
    auto stored = [&](const SessionGroup& session) {
        std::pair<bool, bool> out{false, false};
        for (int set = 0; set < StackSets::kCount; ++set)
            if (const auto it = existing.find(StackKeyOf(session, set)); it != existing.end()) {
                out.first = true;
                out.second = out.second || it->second;
            }
        return out;
    };
    auto upper = [](const QString& text) { return text.trimmed().toUpper(); };
    const int keptRecent = AppSettings::Current().KeptRecentStacksInRange();
    for (RailNode* root : railTree_->Roots())
        for (RailNode* node : root->SelfAndDescendants()) {
            // The sessions at or below the node, each taken once: a node and its children may list
            // the same session, and counting it twice would spoil the totals below.
            std::vector<std::shared_ptr<SessionGroup>> sessions;
            std::set<const SessionGroup*> seen;
            for (RailNode* below : node->SelfAndDescendants())
                for (const auto& session : below->Sessions())
                    if (session && seen.insert(session.get()).second) sessions.push_back(session);
            const int c = int(sessions.size());
            // Counts for this node: i sessions have a stack of their own, j of those have a kept
            // one; k groups of one target and filter have two or more sessions, l of those have a
            // stack over all nights. c above is the number of distinct sessions.
            int i = 0, j = 0, k = 0, l = 0;
            bool keptBits = false;
            std::map<std::pair<QString, QString>, std::vector<std::shared_ptr<SessionGroup>>> groups;
            for (const auto& session : sessions) {
                const auto [has, kept] = stored(*session);
                i += has;
                j += has && kept;
                // Trimming and upper case put "m31 " and "M31" into one group.
                groups[{upper(session->Target), upper(QString::fromStdString(session->Filter))}].push_back(session);
            }
            for (auto& [key, members] : groups) {
                // A single session has no separate stack over several nights, so it does not count
                // towards k.
                if (members.size() < 2) continue;
                ++k;
                // The combined group serves here only to form the keys under which an all-nights
                // stack would be stored.
                const auto [has, kept] = stored(*AllNights(members));
                if (has) {
                    ++l;
                    keptBits = keptBits || kept;
                }
            }
            // An empty note also turns HasStack off, so a node whose last stack has gone loses its
            // mark.
            if (i == 0 && l == 0) {
                node->SetStackNote(QString());
                continue;
            }
            QStringList lines;
            if (l > 0)
                lines << (k == 1 ? QStringLiteral("The stack of all %1 nights is made").arg(c)
                                 : QStringLiteral("%1 of %2 filters have a stack of all their nights").arg(l).arg(k));
            if (i > 0)
                lines << (c == 1 ? QStringLiteral("Stacked")
                                 : QStringLiteral("%1 of %2 sessions have a stack of their own").arg(i).arg(c));
            if (i == j && (keptBits || l == 0)) lines << QStringLiteral("Saved next to the frames");
            else if (keptBits || j > 0) lines << QStringLiteral("Some are saved, the others temporary");
            else
                lines << QStringLiteral("Temporary: kept in the app's own folder; at the next start the newest %1 are "
                                        "remembered")
                             .arg(keptRecent);
            node->SetStackNote(lines.join(QLatin1Char('\n')));
            // Four sessions with one stacked (c=4, i=1) give 0.55. Full opacity needs every
            // session stacked (c == i), or no single stacks but an all-nights stack for each
            // group, as with c=3, i=0, k=1, l=1.
            node->SetStackOpacity(c != i && (i > 0 || k < 1 || k != l) ? 0.55 : 1.0);
        }
}

void RailViewModel::SetRailWidth(double value) {
    SetProperty(railWidth_, value, Note<Self>{"RailWidth", &Self::RailWidthChanged});
}

QString RailViewModel::RailHint() const {
    // The stacks' and projects' lines depend on their lists, which fill their own hints.
    if (!RailShowsSessions()) return {};
    return QStringLiteral("Right-click a session, filter or target to stack it or make a color picture.");
}

QString RailViewModel::RailSearchHint() const {
    if (railShowsStacks_) return QStringLiteral("Search stacks");
    if (railShowsProjects_) return QStringLiteral("Search projects");
    return railByTarget_ ? QStringLiteral("Search targets") : QStringLiteral("Search folders");
}

Command* RailViewModel::SetRailLayoutCommand() {
    return RailCommand(setRailLayout_, [this](const QVariant& p) { SetRailLayout(p.toString()); });
}
Command* RailViewModel::ClearRailSearchCommand() {
    return RailCommand(clearRailSearch_, [this](const QVariant&) { ClearRailSearch(); });
}
Command* RailViewModel::ShowAllSessionsCommand() {
    // A null selection stands for all sessions.
    return RailCommand(showAllSessions_, [this](const QVariant&) { SetSelectedSession(nullptr); });
}
Command* RailViewModel::ToggleRailCommand() { return RailCommand(toggleRail_, [this](const QVariant&) { ToggleRail(); }); }

// Finds the node with the most of the wanted sessions and, on a tie, the one with the fewest
// sessions in total. For one session in a folder of five, folder and leaf both count 1, but the
// leaf's size of 1 beats 5. Null means that no node holds any of them or that the rail was never
// built.
RailNode* RailViewModel::NodeOf(const SessionGroup& session) {
    if (!railTree_) return nullptr;
    std::set<const SessionGroup*> wanted;
    std::set<std::string> wantedKeys;
    // An all-nights group is not itself in the rail, so the sessions its frame rows belong to are
    // looked for instead.
    if (session.IsAllNights) {
        for (const auto& row : session.Frames)
            if (const auto of = row ? row->Session() : nullptr) {
                wanted.insert(of.get());
                wantedKeys.insert(of->Key);
            }
    } else {
        wanted.insert(&session);
        // The key is matched besides the pointer, so a different object with the same key still
        // counts.
        wantedKeys.insert(session.Key);
    }
    RailNode* best = nullptr;
    size_t bestCount = 0, bestSize = 0;
    for (RailNode* root : railTree_->Roots())
        for (RailNode* node : root->SelfAndDescendants()) {
            std::set<const SessionGroup*> seen;
            size_t count = 0;
            for (RailNode* below : node->SelfAndDescendants())
                for (const auto& s : below->Sessions())
                    if (s && seen.insert(s.get()).second && (wanted.count(s.get()) || wantedKeys.count(s->Key))) ++count;
            if (count == 0) continue;
            // The comparison is strict, so among equals the node visited first stays.
            if (count > bestCount || (count == bestCount && seen.size() < bestSize)) {
                best = node;
                bestCount = count;
                bestSize = seen.size();
            }
        }
    return best;
}

}  // namespace halvora::app
