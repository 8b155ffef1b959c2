/*
 * Formats numbers through the engine's patterns, with the percentage and the count as fixed
 * patterns over number(). A percentage is not scaled: 42.4 gives "42%".
 */
#include "views/NumberText.h"

#include "core/NumberFormat.h"

namespace halvora::app::views {

using engine::core::NumberFormat;

QString NumberText::number(double value, const QString& pattern) {
    return QString::fromStdString(NumberFormat::Format(value, pattern.toStdString()));
}

QString NumberText::percent(double value) { return number(value, QStringLiteral("0")) + QLatin1Char('%'); }

QString NumberText::count(double value) { return number(value, QStringLiteral("#,##0")); }

}  // namespace halvora::app::views
