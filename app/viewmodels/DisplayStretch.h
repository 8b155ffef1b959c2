#pragma once
// The display panel's stretch sliders: the white point as a fraction of full scale and the texts
// shown beside the three sliders.
#include <QString>

namespace halvora::app {

struct DisplayStretch {
    static constexpr double kStrength = 0.1;
    static constexpr double kBlack = -2.8;
    static constexpr double kWhite = 1.0;

    // 1 at a slider position of 0.999 or more, else 10^(−3 × (1 − x)): each third a factor of 10.
    static double WhiteFraction(double position);
    // "10 %", "+1.5 σ" / "0.0 σ", "max" / "3.2 %".
    static QString StrengthText(double strength);
    static QString BlackText(double black);
    static QString WhiteText(double position);
    // Every slider at its default (within 10^−6; white at 0.999 or more).
    static bool IsAuto(double strength, double black, double position);
};

}  // namespace halvora::app
