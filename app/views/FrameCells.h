#pragma once
// The frame rows as the frame tables and the contact sheet draw them. `FrameRowsModel` is a
// list; a TableView needs columns and the sheet needs lines of tiles, so two thin views sit on
// it here and share one set of cell roles: the row's own roles passed through, plus the cell
// values the row's texts do not carry yet (filter colour, marks, the profile and thumbnail
// states, the AI and cloud colours, the tile's figures).
//
// Neither view copies a row: every value is read from the row when a cell asks for it, and a
// change of one row reaches only that row's cells (a thumbnail arriving repaints its tile).
#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "screening/FrameRowsModel.h"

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

// The contact sheet: top-level rows are the lines, each line's children its tiles, `columns`
// tiles a line (the last line holds the rest). A change of the list or of the column count
// rebuilds the lines once per event-loop pass, however many frames arrived in it.
class SheetLinesModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvora::app::FrameRowsModel* rows READ Rows WRITE SetRows NOTIFY rowsChanged)
    Q_PROPERTY(int columns READ Columns WRITE SetColumns NOTIFY columnsChanged)
    Q_PROPERTY(int lineCount READ LineCount NOTIFY lineCountChanged)

public:
    explicit SheetLinesModel(QObject* parent = nullptr);

    FrameRowsModel* Rows() const { return rows_; }
    void SetRows(FrameRowsModel* rows);
    int Columns() const { return columns_; }
    // At least one.
    void SetColumns(int columns);
    int LineCount() const { return lines_; }
    // The line index of a tile's parent, for QML.
    Q_INVOKABLE QModelIndex lineIndex(int line) const { return index(line, 0); }
    // Rebuilds now when a rebuild is waiting (tests, and the view before it measures).
    void Flush();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();
    void columnsChanged();
    void lineCountChanged();

private:
    static constexpr quintptr kLine = ~quintptr(0);
    void ScheduleRebuild();
    void Rebuild();
    int FramesIn(int line) const;

    QPointer<FrameRowsModel> rows_;
    QList<QMetaObject::Connection> hooks_;
    int columns_ = 1;
    int frames_ = 0;  // frames laid out at the last rebuild
    int lines_ = 0;
    bool rebuildPending_ = false;
};

}  // namespace halvora::app::views
