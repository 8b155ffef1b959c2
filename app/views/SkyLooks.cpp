/*
 * Turns style values from QML into a SkyLook inside a QVariant. An empty or "Default" font is
 * passed on as no font, and colours go on as texts for SkyLook::From to read.
 */
#include "views/SkyLooks.h"

#include "views/SkyLook.h"

namespace halvora::app::views {

QVariant SkyLooks::make(const QString& font, const QVariantMap& colours, double textScale, double labelBackground) {
    std::optional<QString> face;
    if (!font.isEmpty() && font != QStringLiteral("Default")) face = font;
    QMap<QString, QString> chosen;
    for (auto it = colours.constBegin(); it != colours.constEnd(); ++it) chosen.insert(it.key(), it.value().toString());
    return QVariant::fromValue(SkyLook::From(face, chosen, textScale, labelBackground));
}

}  // namespace halvora::app::views
