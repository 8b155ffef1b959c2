/*
 * Turns the positions of the three stretch sliders into a white fraction and into the texts beside
 * them, without keeping any state.
 */
#include "viewmodels/DisplayStretch.h"

#include <cmath>

#include "core/NumberFormat.h"

namespace halvora::app {

using engine::core::FormatCulture;
using engine::core::NumberFormat;

double DisplayStretch::WhiteFraction(double position) {
    return position >= 0.999 ? 1.0 : std::pow(10.0, -3.0 * (1.0 - position));
}

QString DisplayStretch::StrengthText(double strength) {
    return QString::fromStdString(NumberFormat::Format(strength * 100, "0")) + QStringLiteral(" %");
}

QString DisplayStretch::BlackText(double black) {
    return QString::fromStdString(NumberFormat::Format(black, "+0.0;-0.0;0.0", FormatCulture::Invariant())) +
           QStringLiteral(" σ");
}

QString DisplayStretch::WhiteText(double position) {
    const double fraction = WhiteFraction(position);
    // The exact comparison holds because WhiteFraction returns the literal 1.0 from 0.999 upwards
    // and less below it. Position 0.5 gives 10^-1.5, about 0.0316, and so "3.2 %".
    if (fraction == 1.0) return QStringLiteral("max");
    return QString::fromStdString(NumberFormat::Format(fraction * 100, "0.#")) + QStringLiteral(" %");
}

bool DisplayStretch::IsAuto(double strength, double black, double position) {
    return std::abs(strength - kStrength) < 1e-6 && std::abs(black - kBlack) < 1e-6 && position >= 0.999;
}

}  // namespace halvora::app
