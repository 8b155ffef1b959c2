#include "app/edit/HistoryModel.h"

namespace halvora::app {

QString HistoryItem::Tip() const {
    // A reopened project's past steps were never let go: the project keeps no picture of them.
    if (IsPast) return QStringLiteral("Done before the project was reopened: it holds no picture to return to");
    if (!Restorable) return QStringLiteral("Not kept: the data of older tool steps is let go to save memory");
    if (IsCurrent) return QStringLiteral("The step on screen");
    return QStringLiteral("Go back to this step");
}

int HistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size()) return {};
    const HistoryItem& item = items_[index.row()];
    switch (role) {
        case ItemRole: return QVariant::fromValue(item);
        case Qt::DisplayRole:
        case TextRole: return item.Text;
        case TimeRole: return item.Time;
        case NumberRole: return item.Number();
        case OpacityRole: return item.RowOpacity();
        case TipRole: return item.Tip();
        case CurrentRole: return item.IsCurrent;
        case IndexRole: return item.Index;
        case RestorableRole: return item.Restorable;
        default: return {};
    }
}

QHash<int, QByteArray> HistoryModel::roleNames() const {
    return {{ItemRole, "item"},     {TextRole, "label"}, {TimeRole, "time"},         {NumberRole, "number"},
            {OpacityRole, "rowOpacity"}, {TipRole, "tip"},   {CurrentRole, "isCurrent"}, {IndexRole, "stepIndex"},
            {RestorableRole, "restorable"}};
}

void HistoryModel::Update(const QList<HistoryItem>& rows) {
    // Row r of n shows step n - 1 - r: the steps both lists share keep their step index, so they
    // sit at the bottom of both and only the top rows come and go.
    const int oldCount = int(items_.size());
    const int newCount = int(rows.size());
    if (newCount < oldCount) {
        beginRemoveRows({}, 0, oldCount - newCount - 1);
        items_.remove(0, oldCount - newCount);
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows({}, 0, newCount - oldCount - 1);
        items_.insert(0, newCount - oldCount, HistoryItem{});
        for (int r = 0; r < newCount - oldCount; ++r) items_[r] = rows[r];
        endInsertRows();
    }
    const int firstShared = newCount > oldCount ? newCount - oldCount : 0;
    for (int r = firstShared; r < newCount; ++r) {
        if (items_[r] == rows[r]) continue;
        items_[r] = rows[r];
        emit dataChanged(index(r), index(r));
    }
    if (newCount != oldCount) emit countChanged();
}

}  // namespace halvora::app
