/*
 * Finds installed fonts by family name and measures lines with them. FontMeasurer asks TypefaceOf
 * for the font, which checks names against Families and keeps each result in a cache shared by all
 * threads.
 */
#include "framing/Typefaces.h"

#include <QCollator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>

#include <algorithm>
#include <mutex>

namespace orvella::framing {

const QStringList& Families()
{
    // A function-local static is initialised once, even when several threads arrive together;
    // later calls return the same sorted list.
    static const QStringList families = [] {
        QStringList names;
        for (const QString& name : QFontDatabase::families())
            if (!name.trimmed().isEmpty() && !name.startsWith(QLatin1Char('.')) && !names.contains(name))
                names.append(name);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        return names;
    }();
    return families;
}

QFont TypefaceOf(const QString& family, bool title)
{
    static std::mutex guard;
    static QHash<QString, QFont> cache;
    // The prefix keeps title and text lookups apart, since an empty family resolves to a serif
    // font for one and a sans-serif font for the other.
    const QString key = (title ? QStringLiteral("t:") : QStringLiteral("s:")) + family;
    {
        const std::lock_guard lock(guard);
        const auto found = cache.constFind(key);
        if (found != cache.constEnd()) return *found;
    }
    // Resolved outside the lock: two threads missing together both resolve, one result is kept.
    QString name = family;
    if (name.isEmpty())
        name = PictureFrame::FirstFound(title ? PictureFrame::SerifFamilies() : PictureFrame::SansFamilies(), Families());
    QFont font = Families().contains(name, Qt::CaseInsensitive) ? QFont(name) : QGuiApplication::font();
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    const std::lock_guard lock(guard);
    return *cache.insert(key, font);
}

LineMetrics FontMeasurer::Metrics(const QString& family, bool title, double size) const
{
    // QRawFont takes a fractional pixel size, where QFont takes whole pixels only.
    QRawFont raw = QRawFont::fromFont(TypefaceOf(family, title));
    if (!raw.isValid()) return {};
    raw.setPixelSize(size);
    // Offsets run downwards from the baseline, so an ascent of 9 and a descent of 3 give -9 and 3.
    return {-raw.ascent(), raw.descent()};
}

} // namespace orvella::framing
