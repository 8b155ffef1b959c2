// The texts the frame's sky notes show for where the picture is: right ascension, declination
// and the field, in the user's number format.
#include <cmath>

#include "app/edit/EditorViewModel.h"
#include "core/NumberFormat.h"

namespace halvora::app {

namespace {

QString Pattern(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

}  // namespace

QString EditorViewModel::RaText(double degrees) {
    const double t = std::fmod(std::fmod(degrees / 15, 24) + 24, 24);
    int h = int(std::floor(t));
    int m = int(std::nearbyint((t - h) * 60));
    if (m == 60) {
        m = 0;
        h = (h + 1) % 24;
    }
    return QStringLiteral("RA ") + Pattern(h, "0") + QStringLiteral("h ") + Pattern(m, "00") + QStringLiteral("m");
}

QString EditorViewModel::DecText(double degrees) {
    const double a = std::abs(degrees);
    int d = int(std::floor(a));
    int m = int(std::nearbyint((a - d) * 60));
    if (m == 60) {
        m = 0;
        ++d;
    }
    const QString sign = degrees < 0 ? QString(QChar(0x2212)) : QStringLiteral("+");
    return QStringLiteral("Dec ") + sign + Pattern(d, "0") + QStringLiteral("° ") + Pattern(m, "00") +
           QStringLiteral("′");
}

QString EditorViewModel::FovText(double degrees) {
    if (degrees >= 1) return Pattern(degrees, "0.0#") + QStringLiteral("°");
    return Pattern(degrees * 60, "0") + QStringLiteral("′");
}

}  // namespace halvora::app
