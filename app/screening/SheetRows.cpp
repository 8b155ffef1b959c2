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
    if (lines.empty() && lines_.empty()) return;
    const bool countChanges = lines.size() != lines_.size();
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
    if (countChanges) emit CountChanged();
}

}  // namespace halvora::app
