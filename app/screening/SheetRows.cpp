#include "screening/SheetRows.h"

#include <algorithm>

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
    // removed lines, never as places past the end of the list.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        lines_.resize(size_t(after));
        endRemoveRows();
    }
    // The lines both lists have take their new frames in place, and only those whose frames
    // differ are announced: a sheet scrolled down stays where it is while rows come in.
    const int both = std::min(before, after);
    int first = -1, last = -1;
    for (int i = 0; i < both; ++i) {
        SheetRow& line = lines_[size_t(i)];
        const bool same = line.Frames && lines[size_t(i)].Frames && *line.Frames == *lines[size_t(i)].Frames;
        line = std::move(lines[size_t(i)]);
        if (same) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first >= 0) emit dataChanged(index(first), index(last), {FrameCountRole});
    if (after > both) {
        beginInsertRows({}, both, after - 1);
        for (int i = both; i < after; ++i) lines_.push_back(std::move(lines[size_t(i)]));
        endInsertRows();
    }
    if (after != before) emit CountChanged();
}

}  // namespace halvora::app
