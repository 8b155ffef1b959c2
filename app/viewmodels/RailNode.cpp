/*
 * Turns a list of capture sessions into the nodes of a tree, in one of three layouts: flat, by
 * folder, or by target and filter. Each node is given the sessions of everything below it, so
 * counts, frames and membership come from its own list without walking its children. The layouts
 * gather sessions into groups, sort the groups, and then make nodes from the leaves up or by
 * recursion. A prefix in each key tells the kinds of node apart, and a parent owns its children
 * once they are added.
 */
#include "viewmodels/RailNode.h"

#include <algorithm>
#include <map>
#include <set>

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "screening/FrameRow.h"
#include "shell/FilterColours.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

namespace {

// Joins two names inside a key. A control character is not expected in a name, so "AB" with "C"
// and "A" with "BC" give different keys.
const QChar kUnit(0x1F);
const QString kDot = QStringLiteral(" \u00B7 ");

// Compares by the rules of the default locale, so the order of names can differ between computers.
// Filter ranks and map keys do not depend on it.
QCollator Culture(bool ignoreCase) {
    QCollator collator;
    collator.setCaseSensitivity(ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return collator;
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

RailNode::RailNode(QString key, QString label, int kind, SessionList sessions)
    : key_(std::move(key)), label_(std::move(label)), kind_(kind), sessions_(std::move(sessions)) {}

void RailNode::AddChild(std::unique_ptr<RailNode> child) {
    // Ownership passes to the QObject parent, which deletes the child; children_ holds plain
    // pointers that keep the order. The parent is set before the unique pointer lets go.
    child->setParent(this);
    children_.append(child.release());
}

void RailNode::AddChildren(Nodes children) {
    for (auto& child : children) AddChild(std::move(child));
}

QString RailNode::Counts() const {
    int frames = 0, good = 0, rejected = 0;
    for (const auto& session : sessions_) {
        for (const auto& row : session->Frames) {
            ++frames;
            const std::string& verdict = row->Verdicts().Verdict;
            // A frame with an error is never counted as good, yet a "bad" verdict counts as
            // rejected with or without one. Ten frames with six "good", one of those with an
            // error, and three "bad" give 10, 5 and 3, so the parts need not add up to the total.
            if (!row->HasError() && verdict == "good") ++good;
            if (verdict == "bad") ++rejected;
        }
    }
    return QString::number(frames) + QStringLiteral(" frame") + Plural(frames) + kDot + QString::number(good) +
           QStringLiteral(" good") + kDot + QString::number(rejected) + QStringLiteral(" rejected");
}

QColor RailNode::FilterBrush() const {
    // Only a leaf with exactly one session has a filter colour; other nodes stay transparent. The
    // size test also guards the front() below.
    if (kind_ != Session || sessions_.size() != 1) return QColor(Qt::transparent);
    return FilterColours::Brush(sessions_.front()->Filter);
}

bool RailNode::HasFilterColour() const {
    return kind_ == Session && sessions_.size() == 1 && FilterColours::Has(sessions_.front()->Filter);
}

std::vector<std::shared_ptr<FrameRow>> RailNode::Frames() const {
    std::vector<std::shared_ptr<FrameRow>> out;
    for (const auto& session : sessions_) out.insert(out.end(), session->Frames.begin(), session->Frames.end());
    return out;
}

// Asked for every row while the table is narrowed to the node: an identity set, made once.
bool RailNode::Contains(const FrameRow& row) const {
    const auto session = row.Session();
    if (!session) return false;
    // The set holds bare addresses, which stay valid because sessions_ shares ownership of the
    // groups. It is not rebuilt, so code that changes sessions_ after the first call must also
    // reset it.
    if (!sessionSet_) {
        sessionSet_ = std::make_unique<std::unordered_set<const SessionGroup*>>();
        for (const auto& s : sessions_) sessionSet_->insert(s.get());
    }
    return sessionSet_->contains(session.get());
}

void RailNode::RefreshCounts() {
    Visit([](RailNode& node) {
        // The text of the counts is not stored, so the signal is enough to have it worked out
        // again. Nodes above this one are not told; call this on the topmost node whose counts may
        // have changed.
        node.Raise(Note<RailNode>{"Counts", &RailNode::CountsChanged});
        return true;
    });
}

bool RailNode::Visit(const std::function<bool(RailNode&)>& visit) {
    // The node comes before its children, in their order. A false from the callback ends the whole
    // walk, not just this branch, as each level passes it up.
    if (!visit(*this)) return false;
    for (RailNode* child : children_)
        if (!child->Visit(visit)) return false;
    return true;
}

std::vector<RailNode*> RailNode::SelfAndDescendants() {
    std::vector<RailNode*> out;
    Visit([&](RailNode& node) {
        out.push_back(&node);
        return true;
    });
    return out;
}

// ---- helpers ----

QString RailNode::FolderOf(const SessionGroup& session) {
    QStringList folders;
    for (const auto& row : session.Frames) {
        const QString path = Text(row->Result().Path);
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        // A path without a slash has an empty folder, and a file directly under the root has "/".
        // Otherwise "/data/m31/a.fits" gives "/data/m31".
        const QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
        if (!folders.contains(folder)) folders << folder;
    }
    // A single folder is returned as it is, since CommonRoot would turn an empty one into "/". A
    // session without frames has no folders and gets an empty text.
    if (folders.size() == 1) return folders.front();
    return CommonRoot(folders);
}

QString RailNode::CommonRoot(const QStringList& paths) {
    if (paths.isEmpty()) return {};
    // Whole path parts are compared, not characters: "/data/m31" and "/data/m33" share "/data",
    // not "/data/m3". Case is ignored and the first path's spelling is kept.
    const QStringList first = paths.front().split(QLatin1Char('/'));
    qsizetype n = first.size();
    for (qsizetype i = 1; i < paths.size(); ++i) {
        const QStringList parts = paths[i].split(QLatin1Char('/'));
        qsizetype same = 0;
        const qsizetype limit = std::min({n, parts.size()});
        while (same < limit && parts[same].compare(first[same], Qt::CaseInsensitive) == 0) ++same;
        n = same;
    }
    const QString root = first.mid(0, n).join(QLatin1Char('/'));
    // Absolute paths that share only the empty part before the first slash join to an empty text,
    // which stands for the root.
    return root.isEmpty() ? QStringLiteral("/") : root;
}

QString RailNode::Normal(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Runs of spaces shrink to one and case is dropped, so "M  31" and "m 31" have the same
        // form. The form is for matching, while labels use the original spelling.
        if (c == QLatin1Char(' ') && out.endsWith(QLatin1Char(' '))) continue;
        out.append(c);
    }
    return out.toUpper();
}

QString RailNode::MostCommon(const QStringList& texts) {
    std::map<QString, int> counts;  // ordinal order: ties go to the smallest text
    // Empty texts are counted too, so the answer may be empty when most entries are; callers then
    // show a "No ..." label.
    for (const QString& t : texts) ++counts[t.trimmed()];
    QString best;
    int most = 0;
    for (const auto& [text, n] : counts) {
        if (n > most) {
            best = text;
            most = n;
        }
    }
    return best;
}

QString RailNode::Exposure(const SessionGroup& session) {
    if (session.Frames.empty()) return {};
    // The first frame speaks for the whole session. "300.0" becomes "300s", text that is not a
    // number is shown unchanged, and a missing value gives an empty text.
    const auto& text = session.Frames.front()->Result().ExpTime;
    if (!text) return {};
    const std::optional<double> seconds = engine::core::ParseDouble(*text);
    if (!seconds) return Text(*text);
    return Text(engine::core::NumberFormat::Format(*seconds, "0.##")) + QStringLiteral("s");
}

int RailNode::FilterOrder(const QString& filter) {
    static const std::map<QString, int> ranks = {
        {"L", 0}, {"LUM", 0}, {"LUMINANCE", 0}, {"CLEAR", 0}, {"R", 1}, {"RED", 1}, {"G", 2},    {"GREEN", 2},
        {"B", 3}, {"BLUE", 3}, {"H", 4},        {"HA", 4},    {"H-ALPHA", 4}, {"O", 5}, {"O3", 5}, {"OIII", 5},
        {"S", 6}, {"S2", 6},   {"SII", 6}};
    const auto it = ranks.find(filter.trimmed().toUpper());
    // Names not in the table share rank 7 and come last, so callers need a second comparison to
    // order them. "Ha" is looked up as "HA" and ranks 4.
    return it == ranks.end() ? 7 : it->second;
}

std::unique_ptr<RailNode> RailNode::Leaf(const std::shared_ptr<SessionGroup>& session, const QString& label) {
    // The key comes from the session, not the label, so a session has the same key in every
    // layout.
    return std::make_unique<RailNode>(QStringLiteral("s:") + Text(session->Key), label, Session, SessionList{session});
}

RailNode::SessionList RailNode::AllSessions(const Dir& dir) {
    // The folder's own sessions come first, then those of each subfolder in map order.
    SessionList out = dir.Sessions;
    for (const auto& [name, child] : dir.Children) {
        SessionList below = AllSessions(*child);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// ---- layouts ----

RailNode::Nodes RailNode::Flat(const SessionList& sessions) {
    Nodes out;
    // Keeps the caller's order; nothing is sorted here.
    for (const auto& session : sessions) out.push_back(Leaf(session, session->Label()));
    return out;
}

RailNode::Nodes RailNode::Tree(const SessionList& sessions) {
    QStringList folders;
    for (const auto& session : sessions) folders << FolderOf(*session);
    // The tree starts below what all the folders share. With "/data/m31/n1" and "/data/m33" the
    // root is "/data", and the branches are "m31/n1" and "m33".
    const QString root = CommonRoot(folders);
    const QDir rootDir(root);
    Dir top;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const QString relative = rootDir.relativeFilePath(folders[qsizetype(i)]);
        Dir* at = &top;
        // A session lying in the root itself gives "." and stays in the top folder.
        if (relative != QLatin1String(".") && !relative.isEmpty()) {
            for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                // Looking up a new name makes an empty slot, so a null pointer marks a folder seen
                // for the first time.
                auto& slot = at->Children[part];
                if (!slot) {
                    slot = std::make_unique<Dir>();
                    slot->Name = part;
                }
                at = slot.get();
            }
        }
        at->Sessions.push_back(sessions[i]);
    }
    // The top folder gets no node of its own: its subfolders and sessions become the first level.
    return NodesIn(top, QString());
}

RailNode::Nodes RailNode::NodesIn(const Dir& dir, const QString& path) {
    Nodes out;
    for (const auto& [name, child] : dir.Children) {
        const Dir* d = child.get();
        QString label = d->Name;
        // A chain of folders that only lead on is one node.
        while (d->Sessions.empty() && d->Children.size() == 1) {
            // A folder "a" holding only "b", which holds only "c", becomes "a / b / c". The chain
            // stops at a folder with sessions of its own, which would otherwise lose their place.
            d = d->Children.begin()->second.get();
            label += QStringLiteral(" / ") + d->Name;
        }
        const QString key = path + QStringLiteral("/") + label;
        // The sessions come from the end of the chain, which loses none, as the folders passed
        // over had none of their own.
        auto node = std::make_unique<RailNode>(QStringLiteral("d:") + key, label, Folder, AllSessions(*d));
        node->AddChildren(NodesIn(*d, key));
        out.push_back(std::move(node));
    }
    // The folder's own sessions, by target and night.
    std::vector<std::pair<std::pair<QString, QString>, SessionList>> groups;
    for (const auto& session : dir.Sessions) {
        // Targets must match exactly here, unlike in ByTarget, where spellings are merged.
        const auto key = std::make_pair(session->Target, Text(session->Night));
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end()) groups.push_back({key, {session}});
        else it->second.push_back(session);
    }
    const QCollator ignoringCase = Culture(true), culture = Culture(false);
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        if (const int c = ignoringCase.compare(a.first.first, b.first.first); c != 0) return c < 0;
        return a.first.second < b.first.second;
    });
    for (auto& [key, members] : groups) {
        // Filters go by rank, then by name, then by exposure, so unknown filters of equal rank
        // still have a settled order.
        std::stable_sort(members.begin(), members.end(), [&](const auto& a, const auto& b) {
            const QString fa = Text(a->Filter), fb = Text(b->Filter);
            if (FilterOrder(fa) != FilterOrder(fb)) return FilterOrder(fa) < FilterOrder(fb);
            if (const int c = culture.compare(fa, fb); c != 0) return c < 0;
            return culture.compare(Exposure(*a), Exposure(*b)) < 0;
        });
        // A group of one would only add a level to open, so its session is placed directly with
        // its full label.
        if (members.size() == 1) {
            out.push_back(Leaf(members.front(), members.front()->Label()));
            continue;
        }
        QStringList labelParts;
        if (!key.first.isEmpty()) labelParts << key.first;
        if (!key.second.isEmpty()) labelParts << key.second;
        // The path is part of the key, so the same target and night in two folders make two
        // distinct nodes.
        auto node = std::make_unique<RailNode>(QStringLiteral("n:") + path + QStringLiteral("/") + key.first + kUnit + key.second,
                                               labelParts.join(kDot), TargetNight, members);
        std::map<std::string, int> filterUses;
        for (const auto& s : members) ++filterUses[s->Filter];
        for (const auto& s : members) {
            QString label = s->Filter.empty() ? QStringLiteral("No filter") : Text(s->Filter);
            // The exposure is added only where the filter does not tell sessions apart. Two "Ha"
            // sessions of 300 and 600 seconds beside one "OIII" read "Ha · 300s", "Ha · 600s" and
            // "OIII".
            if (s->Filter.empty() || filterUses[s->Filter] > 1) label += kDot + Exposure(*s);
            node->AddChild(Leaf(s, label));
        }
        out.push_back(std::move(node));
    }
    return out;
}

RailNode::Nodes RailNode::ByTarget(const SessionList& sessions) {
    // Serves both levels, targets and filters. Form is what sessions are matched by; Name is
    // filled in for targets only.
    struct Group {
        QString Form;
        SessionList Sessions;
        QString Name;
    };
    std::vector<Group> targets;
    for (const auto& session : sessions) {
        const QString form = Normal(session->Target);
        auto it = std::find_if(targets.begin(), targets.end(), [&](const Group& g) { return g.Form == form; });
        if (it == targets.end()) targets.push_back({form, {session}, {}});
        else it->Sessions.push_back(session);
    }
    for (Group& g : targets) {
        QStringList names;
        for (const auto& s : g.Sessions) names << s->Target;
        g.Name = MostCommon(names);
    }
    const QCollator ignoringCase = Culture(true), culture = Culture(false);
    std::stable_sort(targets.begin(), targets.end(), [&](const Group& a, const Group& b) {
        // Sessions without a target go last, whatever the locale's order.
        if (a.Form.isEmpty() != b.Form.isEmpty()) return b.Form.isEmpty();
        return ignoringCase.compare(a.Name, b.Name) < 0;
    });
    Nodes out;
    for (const Group& t : targets) {
        // The key uses the form, so it stays the same when another spelling becomes the most
        // common and changes the label.
        auto target = std::make_unique<RailNode>(QStringLiteral("t:") + t.Form,
                                                 t.Name.isEmpty() ? QStringLiteral("No target") : t.Name, Target, t.Sessions);
        std::vector<Group> filters;
        for (const auto& session : t.Sessions) {
            const QString form = Normal(Text(session->Filter));
            auto it = std::find_if(filters.begin(), filters.end(), [&](const Group& g) { return g.Form == form; });
            if (it == filters.end()) filters.push_back({form, {session}, {}});
            else it->Sessions.push_back(session);
        }
        std::stable_sort(filters.begin(), filters.end(), [](const Group& a, const Group& b) {
            if (FilterOrder(a.Form) != FilterOrder(b.Form)) return FilterOrder(a.Form) < FilterOrder(b.Form);
            return a.Form < b.Form;
        });
        for (Group& f : filters) {
            QStringList names;
            for (const auto& s : f.Sessions) names << Text(s->Filter);
            const QString common = MostCommon(names);
            const QString label = common.isEmpty() ? QStringLiteral("No filter") : common;
            std::stable_sort(f.Sessions.begin(), f.Sessions.end(), [&](const auto& a, const auto& b) {
                if (a->Night != b->Night) return a->Night < b->Night;
                return culture.compare(Exposure(*a), Exposure(*b)) < 0;
            });
            std::set<QString> exposures;
            for (const auto& s : f.Sessions) exposures.insert(Exposure(*s));
            // An exposure is shown only when the sessions of this filter differ in it. A missing
            // exposure counts as a value of its own.
            const bool severalExposures = exposures.size() > 1;
            auto nightLabel = [&](const SessionGroup& s) {
                QStringList parts;
                if (!s.Night.empty()) parts << Text(s.Night);
                if (severalExposures && !Exposure(s).isEmpty()) parts << Exposure(s);
                return parts.join(kDot);
            };
            // A filter with one session is a leaf under the target, with the filter's name put
            // before the night.
            if (f.Sessions.size() == 1) {
                const QString night = nightLabel(*f.Sessions.front());
                target->AddChild(Leaf(f.Sessions.front(), night.isEmpty() ? label : label + kDot + night));
                continue;
            }
            // The target's form is in the key because the same filter can occur under several
            // targets.
            auto filter = std::make_unique<RailNode>(QStringLiteral("f:") + t.Form + kUnit + f.Form, label, TargetFilter, f.Sessions);
            for (const auto& s : f.Sessions) {
                const QString night = nightLabel(*s);
                // With neither a night nor an exposure to show, the leaf falls back on the
                // session's own label.
                filter->AddChild(Leaf(s, night.isEmpty() ? s->Label() : night));
            }
            target->AddChild(std::move(filter));
        }
        out.push_back(std::move(target));
    }
    return out;
}

}  // namespace halvora::app
