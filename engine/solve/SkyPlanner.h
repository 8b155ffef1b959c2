#pragma once
// Observing nights for one target at one site: hours of astronomical darkness, of darkness with
// the target high enough, and of those with the Moon out of the way, and the longest usable stretch.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "solve/Sky.h"

namespace halvora::engine {

struct PlanNight {
    std::chrono::year_month_day Evening;  // local date the night starts on
    double DarkHours = 0;                 // Sun below −18°
    double UpHours = 0;                   // … with the target at or above the minimum altitude
    double UsableHours = 0;               // … and the Moon allowing
    std::optional<SkyTime> StartUtc;      // the longest usable stretch
    std::optional<SkyTime> EndUtc;
    double MoonLit = 0;
    bool MoonUp = false;

    bool operator==(const PlanNight&) const = default;
    std::string Describe() const;
};

class SkyPlanner {
public:
    static bool MoonAllows(bool narrowband, double moonAltitude, double moonLit, double separation);
    static PlanNight Night(std::chrono::year_month_day evening, bool narrowband, bool fromNow, SkyTime now, double ra,
                           double dec, double latitude, double longitude, double minAltitude);
    // One night per consecutive evening, computed in parallel; only the first honours fromNow.
    // ArgumentError when an evening lies past 9999-12-31.
    static std::vector<PlanNight> Nights(std::chrono::year_month_day first, int count, bool narrowband, bool fromNow,
                                         SkyTime now, double ra, double dec, double latitude, double longitude,
                                         double minAltitude);
    static std::chrono::year_month_day EveningOf(SkyTime t, double longitude);
};

}  // namespace halvora::engine
