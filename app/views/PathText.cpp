#include "views/PathText.h"

#include <QFontMetricsF>
#include <QStringList>

namespace halvora::app::views {

QString PathText::Elide(const QString& path, double width,
                        const std::function<double(const QString&)>& measure) {
    if (measure(path) <= width) return path;
    // Keep the separator the path uses; a leading one gives an empty first segment ("/data").
    const QChar separator = path.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    QStringList segments = path.split(separator);
    while (segments.size() > 1 && segments.last().isEmpty()) segments.removeLast();  // a trailing separator
    const QString ellipsis = QStringLiteral("…");
    const QString last = segments.last();
    for (qsizetype keep = segments.size() - 2; keep >= 1; --keep) {
        const QString head = QStringList(segments.mid(0, keep)).join(separator);
        const QString candidate = head + separator + ellipsis + separator + last;
        if (measure(candidate) <= width) return candidate;
    }
    // Not even the beginning and the last folder fit: the last folder, cut at its end.
    const QString lead = segments.size() > 1 ? ellipsis + separator : QString();
    if (!lead.isEmpty() && measure(lead + last) <= width) return lead + last;
    QString cut = last;
    while (!cut.isEmpty() && measure(lead + cut + ellipsis) > width) cut.chop(1);
    return lead + cut + ellipsis;
}

QString PathText::elide(const QString& path, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    return Elide(path, width, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

}  // namespace halvora::app::views
