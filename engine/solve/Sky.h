#pragma once
// Small, low-precision astronomy for night planning: time since J2000, sidereal time, altitude,
// the Sun and the Moon, separations, ecliptic to equatorial, and header angle texts. Times are
// UTC; angles are degrees, longitudes east positive.
#include <chrono>
#include <optional>
#include <string_view>

namespace halvora::engine {

using SkyTime = std::chrono::sys_time<std::chrono::milliseconds>;

struct SkyPosition {
    double Ra = 0;
    double Dec = 0;
    double Third = 0;  // the Sun's ecliptic longitude, or the Moon's illuminated fraction
};

class Sky {
public:
    static double DaysSinceJ2000(SkyTime t);
    static double LocalSiderealDegrees(SkyTime t, double longitude);
    static double Altitude(SkyTime t, double ra, double dec, double latitude, double longitude);
    // (ra, dec, ecliptic longitude)
    static SkyPosition SunPosition(SkyTime t);
    // (ra, dec, illuminated fraction 0 new … 1 full)
    static SkyPosition MoonPosition(SkyTime t);
    static double Separation(double ra1, double dec1, double ra2, double dec2);
    static std::pair<double, double> FromEcliptic(double lambda, double beta);
    // "12 30 00", "12h30m", "-05:30:00", "'+45 30'", "83.82"; `hours` multiplies sexagesimal texts
    // by 15. nullopt for blank or unreadable texts.
    static std::optional<double> ParseAngle(std::string_view text, bool hours);
};

}  // namespace halvora::engine
