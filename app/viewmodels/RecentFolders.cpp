/*
 * Turns remembered scan entries into the texts of a menu and serves them as rows of a Qt list
 * model. An item shares its entry and caches no text: Title, Location and Detail work theirs out
 * from the entry at each read, helped by Folders, Name and Ago. The model owns its items while QML
 * holds bare pointers to them, so an item that leaves the list is released and deleted later by
 * the event loop. Rows change only in ReplaceAll and RemoveAt, between the model's begin and end
 * calls.
 */
#include "viewmodels/RecentFolders.h"

#include <filesystem>

#include <QDate>
#include <QLocale>
#include <QQmlEngine>

#include "stores/FrameFiles.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

namespace {

constexpr int64_t kTicksPerMinute = DateTime::kTicksPerSecond * 60;
constexpr int64_t kTicksPerDay = kTicksPerMinute * 1440;

// The moment a time stands for, in UTC ticks; a time of no stated kind is read in `localOffset`.
int64_t UtcTicks(const DateTime& t, int32_t localOffset) {
    // A local time holds wall-clock ticks, so its own offset comes off: 14:00 at 120 minutes is
    // 12:00 UTC.
    switch (t.TimeKind) {
        case DateTime::Kind::Utc: return t.Ticks;
        case DateTime::Kind::Local: return t.Ticks - int64_t(t.OffsetMinutes) * kTicksPerMinute;
        case DateTime::Kind::Unspecified: break;
    }
    return t.Ticks - int64_t(localOffset) * kTicksPerMinute;
}

// "/data/M31/" gives "M31". The loop keeps the last character, so "/" survives it and gives an
// empty text, which Name tests for.
QString LastSegment(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// "/data/M31" gives "/data" and "/M31" gives "/". A path without a slash has no parent and gives
// an empty text.
QString Parent(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

QStringList RecentFolderItem::Folders() const {
    QStringList out;
    // An entry may be null or lack a path; both give an empty list, which Title and Location
    // handle.
    if (entry_ && entry_->Path)
        for (const std::string& f : FrameFiles::SplitFolders(*entry_->Path)) out << QString::fromStdString(f);
    return out;
}

QString RecentFolderItem::Title() const {
    const QStringList folders = Folders();
    if (folders.isEmpty()) return QStringLiteral("(no folder)");
    if (folders.size() == 1) return Name(folders.front());
    // Three folders starting with /data/M31/Ha read "M31 / Ha + 2 more".
    return Name(folders.front()) + QStringLiteral(" + ") + QString::number(folders.size() - 1) + QStringLiteral(" more");
}

QString RecentFolderItem::Location() const {
    const QStringList folders = Folders();
    if (folders.size() != 1) return QString::number(folders.size()) + QStringLiteral(" folders");
    QString folder = folders.front();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    const QString parent = Parent(folder);
    // A bare relative name has no parent, so the folder itself is shown.
    return parent.isEmpty() ? folder : parent;
}

QString RecentFolderItem::Detail() const {
    QStringList parts;
    if (!entry_) return QString();
    parts << N0(entry_->Frames) + QStringLiteral(" frame") + Plural(entry_->Frames);
    if (entry_->Subfolders) parts << QStringLiteral("with subfolders");
    const QString ago = Ago(entry_->Scanned);
    if (!ago.isEmpty()) parts << ago;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString RecentFolderItem::Name(const QString& folder) {
    QString trimmed = folder;
    if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const QString last = LastSegment(trimmed);
    // Only a root such as "/" has no last segment; it is shown as it was given.
    if (last.isEmpty()) return folder;
    const QString parentPath = Parent(trimmed);
    const QString parent = parentPath.isEmpty() || parentPath == QLatin1String("/") ? QString() : LastSegment(parentPath);
    // A segment of up to 8 characters, such as "Ha", says little alone and gets its parent in
    // front. The parent is left out when it is the root, is missing or has the same name.
    if (last.size() > 8 || parent.isEmpty() || parent == last) return last;
    return parent + QStringLiteral(" / ") + last;
}

QString RecentFolderItem::Ago(const DateTime& time) { return Ago(time, DateTime::LocalNow()); }

QString RecentFolderItem::Ago(const DateTime& time, const DateTime& now) {
    // A remembered scan without its time (an older or hand-edited settings file) says nothing
    // rather than "1 Jan 0001".
    if (time.Ticks <= 0) return {};
    // A time of no stated kind is taken to be in the zone of `now`, or in UTC when `now` is not
    // local.
    const int32_t offset = now.TimeKind == DateTime::Kind::Local ? now.OffsetMinutes : 0;
    const int64_t d = UtcTicks(now, offset) - UtcTicks(time, offset);
    const int64_t minutes = d / kTicksPerMinute;
    // A time ahead of `now` gives a negative difference and ends here too.
    if (minutes < 1) return QStringLiteral("just now");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min ago");
    if (minutes < 24 * 60) return QString::number(minutes / 60) + QStringLiteral(" h ago");
    const int64_t days = d / kTicksPerDay;
    // Days are full spans of 24 hours, not calendar days: 23 hours ago reads "23 h ago", 30 hours
    // ago "yesterday".
    if (days < 2) return QStringLiteral("yesterday");
    if (days < 14) return QString::number(days) + QStringLiteral(" days ago");
    // The civil date the time was written with (ticks count from 1 January of year 1).
    const QDate date = QDate(1, 1, 1).addDays(time.Ticks / kTicksPerDay);
    return QLocale().toString(date, QStringLiteral("d MMM yyyy"));
}

QVariant RecentFoldersModel::data(const QModelIndex& index, int role) const {
    // At does not check its index, so an invalid or outdated one must be stopped here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const RecentFolderItem* item = At(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole: return item->Title();
        case ItemRole: return QVariant::fromValue(const_cast<RecentFolderItem*>(item));
        case LocationRole: return item->Location();
        case DetailRole: return item->Detail();
        case Qt::ToolTipRole:
        case TipRole: return item->Tip();
        default: return {};
    }
}

QHash<int, QByteArray> RecentFoldersModel::roleNames() const {
    return {{Qt::DisplayRole, "display"}, {ItemRole, "recentItem"},     {TitleRole, "Title"},
            {LocationRole, "Location"},   {DetailRole, "Detail"}, {TipRole, "Tip"}};
}

int RecentFoldersModel::IndexOf(const RecentFolderItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return int(i);
    // RemoveAt ignores -1, so the result can be passed on to it unchecked.
    return -1;
}

void RecentFoldersModel::ReplaceAll(const std::vector<std::shared_ptr<RecentFolder>>& entries) {
    beginResetModel();
    // QML may still hold the old items while its delegates go: delete them later.
    for (auto& item : items_) item.release()->deleteLater();
    items_.clear();
    // Null entries get no row, so a row number can be lower than the entry's place in `entries`.
    for (const auto& entry : entries)
        if (entry) {
            items_.push_back(std::make_unique<RecentFolderItem>(entry));
            // The items have no parent, and without this the QML engine could take them over and
            // delete them while items_ still owns them.
            QQmlEngine::setObjectOwnership(items_.back().get(), QQmlEngine::CppOwnership);
        }
    endResetModel();
    // Sent after the reset has ended, so a listener finds the new rows in place.
    emit CountChanged();
}

void RecentFoldersModel::RemoveAt(int index) {
    if (index < 0 || index >= Count()) return;
    beginRemoveRows({}, index, index);
    items_[size_t(index)].release()->deleteLater();
    items_.erase(items_.begin() + index);
    endRemoveRows();
    emit CountChanged();
}

}  // namespace halvora::app
