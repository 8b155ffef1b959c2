/*
 * Writes a number of seconds as a short text, picking seconds, minutes with seconds, or hours with
 * minutes by size.
 */
#include "viewmodels/TimeLeft.h"

#include <cmath>
#include <cstdint>

#include "core/NumberFormat.h"

namespace halvora::app {

using engine::core::NumberFormat;

QString TimeLeft(double x) {
    auto fmt = [](double v, const char* p) { return QString::fromStdString(NumberFormat::Format(v, p)); };
    if (x < 60) return fmt(x, "0") + QStringLiteral("s");
    if (x < 3600) {
        const auto whole = static_cast<int64_t>(x);
        return QString::number(whole / 60) + QStringLiteral("m ") + fmt(std::fmod(x, 60.0), "0") + QStringLiteral("s");
    }
    // Rounding before the split carries into the hour: 7190 s is 119.83 minutes, so 120, giving
    // "2h 00m".
    const auto m = static_cast<int64_t>(std::nearbyint(x / 60));
    return QString::number(m / 60) + QStringLiteral("h ") + fmt(double(m % 60), "00") + QStringLiteral("m");
}

}  // namespace halvora::app
