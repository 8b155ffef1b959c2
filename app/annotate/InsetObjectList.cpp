/*
 * Serves the object rows to views by role and lets a view switch a row's chosen flag, the one
 * field it can change. Edits through setData and direct calls meet in SetChosen, which signals
 * real changes alone. Reset swaps the whole list inside a model reset.
 */
#include "annotate/InsetObjectList.h"

namespace halvora::app::annotate {

int InsetObjectList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant InsetObjectList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return row.Name;
    case DetailRole: return row.Detail;
    case ChosenRole: return row.Chosen;
    default: return {};
    }
}

bool InsetObjectList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != ChosenRole || !index.isValid() || index.row() < 0 || index.row() >= rowCount()) return false;
    SetChosen(index.row(), value.toBool());
    return true;
}

Qt::ItemFlags InsetObjectList::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> InsetObjectList::roleNames() const
{
    return {{NameRole, "name"}, {DetailRole, "detail"}, {ChosenRole, "chosen"}};
}

void InsetObjectList::Reset(std::vector<Row> rows)
{
    // Compared before the move, since rows_ holds the new rows afterwards; replacing 5 rows with
    // another 5 resets the model without countChanged.
    const bool counted = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (counted) emit countChanged();
}

void InsetObjectList::SetChosen(int row, bool chosen)
{
    if (row < 0 || row >= rowCount()) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    // An unchanged flag ends here, so a handler that writes the same value back starts no loop of
    // signals.
    if (r.Chosen == chosen) return;
    r.Chosen = chosen;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {ChosenRole});
    emit ChosenChanged(row);
}

} // namespace halvora::app::annotate
