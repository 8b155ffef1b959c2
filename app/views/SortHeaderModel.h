#pragma once
// The column headers of one frames grid for a HorizontalHeaderView: each column's title, and on
// the column the view model sorts by a glyph, "  ▲" ascending or "  ▼" descending. Columns
// without a sort path never sort and never carry a glyph.
#include <QAbstractTableModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class SortHeaderModel : public QAbstractTableModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList titles READ Titles WRITE SetTitles NOTIFY titlesChanged)
    // The sort path of each column ("Name", "Fwhm"...), empty for a column that does not sort.
    Q_PROPERTY(QStringList sortPaths READ SortPaths WRITE SetSortPaths NOTIFY sortPathsChanged)

public:
    explicit SortHeaderModel(QObject* parent = nullptr);

    // The view model's sort index of a sort path; -1 for any other.
    static int IndexFor(const QString& sortPath);
    static QString Glyph(bool descending);

    QStringList Titles() const { return titles_; }
    void SetTitles(const QStringList& titles);
    QStringList SortPaths() const { return sortPaths_; }
    void SetSortPaths(const QStringList& paths);
    // The column's sort path, empty past the known ones.
    Q_INVOKABLE QString sortPath(int column) const;
    // The column now marked, -1 for none.
    int MarkedColumn() const { return marked_; }
    // Marks the column whose sort index is `activeIndex`; headers change only where they differ.
    void ApplySort(int activeIndex, bool descending);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void titlesChanged();
    void sortPathsChanged();

private:
    int ColumnOf(int sortIndex) const;

    QStringList titles_, sortPaths_;
    int activeIndex_ = -1;
    bool descending_ = false;
    int marked_ = -1;
};

}  // namespace halvora::app::views
