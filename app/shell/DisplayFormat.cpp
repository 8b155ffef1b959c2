/*
 * Locates the placeholder in a format text, has the engine format the number and rejoins the text
 * around it; percent and count are fixed patterns over number.
 */
#include "shell/DisplayFormat.h"

#include "core/NumberFormat.h"

namespace halvora::app {

QString DisplayFormat::show(double value, const QString& format) {
    const qsizetype open = format.indexOf(QStringLiteral("{0"));
    const qsizetype close = open < 0 ? -1 : format.indexOf(QLatin1Char('}'), open);
    // Text without a complete placeholder comes back unchanged, without the value.
    if (open < 0 || close < 0) return format;
    // In "{0:0.0} px", open is 0 and close is 6, so this takes the 4 characters ":0.0".
    QString pattern = format.mid(open + 2, close - open - 2);
    if (pattern.startsWith(QLatin1Char(':'))) pattern.remove(0, 1);
    // No pattern: a plain whole number.
    if (pattern.isEmpty()) pattern = QStringLiteral("0");
    const std::string shown = engine::core::NumberFormat::Format(value, pattern.toStdString());
    return format.left(open) + QString::fromStdString(shown) + format.mid(close + 1);
}

QString DisplayFormat::number(double value, const QString& pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern.toStdString()));
}

QString DisplayFormat::percent(double value) { return number(value, QStringLiteral("0")) + QLatin1Char('%'); }

QString DisplayFormat::count(double value) { return number(value, QStringLiteral("#,##0")); }

}  // namespace halvora::app
