#pragma once
// The objects of a solved picture that can get a close-up, each with a writable Chosen flag
// (roles "name", "detail" and "chosen").
#include "catalog/SkyAnnotations.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace halvora::app::annotate {

class InsetObjectList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The annotate tool fills its own list.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, DetailRole, ChosenRole };

    struct Row
    {
        engine::catalog::DsoMark Mark;
        QString Name;   // the mark's label
        QString Detail; // its type name
        bool Chosen = false;
    };

    explicit InsetObjectList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    void Reset(std::vector<Row> rows);
    const std::vector<Row>& Rows() const { return rows_; }
    bool IsEmpty() const { return rows_.empty(); }
    void SetChosen(int row, bool chosen);
    Q_INVOKABLE void setChosen(int row, bool chosen) { SetChosen(row, chosen); }

signals:
    void countChanged();
    // A row's Chosen flag changed.
    void ChosenChanged(int row);

private:
    std::vector<Row> rows_;
};

} // namespace halvora::app::annotate
