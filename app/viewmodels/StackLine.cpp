/*
 * Builds the line from the entry alone: the key's ending tells the set, and the creation time is
 * shown in the user's locale.
 */
#include "viewmodels/StackLine.h"

#include <QDateTime>
#include <QLocale>

#include "stores/StackStore.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

QString StackLine(const StackEntry& entry) {
    // Any key without this suffix is worded as good frames.
    const bool all = entry.Key.ends_with(StackSets::Of(StackSets::kAll).KeySuffix);
    // The stored time is local civil time: its ISO text without the zone.
    const QDateTime made = QDateTime::fromString(QString::fromStdString(entry.Created.ToIso()).left(19), Qt::ISODate);
    QString line = QString::number(entry.Frames) + QLatin1Char(' ') +
                   (all ? QStringLiteral("frames, rejected ones too") : QStringLiteral("good frames")) +
                   QStringLiteral(", made ") + QLocale().toString(made, QStringLiteral("MMM d, HH:mm"));
    // Four frames still get the warning, five do not.
    if (entry.Frames < 5) line += QStringLiteral("  ⚠ too few to take satellite trails out");
    return line;
}

}  // namespace halvora::app
