/*
 * Presents a vector of shared frame rows to item views as a flat list. A view learns the role
 * names from `roleNames` and reads values through `data`, which hands each role on to a getter of
 * the row and stores nothing itself. Changes to the list go through `ReplaceAll`, `Insert` and
 * `RemoveAt`, which wrap the edit of `rows_` in the begin and end calls Qt requires. The model
 * listens to no row, so code that alters a row in place must call `RowChanged` or `ImagesChanged`
 * for views to read it again.
 */
#include "screening/FrameRowsModel.h"

namespace halvora::app {

FrameRowsModel::FrameRowsModel(QObject* parent) : QAbstractListModel(parent) {}

// A valid parent is a row of this list, and rows have no children; only the invisible root has
// `Count()` of them.
int FrameRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QHash<int, QByteArray> FrameRowsModel::roleNames() const {
    return {{NameRole, "Name"},
            {ShortNameRole, "ShortName"},
            {FullPathRole, "FullPath"},
            {NameTipRole, "NameTip"},
            {VerdictTextRole, "VerdictText"},
            {VerdictMarkRole, "VerdictMark"},
            {VerdictTipRole, "VerdictTip"},
            {VerdictForegroundRole, "VerdictForeground"},
            {VerdictBackgroundRole, "VerdictBackground"},
            {RowTintRole, "RowTint"},
            {ReasonTagTextRole, "ReasonTagText"},
            {ReasonsBriefRole, "ReasonsBrief"},
            {WarningTagTextRole, "WarningTagText"},
            {ReasonsRole, "Reasons"},
            {TrailPercentRole, "TrailPercent"},
            {TrailAngleRole, "TrailAngle"},
            {FwhmCellRole, "FwhmCell"},
            {StarsCellRole, "StarsCell"},
            {CloudRole, "Cloud"},
            {CloudGlowRole, "CloudGlow"},
            {AltitudeRole, "Altitude"},
            {FilterRole, "Filter"},
            {ExposureTextRole, "ExposureText"},
            {SessionSizeRole, "SessionSize"},
            {TargetNameRole, "TargetName"},
            {ThumbnailRole, "Thumbnail"},
            {ProfileRole, "Profile"}};
}

QVariant FrameRowsModel::data(const QModelIndex& index, int role) const {
    // Guards the unchecked access to `rows_` below: an invalid index, one past the end or one from
    // another model gives an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const FrameRow& row = *rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case NameRole: return row.Name();
        case ShortNameRole: return row.ShortName();
        case FullPathRole: return QString::fromStdString(row.Result().Path);
        case NameTipRole: return row.NameTip();
        case VerdictTextRole: return row.VerdictText();
        case VerdictMarkRole: return row.VerdictMark();
        case VerdictTipRole: return row.VerdictTip();
        case VerdictForegroundRole: return row.VerdictForeground();
        case VerdictBackgroundRole: return row.VerdictBackground();
        case RowTintRole: return row.RowTint();
        case ReasonTagTextRole: return row.ReasonTagText();
        // An error takes precedence over the tags here, whereas ReasonTagTextRole gives the tags
        // regardless.
        case ReasonsBriefRole: return row.HasError() ? row.ErrorText() : row.ReasonTagText();
        case WarningTagTextRole: return row.WarningTagText();
        case ReasonsRole: return row.ReasonsText();
        case TrailPercentRole: return row.TrailPercent();
        case TrailAngleRole: return row.TrailAngle();
        case FwhmCellRole: return row.FwhmCell();
        case StarsCellRole: return row.StarsCell();
        case CloudRole: return row.Cloud();
        case CloudGlowRole: return row.CloudGlowText();
        case AltitudeRole: return row.AltitudeText();
        case FilterRole: return row.FilterText();
        case ExposureTextRole: return row.ExposureText();
        case SessionSizeRole: return row.SessionSizeText();
        case TargetNameRole: return row.TargetName();
        // The value returned may still be a null image; `ImagesChanged` later makes the views read
        // this role again. The request goes through `rows_` because `row` is a const reference.
        case ThumbnailRole:
            // A row asks for its pictures when a view first shows it.
            if (!row.ImagesLoaded()) rows_[size_t(index.row())]->RequestImages();
            return row.Thumbnail();
        case ProfileRole:
            // The table's Shape cells show only the profile: they ask for it as the sheet's tiles do.
            if (row.Profile().isNull() && !row.ImagesLoaded()) rows_[size_t(index.row())]->RequestImages();
            return row.Profile();
        default: return {};
    }
}

void FrameRowsModel::ReplaceAll(std::vector<std::shared_ptr<FrameRow>> rows) {
    // Compared before the move, while the old size is still known. Replacing 40 rows by 40 others
    // resets the views but emits no CountChanged.
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (countChanges) emit CountChanged();
}

// `index` must lie in 0..Count(); Count() itself appends.
void FrameRowsModel::Insert(int index, std::shared_ptr<FrameRow> row) {
    beginInsertRows({}, index, index);
    rows_.insert(rows_.begin() + index, std::move(row));
    endInsertRows();
    // Emitted after the insertion has ended, so a handler that reads Count gets the new value.
    emit CountChanged();
}

// `index` must name an existing row; the rows behind it move up by one.
void FrameRowsModel::RemoveAt(int index) {
    beginRemoveRows({}, index, index);
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
    emit CountChanged();
}

void FrameRowsModel::RowChanged(int index) {
    // `this->` is needed because the parameter hides the inherited `index` method.
    const QModelIndex at = this->index(index);
    // Without a list of roles, dataChanged tells views that any role may have changed.
    emit dataChanged(at, at);
}

void FrameRowsModel::ImagesChanged(const FrameRow* row) {
    const int i = IndexOf(row);
    // A row that is no longer in the list, for instance after a `ReplaceAll`, is ignored.
    if (i < 0) return;
    const QModelIndex at = index(i);
    emit dataChanged(at, at, {ThumbnailRole, ProfileRole});
}

// Compares addresses, not contents, in a linear search; -1 when the row is absent.
int FrameRowsModel::IndexOf(const FrameRow* row) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == row) return int(i);
    return -1;
}

}  // namespace halvora::app
