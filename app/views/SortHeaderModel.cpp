/*
 * Serves a one-row table whose cells and horizontal headers share the same text, built in
 * headerData from titles_ and marked_. A sort index becomes a column through the path table in
 * IndexFor. The active index and direction are remembered, so titles, paths and sort state can
 * arrive in any order and ColumnOf finds the marked column again after each change.
 */
#include "views/SortHeaderModel.h"

#include <array>
#include <utility>

namespace halvora::app::views {

SortHeaderModel::SortHeaderModel(QObject* parent) : QAbstractTableModel(parent) {}

int SortHeaderModel::IndexFor(const QString& sortPath) {
    // A path's position here is its sort index, so "Fwhm" gives 4; moving an entry renumbers the
    // sort.
    static const std::array<const char*, 10> paths = {"Name",     "VerdictText", "TrailEllip", "TrailAngle", "Fwhm",
                                                      "Stars",    "Cloud",       "Altitude",   "Reasons",    "Cnn"};
    for (size_t i = 0; i < paths.size(); ++i)
        if (sortPath == QLatin1String(paths[i])) return int(i);
    return -1;
}

QString SortHeaderModel::Glyph(bool descending) {
    return descending ? QStringLiteral("  \u25BC") : QStringLiteral("  \u25B2");
}

void SortHeaderModel::SetTitles(const QStringList& titles) {
    if (titles == titles_) return;
    beginResetModel();
    titles_ = titles;
    endResetModel();
    marked_ = ColumnOf(activeIndex_);
    emit titlesChanged();
}

void SortHeaderModel::SetSortPaths(const QStringList& paths) {
    if (paths == sortPaths_) return;
    sortPaths_ = paths;
    ApplySort(activeIndex_, descending_);
    if (titles_.size()) emit headerDataChanged(Qt::Horizontal, 0, int(titles_.size()) - 1);
    emit sortPathsChanged();
}

QString SortHeaderModel::sortPath(int column) const {
    return column >= 0 && column < sortPaths_.size() ? sortPaths_[column] : QString();
}

int SortHeaderModel::ColumnOf(int sortIndex) const {
    // A negative index must stop here: IndexFor also gives -1 for a column without a path, so the
    // loop would mark the first such column.
    if (sortIndex < 0) return -1;
    for (int c = 0; c < titles_.size(); ++c)
        if (IndexFor(sortPath(c)) == sortIndex) return c;
    return -1;
}

void SortHeaderModel::ApplySort(int activeIndex, bool descending) {
    activeIndex_ = activeIndex;
    descending_ = descending;
    // Keeps the old column so that it can be told to drop its glyph. When the column stays the
    // same it is still announced, since the direction may have flipped.
    const int before = std::exchange(marked_, ColumnOf(activeIndex));
    // Only the columns whose text changes are announced: a glyph refresh stays cheap.
    for (int c : {before, marked_})
        if (c >= 0) emit headerDataChanged(Qt::Horizontal, c, c);
}

int SortHeaderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

int SortHeaderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant SortHeaderModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) return {};
    return headerData(index.column(), Qt::Horizontal, role);
}

QVariant SortHeaderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size()) return {};
    return section == marked_ ? titles_[section] + Glyph(descending_) : titles_[section];
}

}  // namespace halvora::app::views
