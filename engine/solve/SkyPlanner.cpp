/*
 * Samples the 24 hours after local mean noon in five-minute slots and adds up nested totals: dark,
 * dark with the target up, and that with the Moon allowing, so usable ≤ up ≤ dark. Night does this
 * for a single evening while tracking the longest unbroken usable run. Nights spreads consecutive
 * evenings over threads, and EveningOf maps an instant back to the evening whose noon-to-noon span
 * holds it. The planning methods share no state and work from their arguments alone.
 */
#include "solve/SkyPlanner.h"

#include <cmath>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Invariant.h"

namespace halvora::engine {
namespace {

using namespace std::chrono;

std::string Pad(unsigned v, size_t width) {
    std::string text = std::to_string(v);
    return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

}  // namespace

std::string PlanNight::Describe() const {
    auto date = [](year_month_day d) {
        return Pad(unsigned(d.month()), 2) + "/" + Pad(unsigned(d.day()), 2) + "/" + Pad(unsigned(int(d.year())), 4);
    };
    // The invariant culture's general date and time: month/day/year hours:minutes:seconds.
    auto time = [&date](const std::optional<SkyTime>& t) {
        if (!t) return std::string();
        // Rounding down to the day keeps the clock part within 0 to 24 hours even for times before
        // 1970. Milliseconds are dropped, not rounded.
        const auto day = floor<days>(*t);
        const hh_mm_ss<milliseconds> clock(*t - day);
        return date(year_month_day{day}) + " " + Pad(unsigned(clock.hours().count()), 2) + ":" +
               Pad(unsigned(clock.minutes().count()), 2) + ":" + Pad(unsigned(clock.seconds().count()), 2);
    };
    return "PlanNight { Evening = " + date(Evening) + ", DarkHours = " + core::FormatShortest(DarkHours) +
           ", UpHours = " + core::FormatShortest(UpHours) + ", UsableHours = " + core::FormatShortest(UsableHours) +
           ", StartUtc = " + time(StartUtc) + ", EndUtc = " + time(EndUtc) +
           ", MoonLit = " + core::FormatShortest(MoonLit) + ", MoonUp = " + (MoonUp ? "True" : "False") + " }";
}

// A Moon below the horizon never blocks. Narrowband needs a distance that grows with the lit
// fraction, 30° at half and 45° at full; otherwise the lit fraction alone decides, whatever the
// separation.
bool SkyPlanner::MoonAllows(bool narrowband, double altitude, double lit, double separation) {
    if (altitude < 0) return true;
    if (narrowband) return separation >= 15 + 30 * lit;
    return lit < 0.25;
}

PlanNight SkyPlanner::Night(year_month_day evening, bool narrowband, bool fromNow, SkyTime now, double ra, double dec,
                            double latitude, double longitude, double minAlt) {
    const SkyTime midnightUtc = time_point_cast<milliseconds>(sys_days(evening));
    // Local mean noon comes from the longitude, not from a time zone: at 15° east it is 12 - 1 =
    // 11:00 UTC.
    const SkyTime start = midnightUtc + milliseconds(static_cast<int64_t>(std::llround((12 - longitude / 15) * 3600000.0)));
    int dark = 0, up = 0, usable = 0;
    bool open = false;
    int runMinutes = 0;
    bool runMoonUp = false;
    SkyTime runStart{};
    int bestMinutes = 0;
    std::optional<SkyTime> bestStart, bestEnd;
    bool bestMoonUp = false;
    double bestLit = 0, midnightLit = 0;
    for (int i = 0; i < 288; ++i) {
        // Samples sit in the middle of their slots, which is why a run starts 150000 ms before its
        // first sample and ends as much after its last.
        const SkyTime t = start + milliseconds(static_cast<int64_t>((i + 0.5) * 300000));
        // Sample 144 lies 12 h 2.5 min after noon, just past local mean midnight. It is taken even
        // if fromNow skips the slot, because a night without a usable stretch reports this value.
        if (i == 144) midnightLit = Sky::MoonPosition(t).Third;
        bool isUsable = false;
        double moonAltitude = -90, lit = 0;
        if (!fromNow || t >= now) {
            const auto sun = Sky::SunPosition(t);
            if (Sky::Altitude(t, sun.Ra, sun.Dec, latitude, longitude) < -18) {
                dark += 5;
                if (Sky::Altitude(t, ra, dec, latitude, longitude) >= minAlt) {
                    up += 5;
                    const auto moon = Sky::MoonPosition(t);
                    moonAltitude = Sky::Altitude(t, moon.Ra, moon.Dec, latitude, longitude);
                    lit = moon.Third;
                    if (MoonAllows(narrowband, moonAltitude, lit, Sky::Separation(ra, dec, moon.Ra, moon.Dec))) {
                        usable += 5;
                        isUsable = true;
                    }
                }
            }
        }
        if (!isUsable) {
            open = false;
            runMinutes = 0;
            runMoonUp = false;
            continue;
        }
        if (!open) {
            open = true;
            runStart = t - milliseconds(150000);
            runMinutes = 0;
            runMoonUp = false;
        }
        runMinutes += 5;
        if (moonAltitude >= 0) runMoonUp = true;
        // Strictly longer, so the earlier of two equal runs wins. The lit fraction kept is that of
        // the run's last sample.
        if (runMinutes > bestMinutes) {
            bestMinutes = runMinutes;
            bestStart = runStart;
            bestEnd = t + milliseconds(150000);
            bestMoonUp = runMoonUp;
            bestLit = lit;
        }
    }
    PlanNight night;
    night.Evening = evening;
    night.DarkHours = dark / 60.0;
    night.UpHours = up / 60.0;
    night.UsableHours = usable / 60.0;
    night.StartUtc = bestStart;
    night.EndUtc = bestEnd;
    night.MoonLit = bestStart ? bestLit : midnightLit;
    night.MoonUp = bestStart ? bestMoonUp : false;
    return night;
}

std::vector<PlanNight> SkyPlanner::Nights(year_month_day first, int count, bool narrowband, bool fromNow, SkyTime now,
                                          double ra, double dec, double latitude, double longitude, double minAlt) {
    if (count <= 0) return {};
    if (!first.ok() || sys_days(first) + days(count - 1) > sys_days(year{9999} / December / 31))
        throw ArgumentError("The planning dates lie beyond the last representable date.");
    std::vector<PlanNight> nights(static_cast<size_t>(count));
    // Each task writes its own element of a vector sized beforehand, so no lock is needed.
    tbb::parallel_for(0, count, [&](int i) {
        const year_month_day evening{sys_days(first) + days(i)};
        nights[static_cast<size_t>(i)] =
            Night(evening, narrowband, i == 0 && fromNow, i == 0 ? now : SkyTime{}, ra, dec, latitude, longitude, minAlt);
    });
    return nights;
}

// Shifts to local mean time less 12 hours, so the date changes at noon: at 15° east, 02:00 UTC on
// the 11th becomes 15:00 on the 10th.
year_month_day SkyPlanner::EveningOf(SkyTime t, double longitude) {
    const SkyTime local = t + milliseconds(static_cast<int64_t>(std::llround((longitude / 15 - 12) * 3600000.0)));
    return year_month_day{floor<days>(local)};
}

}  // namespace halvora::engine
