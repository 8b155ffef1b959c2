#pragma once
// The navigation rail as a tree model for the views' tree list: it owns the top-level nodes of
// the last build; each index points at its RailNode, whose own properties the delegates bind to.
#include <QAbstractItemModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "viewmodels/RailNode.h"

namespace halvora::app {

class RailTreeModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The rail view model keeps the tree.")

public:
    enum Roles { NodeRole = Qt::UserRole + 1, KeyRole, KindRole, CountsRole, IsHeadingRole, IsExpandedRole };

    explicit RailTreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

    // Replaces the whole tree; the nodes of the old build are deleted once the views let go.
    void SetRoots(RailNode::Nodes roots);
    const QList<RailNode*>& Roots() const { return roots_; }
    // The index of a node of the current build (invalid when it is not in the tree).
    Q_INVOKABLE QModelIndex IndexOf(halvora::app::RailNode* node) const;
    Q_INVOKABLE halvora::app::RailNode* NodeAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<RailNode*> roots_;
};

}  // namespace halvora::app
