#pragma once
// The recent-folders menu: one item per remembered folder list of the settings, newest first.
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "base/SavedRecords.h"

namespace halvora::app {

// One remembered folder list. Every text is worked out when it is read, so "3 min ago" is current
// each time the menu is opened.
class RecentFolderItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Items come from the main view model.")
    Q_PROPERTY(QStringList Folders READ Folders CONSTANT)
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Location READ Location CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(QString Tip READ Tip CONSTANT)

public:
    explicit RecentFolderItem(std::shared_ptr<RecentFolder> entry, QObject* parent = nullptr)
        : QObject(parent), entry_(std::move(entry)) {}

    const std::shared_ptr<RecentFolder>& Entry() const { return entry_; }
    QStringList Folders() const;
    QString Title() const;
    QString Location() const;
    QString Detail() const;
    QString Tip() const { return Folders().join(QLatin1Char('\n')); }

    // "M31 / Ha" for /data/M31/Ha; the last segment alone when it is long or stands alone.
    static QString Name(const QString& folder);
    // "just now", "5 min ago", "2 h ago", "yesterday", "4 days ago", else the date.
    static QString Ago(const DateTime& time);
    static QString Ago(const DateTime& time, const DateTime& now);

private:
    std::shared_ptr<RecentFolder> entry_;
};

class RecentFoldersModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The list comes from the main view model.")
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)

public:
    enum Role { ItemRole = Qt::UserRole + 1, TitleRole, LocationRole, DetailRole, TipRole };

    explicit RecentFoldersModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Count(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return int(items_.size()); }
    RecentFolderItem* At(int index) const { return items_[size_t(index)].get(); }
    int IndexOf(const RecentFolderItem* item) const;
    // One reset for the whole list.
    void ReplaceAll(const std::vector<std::shared_ptr<RecentFolder>>& entries);
    void RemoveAt(int index);

signals:
    void CountChanged();

private:
    std::vector<std::unique_ptr<RecentFolderItem>> items_;
};

}  // namespace halvora::app
