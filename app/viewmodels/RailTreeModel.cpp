/*
 * Serves the rail's nodes to Qt's item views without a structure of its own: an index carries its
 * RailNode as internal pointer, and rows and parents are read from the nodes' child lists and
 * QObject parents. SetRoots swaps the whole tree inside a model reset, which invalidates all
 * earlier indexes.
 */
#include "viewmodels/RailTreeModel.h"

namespace halvora::app {

void RailTreeModel::SetRoots(RailNode::Nodes roots) {
    beginResetModel();
    // Deletion waits for the event loop, so code still running with an old node does not lose it
    // in mid-call. Each old root takes its descendants along.
    for (RailNode* old : roots_) old->deleteLater();
    roots_.clear();
    for (auto& node : roots) {
        node->setParent(this);
        roots_.append(node.release());
    }
    endResetModel();
}

RailNode* RailTreeModel::NodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<RailNode*>(index.internalPointer()) : nullptr;
}

QModelIndex RailTreeModel::IndexOf(RailNode* node) const {
    if (!node) return {};
    auto* up = qobject_cast<RailNode*>(node->parent());
    const QList<RailNode*> siblings = up ? up->Children() : roots_;
    const auto row = siblings.indexOf(node);
    // An old root waiting for deletion still has this model as parent but is no longer in roots_,
    // so its row is -1 and it gets no index.
    if (row < 0 || (!up && node->parent() != this)) return {};
    return createIndex(int(row), 0, node);
}

QModelIndex RailTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const QList<RailNode*> children = parent.isValid() ? NodeAt(parent)->Children() : roots_;
    if (row >= children.size()) return {};
    return createIndex(row, 0, children[row]);
}

QModelIndex RailTreeModel::parent(const QModelIndex& child) const {
    RailNode* node = NodeAt(child);
    if (!node) return {};
    // A root's parent is the model, not a RailNode, so the cast gives null and IndexOf returns the
    // invalid index that means top level.
    return IndexOf(qobject_cast<RailNode*>(node->parent()));
}

int RailTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 carries children.
    if (parent.column() > 0) return 0;
    return int(parent.isValid() ? NodeAt(parent)->Children().size() : roots_.size());
}

int RailTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant RailTreeModel::data(const QModelIndex& index, int role) const {
    RailNode* node = NodeAt(index);
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole: return node->Label();
    case NodeRole: return QVariant::fromValue(node);
    case KeyRole: return node->Key();
    case KindRole: return node->Kind();
    case CountsRole: return node->Counts();
    case IsHeadingRole: return node->IsHeading();
    case IsExpandedRole: return node->IsExpanded();
    default: return {};
    }
}

QHash<int, QByteArray> RailTreeModel::roleNames() const {
    return {{Qt::DisplayRole, "display"}, {NodeRole, "node"},           {KeyRole, "key"},
            {KindRole, "kind"},           {CountsRole, "counts"},        {IsHeadingRole, "isHeading"},
            {IsExpandedRole, "isExpanded"}};
}

}  // namespace halvora::app
