/*
 * Declares the node type the rail is made of, which QML reads through properties and C++ fills
 * through setters. The static builders Flat, Tree and ByTarget turn a session list into a vector
 * of owned root nodes, which RailTreeModel::SetRoots then takes over. Key and Kind are constant
 * for QML, while label, notes, opacity and folding change in place and announce it by signal. A
 * build makes new nodes, so pointers to earlier ones must be dropped once the new roots are set.
 */
#pragma once
// One node of the navigation rail: a folder, a target and night inside a folder, a session, a
// target, or one filter of a target. The rail is rebuilt whole; a node's key finds it again after a
// rebuild, so folding and the selection survive.
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "screening/Sessions.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class FrameRow;

// A node starts out under a unique_ptr and then belongs to its QObject parent: another RailNode,
// or the tree model for a root. RailTreeModel climbs that same link to find a node's place, so the
// QObject parent must stay the node's parent in the rail.
class RailNode : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model builds the rail.")
    Q_PROPERTY(QString Key READ Key CONSTANT)
    Q_PROPERTY(QString Label READ Label WRITE SetLabel NOTIFY LabelChanged)
    Q_PROPERTY(QList<halvora::app::RailNode*> Children READ Children CONSTANT)
    Q_PROPERTY(QString StackNote READ StackNote WRITE SetStackNote NOTIFY StackNoteChanged)
    Q_PROPERTY(bool HasStack READ HasStack NOTIFY StackNoteChanged)
    Q_PROPERTY(QString ProjectNote READ ProjectNote WRITE SetProjectNote NOTIFY ProjectNoteChanged)
    Q_PROPERTY(bool HasProject READ HasProject NOTIFY ProjectNoteChanged)
    Q_PROPERTY(double StackOpacity READ StackOpacity WRITE SetStackOpacity NOTIFY StackOpacityChanged)
    Q_PROPERTY(int Kind READ Kind CONSTANT)
    Q_PROPERTY(bool IsExpanded READ IsExpanded WRITE SetIsExpanded NOTIFY IsExpandedChanged)
    Q_PROPERTY(QString Counts READ Counts NOTIFY CountsChanged)
    Q_PROPERTY(bool IsHeading READ IsHeading CONSTANT)
    Q_PROPERTY(bool IsFolder READ IsFolder CONSTANT)
    Q_PROPERTY(QColor FilterBrush READ FilterBrush CONSTANT)
    Q_PROPERTY(bool HasFilterColour READ HasFilterColour CONSTANT)

public:
    // The values reach QML as plain integers through Kind and the model's KindRole, so renumbering
    // them changes what the views receive.
    enum Kinds { Folder = 0, TargetNight = 1, Session = 2, Target = 3, TargetFilter = 4 };
    using SessionList = std::vector<std::shared_ptr<SessionGroup>>;
    using Nodes = std::vector<std::unique_ptr<RailNode>>;

    RailNode(QString key, QString label, int kind, SessionList sessions);

    QString Key() const { return key_; }
    QString Label() const { return label_; }
    void SetLabel(const QString& value) { SetProperty(label_, value, Note<RailNode>{"Label", &RailNode::LabelChanged}); }
    const SessionList& Sessions() const { return sessions_; }
    // The pointers are borrowed; the QObject tree owns the nodes. The property is CONSTANT, so QML
    // bindings are not told about a child added later.
    QList<RailNode*> Children() const { return children_; }
    // Takes the children over (they become QObject children of this node).
    void AddChildren(Nodes children);
    void AddChild(std::unique_ptr<RailNode> child);
    QString StackNote() const { return stackNote_; }
    void SetStackNote(const QString& value) {
        SetProperty(stackNote_, value, Note<RailNode>{"StackNote", &RailNode::StackNoteChanged});
    }
    // Derived from the note alone, so the note's signal serves both properties and clearing the
    // note clears this flag too.
    bool HasStack() const { return !stackNote_.isEmpty(); }
    QString ProjectNote() const { return projectNote_; }
    void SetProjectNote(const QString& value) {
        SetProperty(projectNote_, value, Note<RailNode>{"ProjectNote", &RailNode::ProjectNoteChanged});
    }
    bool HasProject() const { return !projectNote_.isEmpty(); }
    double StackOpacity() const { return stackOpacity_; }
    void SetStackOpacity(double value) {
        SetProperty(stackOpacity_, value, Note<RailNode>{"StackOpacity", &RailNode::StackOpacityChanged});
    }
    int Kind() const { return kind_; }
    bool IsExpanded() const { return isExpanded_; }
    void SetIsExpanded(bool value) {
        SetProperty(isExpanded_, value, Note<RailNode>{"IsExpanded", &RailNode::IsExpandedChanged});
    }
    QString Counts() const;
    bool IsHeading() const { return kind_ == Folder || kind_ == Target; }
    bool IsFolder() const { return kind_ == Folder; }
    QColor FilterBrush() const;
    bool HasFilterColour() const;

    // The frame rows of every session, session by session.
    std::vector<std::shared_ptr<FrameRow>> Frames() const;
    // Whether the row's session is one of this node's (by identity).
    bool Contains(const FrameRow& row) const;
    void RefreshCounts();
    // The node, then each child's nodes, depth first; stops when `visit` returns false.
    bool Visit(const std::function<bool(RailNode&)>& visit);
    // The node itself is included: BuildRail and RefreshRailStacks rely on that and do not add it
    // separately.
    std::vector<RailNode*> SelfAndDescendants();

    // The three layouts.
    static Nodes Flat(const SessionList& sessions);
    static Nodes Tree(const SessionList& sessions);
    static Nodes ByTarget(const SessionList& sessions);

    // One folder level of the folder tree.
    struct Dir {
        QString Name;
        // Folder names that differ only in case compare equal, so "Lights" and "lights" fall on
        // one map entry, and iteration runs in case-insensitive order.
        struct Less {
            bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
        };
        // The unique_ptr lets Dir hold children of its own type while that type is still
        // incomplete.
        std::map<QString, std::unique_ptr<Dir>, Less> Children;
        SessionList Sessions;
    };
    static Nodes NodesIn(const Dir& dir, const QString& path);
    static std::unique_ptr<RailNode> Leaf(const std::shared_ptr<SessionGroup>& session, const QString& label);
    static SessionList AllSessions(const Dir& dir);
    static QString FolderOf(const SessionGroup& session);
    static QString CommonRoot(const QStringList& paths);
    static QString Normal(const QString& text);
    static QString MostCommon(const QStringList& texts);
    static QString Exposure(const SessionGroup& session);
    static int FilterOrder(const QString& filter);

signals:
    void LabelChanged();
    void StackNoteChanged();
    void ProjectNoteChanged();
    void StackOpacityChanged();
    void IsExpandedChanged();
    void CountsChanged();

private:
    QString key_, label_;
    int kind_;
    SessionList sessions_;
    QList<RailNode*> children_;
    QString stackNote_, projectNote_;
    double stackOpacity_ = 1;
    bool isExpanded_ = false;
    // Null until a const method makes it, which `mutable` allows. The raw pointers own nothing, so
    // they stay valid only for sessions that sessions_ keeps alive.
    mutable std::unique_ptr<std::unordered_set<const SessionGroup*>> sessionSet_;
};

}  // namespace halvora::app
