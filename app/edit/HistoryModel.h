#pragma once
// The history list: one row per step, newest first. Rows change one by one (a slider drag only
// rewrites the top row), so a list view keeps its place instead of being reset on every tick.
#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class HistoryItem {
    Q_GADGET
    Q_PROPERTY(int Index MEMBER Index)
    Q_PROPERTY(QString Text MEMBER Text)
    Q_PROPERTY(QString Time MEMBER Time)
    Q_PROPERTY(bool IsCurrent MEMBER IsCurrent)
    Q_PROPERTY(bool IsFuture MEMBER IsFuture)
    Q_PROPERTY(bool Restorable MEMBER Restorable)
    Q_PROPERTY(bool IsPast MEMBER IsPast)
    Q_PROPERTY(int Number READ Number)
    Q_PROPERTY(double RowOpacity READ RowOpacity)
    Q_PROPERTY(QString Tip READ Tip)

public:
    int Index = 0;
    QString Text;
    QString Time;
    bool IsCurrent = false;
    bool IsFuture = false;
    bool Restorable = false;
    // A reopened project's step from before it was saved: it never held a picture here.
    bool IsPast = false;

    int Number() const { return Index + 1; }
    double RowOpacity() const { return !Restorable ? 0.4 : IsFuture ? 0.65 : 1.0; }
    QString Tip() const;
    bool operator==(const HistoryItem&) const = default;
};

class HistoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The editor owns its history list.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Roles { ItemRole = Qt::UserRole + 1, TextRole, TimeRole, NumberRole, OpacityRole, TipRole, CurrentRole,
                 IndexRole, RestorableRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Whether the row shows the step on screen (row 0 is the newest step).
    Q_INVOKABLE bool isCurrentAt(int row) const { return row >= 0 && row < items_.size() && items_[row].IsCurrent; }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<HistoryItem>& Items() const { return items_; }
    // Rows newest first. Rows of steps that stayed are changed in place; steps added or dropped
    // at the newest end are inserted or removed at the top.
    void Update(const QList<HistoryItem>& rows);

signals:
    void countChanged();

private:
    QList<HistoryItem> items_;
};

}  // namespace halvora::app
