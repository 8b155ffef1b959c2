/*
 * Works out what a table cell or contact-sheet tile shows for a frame, and puts two Qt models on
 * top of that. A read goes from a model's data() to FrameCells::Data, which either computes the
 * role in CellValue or passes it on to the rows model. A change goes the other way:
 * FrameCells::Affected widens the source's changed roles to the cell roles that depend on them,
 * and the model emits dataChanged for that frame's cells. The sheet model also keeps tile counts
 * in tiles_, which must match what views have been told, so they change only between a begin and
 * its end call.
 */
#include "views/FrameCells.h"

#include <algorithm>

#include <QStringList>
#include <QTimer>

#include "core/NumberFormat.h"
#include "shell/FilterColours.h"
#include "shell/NightVision.h"
#include "viewmodels/ViewerTexts.h"

namespace halvora::app::views {

namespace {

using engine::core::NumberFormat;

QString Fmt(double value, const char* pattern) { return QString::fromStdString(NumberFormat::Format(value, pattern)); }

QString Joined(const std::vector<std::string>& texts, const QString& prefix = {}) {
    QStringList list;
    for (const std::string& t : texts) list << prefix + QString::fromStdString(t);
    return list.join(QLatin1Char('\n'));
}

// The row's colour rules share its palette: good, amber, red and the neutral text.
QColor Neutral() { return NightVision::Map(QColor(0xE6, 0xED, 0xF3)); }

// Recognises cloud by the wording of the reasons, so a change to those phrases where they are
// written must be made here too. A reason starting with "few stars" counts only if it also
// mentions "clouds/haze"; the "dimmer than this session" phrase counts anywhere in the text.
bool CloudReason(const std::vector<std::string>& reasons) {
    return std::any_of(reasons.begin(), reasons.end(), [](const std::string& r) {
        return (r.starts_with("few stars") && r.find("clouds/haze") != std::string::npos) ||
               r.find("dimmer than this session") != std::string::npos;
    });
}

// Pending means a profile can still come: the frame has stars, was read without error and its
// images are not loaded yet. Once they are loaded, a null profile is final and ShowNoProfile takes
// over, so exactly one of HasProfile, ProfilePending and ShowNoProfile is true.
bool ProfilePending(const FrameRow& row) {
    return row.Profile().isNull() && !row.ImagesLoaded() && !row.HasError() && row.Result().NStars > 0;
}

QString ProfileTip(const FrameRow& row) {
    const auto& r = row.Result();
    if (r.Error) return row.ErrorText();
    if (row.Profile().isNull())
        return ProfilePending(row) ? QStringLiteral("Star profile renders when the frame is shown.")
                                   : QStringLiteral("No star profile - too few usable stars in this frame.");
    return ViewerTexts::DescribeElongation(r, r.NShapeStars);
}

QString TileStats(const FrameRow& row) {
    const auto& r = row.Result();
    // Written as !(x > 0) so that a NaN width is turned away along with zero and negative ones.
    // The empty result is also what makes HasTileStats false.
    if (!r.Measured || r.Error || !(r.StarFwhm() > 0)) return {};
    return QStringLiteral("FWHM ") + Fmt(r.StarFwhm(), "0.00") + QStringLiteral(" px \u00B7 ") + Fmt(r.NStars, "N0") +
           QStringLiteral(" stars");
}

QVariant CellValue(const FrameRow& row, int index, int role) {
    const auto& r = row.Result();
    // A frame without a filter is treated as one with an empty name. The colour lookups get the
    // name as stored; only FilterText trims it.
    const std::string filter = r.Filter.value_or("");
    switch (role) {
    case FrameCellRole::FilterBrush: return FilterColours::Brush(filter);
    case FrameCellRole::HasFilterColour: return FilterColours::Has(filter);
    case FrameCellRole::FilterText: return QString::fromStdString(filter).trimmed();
    case FrameCellRole::ListName: return row.ListName();
    case FrameCellRole::HasListMark: return !FrameRow::ShowFileNames;
    case FrameCellRole::IsManual: return row.IsManual();
    case FrameCellRole::Cnn: {
        const auto score = row.AiScore();
        return score ? Fmt(*score, "0") + QStringLiteral("%") : QStringLiteral("-");
    }
    case FrameCellRole::AiForeground: {
        const auto score = row.AiScore();
        if (!score) return Neutral();
        // The limits belong to the better band: 49 is bad, 50 and 74 are amber, 75 is good.
        return *score < 50 ? Palette::Bad() : *score < 75 ? Palette::Warn() : Palette::Good();
    }
    case FrameCellRole::CloudForeground: {
        // A cloud reason in the verdict wins over the measured loss, so such a frame is red even
        // when its loss is small or unknown.
        if (CloudReason(row.Verdicts().Reasons)) return Palette::Bad();
        const auto loss = row.CloudLoss();
        if (!loss) return Neutral();
        // A loss of exactly 0.1 is already amber; 0.09 is still good.
        return *loss >= 0.1 ? Palette::Warn() : Palette::Good();
    }
    // An unreadable frame's reason is its read error.
    case FrameCellRole::HasReasonTags: return row.HasError() || !row.Verdicts().Reasons.empty();
    case FrameCellRole::HasWarnings: return !row.WarningTagText().isEmpty();
    case FrameCellRole::ReasonsTip: {
        if (row.HasError()) return row.ErrorText();
        const auto& judged = row.Verdicts();
        // Returns an empty string and not an invalid QVariant, so the tip stays a string for its
        // delegate in every case.
        if (judged.Reasons.empty() && judged.Warnings.empty()) return QString();
        QStringList lines;
        if (!judged.Reasons.empty()) lines << Joined(judged.Reasons);
        // Warnings follow the reasons and carry the prefix on each line: reason "a" with warnings
        // "b" and "c" gives "a", "note: b", "note: c" on three lines.
        if (!judged.Warnings.empty()) lines << Joined(judged.Warnings, QStringLiteral("note: "));
        return lines.join(QLatin1Char('\n'));
    }
    case FrameCellRole::HasProfile: return !row.Profile().isNull();
    case FrameCellRole::ProfilePending: return ProfilePending(row);
    case FrameCellRole::ShowNoProfile: return row.Profile().isNull() && !ProfilePending(row);
    case FrameCellRole::ProfileTip: return ProfileTip(row);
    case FrameCellRole::TileStats: return TileStats(row);
    case FrameCellRole::HasTileStats: return !TileStats(row).isEmpty();
    case FrameCellRole::IsThumbnailLoaded: return !row.Thumbnail().isNull();
    // When neither this nor IsThumbnailLoaded is true, the thumbnail may still arrive. A frame
    // with a read error counts as having no preview without waiting for its images.
    case FrameCellRole::NoPreview: return row.HasError() || (row.ImagesLoaded() && row.Thumbnail().isNull());
    case FrameCellRole::RowIndex: return index;
    default: return {};
    }
}

// The roles whose value in CellValue depends on the profile, the thumbnail or the images being
// loaded. A new role that reads one of these must be added here, or a change that names only a
// picture role will not refresh it.
constexpr int kPictureRoles[] = {FrameCellRole::HasProfile, FrameCellRole::ProfilePending, FrameCellRole::ShowNoProfile,
                                 FrameCellRole::ProfileTip, FrameCellRole::IsThumbnailLoaded, FrameCellRole::NoPreview};

}  // namespace

QHash<int, QByteArray> FrameCells::RoleNames(const FrameRowsModel* rows) {
    // Without a rows model the names come from a temporary one, so the role names are the same
    // before and after rows are set.
    QHash<int, QByteArray> names = rows ? rows->roleNames() : FrameRowsModel().roleNames();
    // A delegate can reach a cell role only by a name, so each role added to the enum needs its
    // entry here.
    names.insert({{FrameCellRole::FilterBrush, "FilterBrush"},
                  {FrameCellRole::HasFilterColour, "HasFilterColour"},
                  {FrameCellRole::FilterText, "FilterText"},
                  {FrameCellRole::ListName, "ListName"},
                  {FrameCellRole::HasListMark, "HasListMark"},
                  {FrameCellRole::IsManual, "IsManual"},
                  {FrameCellRole::Cnn, "Cnn"},
                  {FrameCellRole::AiForeground, "AiForeground"},
                  {FrameCellRole::CloudForeground, "CloudForeground"},
                  {FrameCellRole::HasReasonTags, "HasReasonTags"},
                  {FrameCellRole::HasWarnings, "HasWarnings"},
                  {FrameCellRole::ReasonsTip, "ReasonsTip"},
                  {FrameCellRole::HasProfile, "HasProfile"},
                  {FrameCellRole::ProfilePending, "ProfilePending"},
                  {FrameCellRole::ShowNoProfile, "ShowNoProfile"},
                  {FrameCellRole::ProfileTip, "ProfileTip"},
                  {FrameCellRole::TileStats, "TileStats"},
                  {FrameCellRole::HasTileStats, "HasTileStats"},
                  {FrameCellRole::IsThumbnailLoaded, "IsThumbnailLoaded"},
                  {FrameCellRole::NoPreview, "NoPreview"},
                  {FrameCellRole::RowIndex, "RowIndex"}});
    // QML property names begin in lower case: delegates declare `required property color rowTint`.
    for (auto& name : names)
        if (!name.isEmpty()) name[0] = char(QChar::toLower(ushort(name[0])));
    return names;
}

QVariant FrameCells::Data(const FrameRowsModel* rows, int row, int role) {
    // Callers may pass a row they could not find: the -1 from RowOf ends here as an invalid
    // QVariant.
    if (!rows || row < 0 || row >= rows->Count()) return {};
    // The cell roles start at Qt::UserRole + 200, which is 456, and anything below that belongs to
    // the rows model. The rows' own roles must therefore stay under that number.
    if (role >= FrameCellRole::FilterBrush) return CellValue(*rows->At(row), row, role);
    return rows->data(rows->index(row), role);
}

// Changed source roles in, changed source and cell roles out. A thumbnail alone adds just the
// picture roles, so its arrival does not refresh the texts and colours; a text role alone adds
// every cell role.
QList<int> FrameCells::Affected(const QList<int>& roles) {
    // In Qt an empty role list means that everything may have changed, so it is passed on empty.
    if (roles.isEmpty()) return {};
    QList<int> out = roles;
    const bool pictures = roles.contains(FrameRowsModel::ThumbnailRole) || roles.contains(FrameRowsModel::ProfileRole);
    if (pictures)
        for (int role : kPictureRoles) out << role;
    // There are two picture roles, so a list longer than two names something else as well and
    // needs the full range. The loop relies on FilterBrush being the first and RowIndex the last
    // value of the enum; the contains check keeps roles already added from appearing twice.
    if (!pictures || roles.size() > 2)
        for (int role = FrameCellRole::FilterBrush; role <= FrameCellRole::RowIndex; ++role)
            if (!out.contains(role)) out << role;
    return out;
}

// ---- one row per frame ----

FrameColumnsModel::FrameColumnsModel(QObject* parent) : QAbstractTableModel(parent) {}

void FrameColumnsModel::SetRows(FrameRowsModel* rows) {
    if (rows_ == rows) return;
    beginResetModel();
    // The old list's hooks must go before the new one is stored, or its signals would still drive
    // this model.
    for (const auto& hook : hooks_) disconnect(hook);
    hooks_.clear();
    rows_ = rows;
    if (rows) {
        auto* self = this;
        // Each "about to" signal is answered with the matching begin call and each finished one
        // with the end call. The source changes in between, so views see the old row count before
        // and the new one after, as Qt requires.
        hooks_ << connect(rows, &QAbstractItemModel::modelAboutToBeReset, self, [self] { self->beginResetModel(); });
        hooks_ << connect(rows, &QAbstractItemModel::modelReset, self, [self] { self->endResetModel(); });
        hooks_ << connect(rows, &QAbstractItemModel::rowsAboutToBeInserted, self,
                          [self](const QModelIndex&, int first, int last) { self->beginInsertRows({}, first, last); });
        hooks_ << connect(rows, &QAbstractItemModel::rowsInserted, self, [self] { self->endInsertRows(); });
        hooks_ << connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, self,
                          [self](const QModelIndex&, int first, int last) { self->beginRemoveRows({}, first, last); });
        hooks_ << connect(rows, &QAbstractItemModel::rowsRemoved, self, [self] { self->endRemoveRows(); });
        hooks_ << connect(rows, &QAbstractItemModel::dataChanged, self,
                          [self](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                              // All columns show the same frame, so the change of one row covers
                              // it from the first column to the last.
                              emit self->dataChanged(self->index(from.row(), 0),
                                                     self->index(to.row(), self->columns_ - 1), FrameCells::Affected(roles));
                          });
    }
    endResetModel();
    emit rowsChanged();
}

void FrameColumnsModel::SetColumns(int columns) {
    // At least one column is kept, which also keeps columns_ - 1 a valid column when a change is
    // passed on.
    columns = std::max(columns, 1);
    if (columns == columns_) return;
    beginResetModel();
    columns_ = columns;
    endResetModel();
    emit columnsChanged();
}

int FrameColumnsModel::rowCount(const QModelIndex& parent) const {
    // A table has no children, so a valid parent has no rows. rows_ is a QPointer and becomes null
    // when the list is destroyed; the model then reads as empty.
    return parent.isValid() || !rows_ ? 0 : rows_->Count();
}

int FrameColumnsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant FrameColumnsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // The column is left out on purpose: every column of a row gives the same values.
    return FrameCells::Data(rows_, index.row(), role);
}

QHash<int, QByteArray> FrameColumnsModel::roleNames() const { return FrameCells::RoleNames(rows_); }

// ---- lines of tiles ----

SheetLinesModel::SheetLinesModel(QObject* parent) : QAbstractItemModel(parent) {}

void SheetLinesModel::SetRows(FrameRowsModel* rows) {
    if (rows_ == rows) return;
    for (const auto& hook : rowHooks_) disconnect(hook);
    rowHooks_.clear();
    beginResetModel();
    rows_ = rows;
    // Only value changes are followed here. Tiles come and go through the lines model, which
    // SetLines connects.
    if (rows) rowHooks_ << connect(rows, &QAbstractItemModel::dataChanged, this, &SheetLinesModel::RowsChanged);
    endResetModel();
    emit rowsChanged();
}

void SheetLinesModel::SetLines(SheetRowsModel* lines) {
    if (lines_ == lines) return;
    for (const auto& hook : lineHooks_) disconnect(hook);
    lineHooks_.clear();
    beginResetModel();
    lines_ = lines;
    // The counts must be taken inside the reset, because LineCount() and rowCount() answer from
    // tiles_ and not from the lines model.
    CountTiles();
    if (lines) {
        // Runs after the structure change has ended, so handlers of these signals find the model
        // consistent. lineCount_ holds the last announced number, which lets a reset to the same
        // number of lines pass without a signal. The hooks capture this lambda by value since they
        // outlive the call.
        const auto counted = [this] {
            SetHasLines(LineCount() > 0);
            if (lineCount_ == LineCount()) return;
            lineCount_ = LineCount();
            emit lineCountChanged();
        };
        lineHooks_ << connect(lines, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        lineHooks_ << connect(lines, &QAbstractItemModel::modelReset, this, [this, counted] {
            CountTiles();
            endResetModel();
            counted();
        });
        lineHooks_ << connect(lines, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                              [this](const QModelIndex&, int first, int last) {
                                  // Sent before beginRemoveRows, while the lines still exist, and
                                  // only when the removal covers all of them.
                                  if (first == 0 && last == LineCount() - 1) SetHasLines(false);
                                  beginRemoveRows({}, first, last);
                              });
        lineHooks_ << connect(lines, &QAbstractItemModel::rowsRemoved, this, [this, counted](const QModelIndex&, int first, int last) {
            tiles_.erase(tiles_.begin() + first, tiles_.begin() + last + 1);
            endRemoveRows();
            counted();
        });
        lineHooks_ << connect(lines, &QAbstractItemModel::rowsAboutToBeInserted, this,
                              [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
        lineHooks_ << connect(lines, &QAbstractItemModel::rowsInserted, this, [this, counted](const QModelIndex&, int first, int last) {
            std::vector<int> added;
            // The lines model already holds the new lines at this point, so their counts can be
            // read from it, while tiles_ still lacks them until the insert below.
            for (int line = first; line <= last; ++line) added.push_back(lines_->At(line).Count());
            tiles_.insert(tiles_.begin() + first, added.begin(), added.end());
            endInsertRows();
            counted();
        });
        lineHooks_ << connect(lines, &QAbstractItemModel::dataChanged, this, &SheetLinesModel::LinesChanged);
    }
    endResetModel();
    lineCount_ = LineCount();
    SetHasLines(lineCount_ > 0);
    emit linesChanged();
    emit lineCountChanged();
}

void SheetLinesModel::CountTiles() {
    tiles_.clear();
    // With no lines model the loop does not start and the counts stay empty.
    for (int line = 0; lines_ && line < lines_->Count(); ++line) tiles_.push_back(lines_->At(line).Count());
}

// Lines that took other frames in place: tiles are added or taken away at the line's end, and
// the tiles it kept show their new frames.
void SheetLinesModel::LinesChanged(const QModelIndex& from, const QModelIndex& to) {
    for (int line = from.row(); line <= to.row() && line < int(tiles_.size()); ++line) {
        // `before` is what views were told and `after` is what the line holds now. Going from 4 to
        // 6 inserts tiles 4 and 5 and refreshes 0 to 3; going from 6 to 4 removes 4 and 5 and
        // refreshes 0 to 3.
        const int before = tiles_[size_t(line)], after = lines_->At(line).Count();
        const QModelIndex parent = createIndex(line, 0, kLine);
        if (after > before) {
            beginInsertRows(parent, before, after - 1);
            tiles_[size_t(line)] = after;
            endInsertRows();
        } else if (after < before) {
            beginRemoveRows(parent, after, before - 1);
            tiles_[size_t(line)] = after;
            endRemoveRows();
        }
        if (const int kept = std::min(before, after); kept > 0)
            emit dataChanged(createIndex(0, 0, quintptr(line)), createIndex(kept - 1, 0, quintptr(line)));
    }
}

void SheetLinesModel::SetHasLines(bool value) {
    if (hasLines_ == value) return;
    hasLines_ = value;
    emit hasLinesChanged();
}

void SheetLinesModel::RowsChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
    if (!rows_ || !lines_ || lines_->Count() == 0) return;
    // The first line's length is taken as the number of tiles per line.
    const int columns = lines_->At(0).Count();
    if (columns <= 0) return;
    for (int r = from.row(); r <= to.row() && r < rows_->Count(); ++r) {
        const int line = r / columns, tile = r % columns;
        // A row that moved since the lines were laid out is repainted by the rebuild on its way.
        if (line >= lines_->Count() || tile >= FramesIn(line) ||
            (*lines_->At(line).Frames)[size_t(tile)] != rows_->At(r))
            continue;
        const QModelIndex cell = createIndex(tile, 0, quintptr(line));
        emit dataChanged(cell, cell, FrameCells::Affected(roles));
    }
}

// Gives the announced count, not the line's present one, and 0 for a line out of range.
int SheetLinesModel::FramesIn(int line) const {
    return line >= 0 && line < int(tiles_.size()) ? tiles_[size_t(line)] : 0;
}

int SheetLinesModel::RowOf(int line, int tile) const {
    // A tile a view is told of is one the line holds now (a line's tiles are announced after it
    // took its new frames).
    if (!rows_ || !lines_ || tile < 0 || tile >= FramesIn(line) || line >= lines_->Count() || tile >= lines_->At(line).Count())
        return -1;
    const FrameRow* frame = (*lines_->At(line).Frames)[size_t(tile)].get();
    const int guess = line * lines_->At(0).Count() + tile;
    if (guess < rows_->Count() && rows_->At(guess).get() == frame) return guess;
    return rows_->IndexOf(frame);
}

QModelIndex SheetLinesModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row < LineCount() ? createIndex(row, 0, kLine) : QModelIndex();
    if (parent.internalId() != kLine || row >= FramesIn(parent.row())) return {};
    return createIndex(row, 0, quintptr(parent.row()));
}

QModelIndex SheetLinesModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kLine) return {};
    // A tile's id is its line's row, so the parent is rebuilt without any lookup.
    return createIndex(int(child.internalId()), 0, kLine);
}

int SheetLinesModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return LineCount();
    return parent.internalId() == kLine ? FramesIn(parent.row()) : 0;
}

int SheetLinesModel::columnCount(const QModelIndex&) const { return 1; }

QVariant SheetLinesModel::data(const QModelIndex& index, int role) const {
    // Lines only group tiles and have no values of their own.
    if (!index.isValid() || index.internalId() == kLine) return {};
    return FrameCells::Data(rows_, RowOf(int(index.internalId()), index.row()), role);
}

QHash<int, QByteArray> SheetLinesModel::roleNames() const { return FrameCells::RoleNames(rows_); }

}  // namespace halvora::app::views
