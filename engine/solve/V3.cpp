/*
 * Turns direction vectors into angles and formats vectors and solve stars as text; the angles come
 * from atan2, so input length cancels out.
 */
#include "solve/V3.h"

#include <numbers>

#include "core/Invariant.h"
#include "solve/SolveStar.h"

namespace halvora::engine::solve {

using core::FormatShortest;

std::string V3::Describe() const {
    return "V3 { X = " + FormatShortest(X) + ", Y = " + FormatShortest(Y) + ", Z = " + FormatShortest(Z) + " }";
}

std::pair<double, double> V3::ToRaDec() const {
    double ra = std::atan2(Y, X);
    if (ra < 0) ra += 2 * std::numbers::pi;
    // Adding 2π to a tiny negative angle such as -1e-20 rounds to 2π itself, outside the half-open
    // range.
    if (ra >= 2 * std::numbers::pi) ra = 0;
    double dec = std::atan2(Z, std::sqrt(X * X + Y * Y));
    return {ra, dec};
}

double V3::Angle(const V3& a, const V3& b) {
    V3 c = Cross(a, b);
    return std::atan2(std::sqrt(Dot(c, c)), Dot(a, b));
}

std::string SolveStar::Describe() const {
    return "SolveStar { X = " + FormatShortest(X) + ", Y = " + FormatShortest(Y) + ", Flux = " +
           FormatShortest(Flux) + " }";
}

}  // namespace halvora::engine::solve
