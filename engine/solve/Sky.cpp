/*
 * Works out where the Sun, the Moon and given coordinates stand in the sky, and reads angles typed
 * as text. A time is first turned into days since J2000, which feed the sidereal angle and the Sun
 * and Moon series. Both series yield ecliptic coordinates that FromEcliptic turns into right
 * ascension and declination, and the Moon also needs the Sun's longitude for its phase. Angles go
 * in and out in degrees, and no state is kept between calls.
 */
#include "solve/Sky.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Invariant.h"
#include "core/Text.h"

namespace halvora::engine {
namespace {

constexpr double kRad = 0.017453292519943295;

double SinDeg(double degrees) { return std::sin(std::fmod(degrees, 360.0) * kRad); }

}  // namespace

double Sky::DaysSinceJ2000(SkyTime t) {
    // The OLE Automation date counts days from 1899-12-30, 25569 days before the Unix epoch.
    const double ole = static_cast<double>(t.time_since_epoch().count()) / 86400000.0 + 25569.0;
    // Adding 2415018.5 gives the Julian date, and J2000 is 2451545.0. The Unix epoch gives 25569 +
    // 2415018.5 - 2451545 = -10957.5, so earlier times are simply negative.
    return ole + 2415018.5 - 2451545.0;
}

double Sky::LocalSiderealDegrees(SkyTime t, double longitude) {
    const double d = DaysSinceJ2000(t);
    // fmod keeps the sign of its argument, so 360 is added and the remainder taken again to land
    // in [0, 360). At d = 0 and longitude -300 the sum is -19.54, which becomes 340.46.
    return std::fmod(std::fmod(280.46061837 + 360.98564736629 * d + longitude, 360.0) + 360.0, 360.0);
}

double Sky::Altitude(SkyTime t, double ra, double dec, double latitude, double longitude) {
    // The hour angle needs no wrapping, because only its cosine is used.
    const double h = LocalSiderealDegrees(t, longitude) - ra;
    const double s = std::clamp(std::sin(latitude * kRad) * std::sin(dec * kRad) +
                                    std::cos(latitude * kRad) * std::cos(dec * kRad) * std::cos(h * kRad),
                                -1.0, 1.0);
    return std::asin(s) / kRad;
}

std::pair<double, double> Sky::FromEcliptic(double lambda, double beta) {
    constexpr double eps = 0.4090877233749509;
    const double l = lambda * kRad, b = beta * kRad;
    // atan2 keeps the quadrant, which a plain arctangent would lose. Its negative results are
    // lifted by 360: longitude 270 on the ecliptic gives -90, then 270.
    double ra = std::atan2(std::sin(l) * std::cos(eps) - std::tan(b) * std::sin(eps), std::cos(l)) / kRad;
    ra = std::fmod(ra + 360, 360.0);
    const double dec = std::asin(std::sin(b) * std::cos(eps) + std::cos(b) * std::sin(eps) * std::sin(l)) / kRad;
    return {ra, dec};
}

SkyPosition Sky::SunPosition(SkyTime t) {
    const double d = DaysSinceJ2000(t);
    const double g = std::fmod(357.528 + 0.9856003 * d, 360.0);
    const double l = std::fmod(280.46 + 0.9856474 * d, 360.0);
    const double lambda = l + 1.915 * std::sin(g * kRad) + 0.02 * std::sin(2 * g * kRad);
    const auto [ra, dec] = FromEcliptic(lambda, 0);
    // Third is the ecliptic longitude here, wrapped because it is negative for some dates;
    // MoonPosition reads it.
    return {ra, dec, std::fmod(std::fmod(lambda, 360.0) + 360.0, 360.0)};
}

SkyPosition Sky::MoonPosition(SkyTime t) {
    const double T = DaysSinceJ2000(t) / 36525;
    const double lambda = 218.32 + 481267.881 * T + 6.29 * SinDeg(134.9 + 477198.85 * T) -
                          1.27 * SinDeg(259.2 - 413335.38 * T) + 0.66 * SinDeg(235.7 + 890534.23 * T) +
                          0.21 * SinDeg(269.9 + 954397.70 * T) - 0.19 * SinDeg(357.5 + 35999.05 * T) -
                          0.11 * SinDeg(186.6 + 966404.05 * T);
    const double beta = 5.13 * SinDeg(93.3 + 483202.03 * T) + 0.28 * SinDeg(228.2 + 960400.87 * T) -
                        0.28 * SinDeg(318.3 + 6003.18 * T) - 0.17 * SinDeg(217.6 - 407332.20 * T);
    const auto [ra, dec] = FromEcliptic(lambda, beta);
    const double sunLambda = SunPosition(t).Third;
    const double psi = std::acos(std::clamp(std::cos((lambda - sunLambda) * kRad) * std::cos(beta * kRad), -1.0, 1.0));
    // Third is the lit fraction here: 0 at new moon, 0.5 when psi is 90 degrees, 1 at full moon.
    return {ra, dec, (1 - std::cos(psi)) / 2};
}

double Sky::Separation(double ra1, double dec1, double ra2, double dec2) {
    const double c = std::sin(dec1 * kRad) * std::sin(dec2 * kRad) +
                     std::cos(dec1 * kRad) * std::cos(dec2 * kRad) * std::cos((ra1 - ra2) * kRad);
    // Rounding can push the cosine of coinciding points just past 1, where acos would return NaN.
    return std::acos(std::clamp(c, -1.0, 1.0)) / kRad;
}

std::optional<double> Sky::ParseAngle(std::string_view text, bool hours) {
    std::string_view t = core::Trim(text);
    if (t.empty()) return std::nullopt;
    if (t.front() == '\'' || t.back() == '\'') {
        while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
        while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
        // Blanks inside the quotes must go too, since the sign is later read from the first
        // character.
        t = core::Trim(t);
    }
    // Separators: blank, colon, h, m, s, d, degree sign, apostrophe and double quote.
    std::vector<std::string> pieces;
    std::string current;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        bool separator = c == ' ' || c == ':' || c == 'h' || c == 'm' || c == 's' || c == 'd' || c == '\'' || c == '"';
        size_t skip = 1;
        // The degree sign is two bytes in UTF-8, so both are skipped together.
        if (c == '\xC2' && i + 1 < t.size() && t[i + 1] == '\xB0') separator = true, skip = 2;
        if (separator) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
            i += skip - 1;
        } else {
            current += c;
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    auto parse = [](std::string_view piece) -> std::optional<double> {
        const auto trimmed = core::Trim(piece);
        // Letters other than the exponent are refused, so "nan" or "inf" never reaches the number
        // parser.
        for (char c : trimmed)
            if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
        return core::ParseDouble(trimmed);
    };
    if (pieces.empty()) return std::nullopt;
    // A lone number is returned as it stands, without the factor of 15 even when hours is set.
    if (pieces.size() == 1) return parse(pieces[0]);
    // The sign comes from the text, as a leading "-0" would lose it in the sum: "-0 30" gives
    // -0.5.
    const bool negative = t.front() == '-';
    double sum = 0;
    const double factors[] = {1.0, 1.0 / 60, 1.0 / 3600};
    for (size_t i = 0; i < 3 && i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        while (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) piece.remove_prefix(1);
        const auto v = parse(piece);
        if (!v) return std::nullopt;
        sum += *v * factors[i];
    }
    if (hours) sum *= 15;
    return negative ? -sum : sum;
}

}  // namespace halvora::engine
