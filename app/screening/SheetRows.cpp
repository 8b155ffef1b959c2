#include "screening/SheetRows.h"

namespace halvora::app {

SheetRowsModel::SheetRowsModel(QObject* parent) : QAbstractListModel(parent) {}

int SheetRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant SheetRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role == FrameCountRole) return At(index.row()).Count();
    return {};
}

QHash<int, QByteArray> SheetRowsModel::roleNames() const { return {{FrameCountRole, "frameCount"}}; }

void SheetRowsModel::ReplaceAll(std::vector<SheetRow> lines) {
    const int before = Count(), after = int(lines.size());
    // Lines that go are removed first: a view still making their delegates lets go of them as
    // removed lines, never as places past the end of a reset list.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        lines_.resize(size_t(after));
        endRemoveRows();
    }
    if (after > 0) {
        beginResetModel();
        lines_ = std::move(lines);
        endResetModel();
    }
    if (after != before) emit CountChanged();
}

}  // namespace halvora::app
