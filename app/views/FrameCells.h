#pragma once
// The frame rows as the frame tables and the contact sheet draw them. `FrameRowsModel` is a
// list; a TableView needs columns and the sheet needs lines of tiles, so two thin views sit on
// it here and share one set of cell roles: the row's own roles passed through, plus the cell
// values the row's texts do not carry yet (filter colour, marks, the profile and thumbnail
// states, the AI and cloud colours, the tile's figures).
//
// Neither view copies a row: every value is read from the row when a cell asks for it, and a
// change of one row reaches only that row's cells (a thumbnail arriving repaints its tile).
#include <vector>

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "screening/FrameRowsModel.h"
#include "screening/SheetRows.h"

namespace halvora::app::views {

// The extra cell roles, numbered after the rows' own.
namespace FrameCellRole {
enum : int {
    FilterBrush = Qt::UserRole + 200,
    HasFilterColour,
    FilterText,
    ListName,
    HasListMark,
    IsManual,
    Cnn,
    AiForeground,
    CloudForeground,
    HasReasonTags,
    HasWarnings,
    ReasonsTip,
    HasProfile,
    ProfilePending,
    ShowNoProfile,
    ProfileTip,
    TileStats,
    HasTileStats,
    IsThumbnailLoaded,
    // No thumbnail will come: the frame could not be read, or its pictures were made without one.
    NoPreview,
    RowIndex,
};
}

// The values behind the roles, for the two views and the tests.
struct FrameCells {
    static QHash<int, QByteArray> RoleNames(const FrameRowsModel* rows);
    static QVariant Data(const FrameRowsModel* rows, int row, int role);
    // The cell roles that follow from the source roles changed (the pictures' or the texts').
    static QList<int> Affected(const QList<int>& roles);
};

// One row per frame, `columns` columns that all show that frame (each column's delegate picks
// what it draws).
class FrameColumnsModel : public QAbstractTableModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvora::app::FrameRowsModel* rows READ Rows WRITE SetRows NOTIFY rowsChanged)
    Q_PROPERTY(int columns READ Columns WRITE SetColumns NOTIFY columnsChanged)

public:
    explicit FrameColumnsModel(QObject* parent = nullptr);

    FrameRowsModel* Rows() const { return rows_; }
    void SetRows(FrameRowsModel* rows);
    int Columns() const { return columns_; }
    void SetColumns(int columns);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();
    void columnsChanged();

private:
    QPointer<FrameRowsModel> rows_;
    QList<QMetaObject::Connection> hooks_;
    int columns_ = 1;
};

// The contact sheet as a tree: top-level rows are the main view model's sheet lines, each line's
// children its tiles. The lines come laid out; a change of one frame repaints its tile alone.
class SheetLinesModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvora::app::FrameRowsModel* rows READ Rows WRITE SetRows NOTIFY rowsChanged)
    Q_PROPERTY(halvora::app::SheetRowsModel* lines READ Lines WRITE SetLines NOTIFY linesChanged)
    Q_PROPERTY(int lineCount READ LineCount NOTIFY lineCountChanged)
    // False from just before the last line goes: a list lets go of this model while it still
    // holds the lines its delegates are being made for.
    Q_PROPERTY(bool hasLines READ HasLines NOTIFY hasLinesChanged)

public:
    explicit SheetLinesModel(QObject* parent = nullptr);

    FrameRowsModel* Rows() const { return rows_; }
    void SetRows(FrameRowsModel* rows);
    SheetRowsModel* Lines() const { return lines_; }
    void SetLines(SheetRowsModel* lines);
    int LineCount() const { return int(tiles_.size()); }
    bool HasLines() const { return hasLines_; }
    // The line index of a tile's parent, for QML.
    Q_INVOKABLE QModelIndex lineIndex(int line) const { return index(line, 0); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();
    void linesChanged();
    void lineCountChanged();
    void hasLinesChanged();

private:
    static constexpr quintptr kLine = ~quintptr(0);
    int FramesIn(int line) const;
    // The shown row a tile holds, by its place in the list (found again when the list moved on).
    int RowOf(int line, int tile) const;
    void RowsChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles);
    void LinesChanged(const QModelIndex& from, const QModelIndex& to);
    void CountTiles();

    QPointer<FrameRowsModel> rows_;
    QPointer<SheetRowsModel> lines_;
    QList<QMetaObject::Connection> rowHooks_;
    QList<QMetaObject::Connection> lineHooks_;
    int lineCount_ = 0;  // lines at the last announcement
    // The tiles of each line as this model has announced them (a line takes new frames first).
    std::vector<int> tiles_;
    bool hasLines_ = false;
    void SetHasLines(bool value);
};

}  // namespace halvora::app::views
