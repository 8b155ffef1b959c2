/*
 * Works out when a target can next be shot and puts the answer into finished display text. Build
 * drives it: it orders the frame rows newest first, takes the site and coordinates from one of
 * them, derives an altitude limit from the frames already shot, and asks the sky planner for about
 * a year of nights. Those nights become one line per kind of filter and a sentence about the
 * season, with times shown through the converter that LocalTime returns. The last plan stays in a
 * one-entry memo behind a mutex, so repeated calls with the same inputs within the same clock hour
 * skip the search.
 */
#include "TargetPlan.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QDateTime>
#include <QTimeZone>

#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "shell/FilterColours.h"
#include "solve/Sky.h"

namespace halvora::app::report {

namespace {

using engine::PlanNight;
using engine::SkyTime;
using engine::core::NumberFormat;
using std::chrono::year_month_day;

const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Signed: negative when "to" is the earlier date, which Day relies on.
int DaysBetween(year_month_day from, year_month_day to) {
    return int((std::chrono::sys_days(to) - std::chrono::sys_days(from)).count());
}

// Expects a time already shifted to local. Seconds are cut, not rounded, so 21:59:59 shows as
// 21:59.
std::string Clock(std::chrono::sys_seconds wall) {
    const auto day = std::chrono::floor<std::chrono::days>(wall);
    const std::chrono::hh_mm_ss clock(wall - day);
    const int h = int(clock.hours().count()), m = int(clock.minutes().count());
    return {char('0' + h / 10), char('0' + h % 10), ':', char('0' + m / 10), char('0' + m % 10)};
}

// In the default rounding mode halves go to the even neighbour, so 62.5 gives "62".
std::string Whole(double value) { return NumberFormat::Format(std::nearbyint(value), "0"); }

std::string NameOf(const ReportRow& row) {
    // Trim's view points into its argument: the text it trims must outlive it.
    const std::string text = row.Result->Filter.value_or("");
    const std::string_view filter = engine::core::Trim(text);
    return filter.empty() ? std::string("no filter") : std::string(filter);
}

// The first spelling met is the one kept: "Ha" followed by "HA" leaves "Ha". Build feeds rows
// newest first, so the newest spelling wins.
void AddDistinct(std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names)
        if (engine::core::EqualsIgnoreCase(n, name)) return;
    names.push_back(name);
}

// One slot only: a plan for another key replaces it. Callers that still hold the old plan keep it
// alive through their own pointer.
struct Memo {
    std::mutex Lock;
    std::string Key;
    std::shared_ptr<const TargetPlan> Plan;
};
Memo& TheMemo() {
    static Memo memo;
    return memo;
}

}  // namespace

// Takes the altitude a tenth of the way up the sorted list, so a few unusually low frames don't
// set the limit: of 25 altitudes it picks index 2, the third lowest. Below ten values that is
// simply the lowest. The result is a whole degree from 10 to 60, or 30 when no frame has a usable
// altitude. Rows and their results must not be null; Build has filtered them.
double TargetPlan::LowestAltitude(std::span<const RowPtr> rows) {
    std::vector<double> altitudes;
    for (const RowPtr& row : rows) {
        const auto& r = *row->Result;
        // Rejected frames don't count, so a frame lost at low altitude can't pull the limit down.
        if (r.Error || !SessionReport::Utc(*row) || row->Verdict == "bad") continue;
        if (r.Altitude && *r.Altitude > 0) altitudes.push_back(*r.Altitude);
    }
    if (altitudes.empty()) return 30;
    std::sort(altitudes.begin(), altitudes.end());
    return std::clamp(std::nearbyint(altitudes[altitudes.size() / 10]), 10.0, 60.0);
}

std::string TargetPlan::Date(year_month_day evening, year_month_day today) {
    const std::chrono::weekday weekday{std::chrono::sys_days(evening)};
    // c_encoding counts from Sunday = 0, as kWeekdays does; months count from 1, hence the
    // subtraction.
    std::string text = std::string(kWeekdays[weekday.c_encoding()]).substr(0, 3) + " " +
                       std::to_string(unsigned(evening.day())) + " " + kMonths[unsigned(evening.month()) - 1];
    if (evening.year() != today.year()) text += " " + std::to_string(int(evening.year()));
    return text;
}

std::string TargetPlan::Day(year_month_day evening, year_month_day today) {
    const int d = DaysBetween(today, evening);
    // Zero or less, because after local midnight "today" can already be one date past the evening
    // the night began on.
    if (d <= 0) return "tonight";
    if (d == 1) return "tomorrow night";
    // Stops at six days: at seven the weekday name would be the same as today's.
    if (d <= 6) return kWeekdays[std::chrono::weekday{std::chrono::sys_days(evening)}.c_encoding()];
    return Date(evening, today);
}

std::string TargetPlan::Hours(double hours) {
    if (hours >= 1) return NumberFormat::Format(hours, "0.#") + " h";
    return Whole(hours * 60) + " min";
}

// Finds the site's offset from UTC by comparing the frame's local and UTC start times. Without
// both times it falls back to the computer's time zone.
TargetPlan::ToLocal TargetPlan::LocalTime(const ReportRow& siteRow) {
    const auto utc = SessionReport::Utc(siteRow);
    const auto systemOffset = [](SkyTime t) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(t.time_since_epoch().count(), QTimeZone::utc());
        return std::chrono::seconds(QTimeZone::systemTimeZone().offsetFromUtc(at));
    };
    const auto zoneRules = [systemOffset](SkyTime t) {
        return std::chrono::floor<std::chrono::seconds>(t) + systemOffset(t);
    };
    const auto dateLoc = SessionReport::Text(siteRow, "DATE-LOC");
    // The added Z makes the local wall time parse as if it were UTC, so the subtraction below
    // yields the offset itself.
    const auto local = dateLoc ? SessionReport::ParseTime(*dateLoc + "Z") : std::nullopt;
    if (!utc || !local) return zoneRules;
    const double minutes = std::chrono::duration<double, std::ratio<60>>(*local - *utc).count();
    // Rounded to quarter hours, which absorbs small differences between the two headers: 119.98
    // minutes / 15 rounds to 8 quarters, or 7200 s.
    const std::chrono::seconds offset(static_cast<int64_t>(std::nearbyint(minutes / 15.0)) * 15 * 60);
    // When the offset matches the computer's zone at that moment, the zone's rules are used so
    // that later nights follow daylight saving changes. A fixed offset would be an hour out after
    // such a change.
    if (offset == systemOffset(std::chrono::time_point_cast<std::chrono::milliseconds>(*utc))) return zoneRules;
    return [offset](SkyTime t) { return std::chrono::floor<std::chrono::seconds>(t) + offset; };
}

// The nights must be in date order, because the first good one is reported as the next. The names
// are taken by value since they are sorted here.
PlanLine TargetPlan::Line(const std::string& kind, std::vector<std::string> names, const std::vector<PlanNight>& nights,
                          year_month_day today, const ToLocal& toLocal, double good) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int ra = FilterColours::Rank(a), rb = FilterColours::Rank(b);
        if (ra != rb) return ra < rb;
        return engine::core::CompareIgnoreCase(a, b) < 0;
    });
    PlanLine line;
    line.Label = kind + " (";
    for (size_t i = 0; i < names.size(); ++i) line.Label += (i ? ", " : "") + names[i];
    line.Label += ")";
    // A start time is required as well as enough hours, because the text below dereferences it.
    const auto first = std::find_if(nights.begin(), nights.end(),
                                    [&](const PlanNight& n) { return n.UsableHours >= good && n.StartUtc; });
    if (first == nights.end()) {
        line.Next = "No good night in the coming year";
        return line;
    }
    line.Next = Day(first->Evening, today) + ", " + Clock(toLocal(*first->StartUtc)) + "–" +
                Clock(toLocal(first->EndUtc.value_or(*first->StartUtc)));
    const std::string moon = !first->MoonUp        ? std::string("Moon down")
                             : first->MoonLit < 0.05 ? std::string("no Moon")
                                                     : "Moon " + Whole(first->MoonLit * 100) + "% lit";
    int count = 0;
    // Counts only the first 14 entries, so the line can name a good night months ahead and still
    // say there are none in the next two weeks.
    for (size_t i = 0; i < nights.size() && i < 14; ++i) count += nights[i].UsableHours >= good;
    const std::string counted = count == 0   ? std::string("no good nights")
                                : count == 1 ? std::string("1 good night")
                                             : std::to_string(count) + " good nights";
    line.Detail = Hours(first->UsableHours) + " · " + moon + " · " + counted + " in the next two weeks";
    return line;
}

// Judges by UpHours, not the UsableHours that Line uses. An empty list ends at the first return,
// before nights[0] is read.
std::string TargetPlan::SeasonText(const std::vector<PlanNight>& nights, year_month_day today, double good,
                                   double lowest) {
    const auto up = [&](size_t i) { return nights[i].UpHours >= good; };
    const size_t n = nights.size();
    size_t upCount = 0;
    for (size_t i = 0; i < n; ++i) upCount += up(i);
    if (upCount == 0) return "It never stands above " + Whole(lowest) + "° in full darkness from this site.";
    // Both ends are included; on a tie the earliest night wins.
    const auto bestIn = [&](size_t from, size_t to) {
        size_t best = from;
        for (size_t i = from; i <= to; ++i)
            if (nights[i].UpHours > nights[best].UpHours) best = i;
        return best;
    };
    if (upCount == n) {
        double most = 0;
        for (const auto& night : nights) most = std::max(most, night.UpHours);
        return "In season all year: " + Hours(nights[0].UpHours) + " a night now, at most " + Hours(most) + ".";
    }
    // Some night is below the threshold here, so the run starting now ends inside the list.
    if (up(0)) {
        size_t last = 0;
        while (last + 1 < n && up(last + 1)) ++last;
        const size_t best = bestIn(0, last);
        // A gain under a quarter of an hour isn't called rising: 4.0 h now against 4.2 h at best
        // reads "near its best", against 4.3 h it reads "rising to 4.3 h".
        const std::string trend = best == 0 || nights[best].UpHours - nights[0].UpHours < 0.25
                                      ? std::string("near its best")
                                      : "rising to " + Hours(nights[best].UpHours) + " around " +
                                            Date(nights[best].Evening, today);
        return "In season: " + Hours(nights[0].UpHours) + " a night now, " + trend + "; the last night with " +
               Hours(good) + " or more is about " + Date(nights[last].Evening, today) + ".";
    }
    // Ends because at least one night passed the threshold. Only the first such run is described.
    size_t from = 0;
    while (!up(from)) ++from;
    size_t to = from;
    while (to + 1 < n && up(to + 1)) ++to;
    const size_t best = bestIn(from, to);
    return "Out of season: back from about " + Date(nights[from].Evening, today) + ", at its best (" +
           Hours(nights[best].UpHours) + " a night) around " + Date(nights[best].Evening, today) + ".";
}

// Returns null when no usable row has latitude, longitude and both coordinates.
std::shared_ptr<const TargetPlan> TargetPlan::Build(const std::string& target, std::span<const RowPtr> rows,
                                                    const std::function<bool(const ReportRow&)>& isNarrowband,
                                                    SkyTime nowUtc) {
    std::vector<std::pair<UtcTime, RowPtr>> usable;
    for (const RowPtr& row : rows)
        if (row && row->Result && !row->Result->Error)
            if (auto t = SessionReport::Utc(*row)) usable.emplace_back(*t, row);
    // Newest first, so the loop below settles on the most recent frame with full coordinates.
    std::stable_sort(usable.begin(), usable.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    // A plain pointer into a row that "usable" keeps alive until the function returns.
    const ReportRow* site = nullptr;
    double latitude = 0, longitude = 0, ra = 0, dec = 0;
    for (const auto& [t, row] : usable) {
        const auto lat = SessionReport::Header(*row, {"SITELAT"});
        const auto lon = SessionReport::Header(*row, {"SITELONG"});
        auto r = SessionReport::Header(*row, {"RA"});
        if (!r)
            if (auto text = SessionReport::Text(*row, "OBJCTRA")) r = engine::Sky::ParseAngle(*text, true);
        auto d = SessionReport::Header(*row, {"DEC"});
        if (!d)
            if (auto text = SessionReport::Text(*row, "OBJCTDEC")) d = engine::Sky::ParseAngle(*text, false);
        // All four values must come from the same row, so one frame's site is never paired with
        // another's pointing.
        if (lat && lon && r && d) {
            site = row.get();
            latitude = *lat, longitude = *lon, ra = *r, dec = *d;
            break;
        }
    }
    if (!site) return nullptr;

    std::vector<RowPtr> usableRows;
    for (const auto& [t, row] : usable) usableRows.push_back(row);
    const double lowest = LowestAltitude(usableRows);
    std::vector<std::string> narrowNames, broadNames;
    for (const RowPtr& row : usableRows) AddDistinct(isNarrowband(*row) ? narrowNames : broadNames, NameOf(*row));
    const year_month_day evening = engine::SkyPlanner::EveningOf(nowUtc, longitude);

    const auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + names[i];
        return text;
    };
    const auto f2 = [](double v) { return engine::core::FormatFixed(v, 2); };
    const auto hour = std::chrono::floor<std::chrono::hours>(nowUtc);
    // Coordinates go in with two decimals so that tiny differences between frames still match:
    // 83.822 and 83.818 both give 83.82. The hour makes a plan expire as the night moves on.
    const std::string key = target + "|" + f2(latitude) + "|" + f2(longitude) + "|" + f2(ra) + "|" + f2(dec) + "|" +
                            Whole(lowest) + "|" + std::to_string(int(evening.year())) + "-" +
                            std::to_string(unsigned(evening.month())) + "-" + std::to_string(unsigned(evening.day())) +
                            "|" + std::to_string(hour.time_since_epoch().count()) + "|" + join(narrowNames) + "|" +
                            join(broadNames);
    {
        // The lock covers just the lookup, not the long search. Two threads may therefore compute
        // the same plan, and the later store wins.
        Memo& memo = TheMemo();
        std::lock_guard lock(memo.Lock);
        if (memo.Plan && memo.Key == key) return memo.Plan;
    }

    const auto search = [&](bool narrow) {
        // Asks for one night more than a year, so 365 can remain after the first is dropped for
        // having no dark hours.
        auto nights = engine::SkyPlanner::Nights(evening, 366, narrow, true, nowUtc, ra, dec, latitude, longitude, lowest);
        if (!nights.empty() && nights.front().DarkHours > 0) nights.resize(std::min<size_t>(nights.size(), 365));
        else if (!nights.empty()) nights.erase(nights.begin());
        return nights;
    };
    // At least one of the two gets filled, since the site row itself put a name in one of the
    // lists. The dereference of narrowNights below depends on that.
    std::optional<std::vector<PlanNight>> broadNights, narrowNights;
    if (!broadNames.empty()) broadNights = search(false);
    if (!narrowNames.empty()) narrowNights = search(true);

    auto plan = std::make_shared<TargetPlan>();
    plan->Target = target;
    plan->Nights = broadNights ? *broadNights : *narrowNights;
    double most = 0;
    for (const auto& n : plan->Nights) most = std::max(most, n.UpHours);
    // Half the longest night, held between a quarter hour and one hour, so a target that stays low
    // can still have good nights: a best of 1.2 h gives 0.6 h, a best of 6 h gives 1 h.
    plan->GoodNightHours = std::clamp(most / 2, 0.25, 1.0);
    const ToLocal toLocal = LocalTime(*site);
    const year_month_day today{std::chrono::floor<std::chrono::days>(toLocal(nowUtc))};
    if (broadNights) plan->Lines.push_back(Line("Broadband", broadNames, *broadNights, today, toLocal, plan->GoodNightHours));
    if (narrowNights)
        plan->Lines.push_back(Line("Narrowband", narrowNames, *narrowNights, today, toLocal, plan->GoodNightHours));
    // The sign is dropped because the N/S or E/W letter carries it: -33.87 becomes "33.9° S".
    const auto degrees = [](double v) { return NumberFormat::Format(std::abs(v), "0.0"); };
    const std::string where = degrees(latitude) + "° " + (latitude >= 0 ? "N" : "S") + " " + degrees(longitude) + "° " +
                              (longitude >= 0 ? "E" : "W");
    // The chart wording must match the list copied into Nights: broadband when there is one,
    // otherwise narrowband.
    plan->Basis = "Above " + Whole(lowest) + "° (about as low as you have shot it) in full darkness, from " + where +
                  ". Broadband wants the Moon down or under a quarter lit; narrowband only well clear of it. " +
                  (broadNights ? "On the chart, bright is when the Moon is down or under a quarter lit; dark is when "
                                 "the target is up but the Moon is in the way."
                               : "On the chart, bright is when the Moon is well clear; dark is when the target is up "
                                 "but the Moon is too close.");
    plan->Season = SeasonText(plan->Nights, today, plan->GoodNightHours, lowest);

    Memo& memo = TheMemo();
    std::lock_guard lock(memo.Lock);
    memo.Key = key;
    memo.Plan = plan;
    return plan;
}

}  // namespace halvora::app::report
