#pragma once
#include <cmath>

namespace halvora::engine::core {

// Round half to even at `decimals` places; values of magnitude 1e16 and above are returned as
// they are (they have no fraction digits left to round). Uses the default rounding mode.
inline double RoundHalfEven(double value, int decimals = 0) {
    if (!(std::fabs(value) < 1e16)) return value;
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                         1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimals <= 0) return std::nearbyint(value);
    const double power = kPowers[decimals < 15 ? decimals : 15];
    return std::nearbyint(value * power) / power;
}

// Round half away from zero to a whole number (the customary "Math.Round away from zero").
inline double RoundHalfAwayFromZero(double value) { return std::round(value); }

}  // namespace halvora::engine::core
