#pragma once
// When to shoot a target again: the site and position from the scanned frames' headers, the lowest
// altitude the user has shot it at, and the coming year planned night by night, with one line per
// kind of filter, the season and what the plan assumes.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "SessionReport.h"
#include "solve/SkyPlanner.h"

namespace halvora::app::report {

struct PlanLine {
    std::string Label;
    std::string Next;
    std::string Detail;
    bool operator==(const PlanLine&) const = default;
};

class TargetPlan {
public:
    // The site's wall clock for a UTC moment.
    using ToLocal = std::function<std::chrono::sys_seconds(engine::SkyTime)>;

    // None when no usable row carries the site and the target's position. The last plan is kept
    // with its inputs: the same inputs within the same clock hour give the same plan object.
    static std::shared_ptr<const TargetPlan> Build(const std::string& target, std::span<const RowPtr> rows,
                                                   const std::function<bool(const ReportRow&)>& isNarrowband,
                                                   engine::SkyTime nowUtc);

    std::string Target;
    std::vector<PlanLine> Lines;
    std::string Season;
    std::string Basis;
    std::vector<engine::PlanNight> Nights;
    double GoodNightHours = 1;

    // The 10th percentile of the kept frames' altitudes, whole degrees within 10..60; 30 without.
    static double LowestAltitude(std::span<const RowPtr> rows);
    static std::string Day(std::chrono::year_month_day evening, std::chrono::year_month_day today);
    static std::string Date(std::chrono::year_month_day evening, std::chrono::year_month_day today);
    static std::string Hours(double hours);
    static PlanLine Line(const std::string& kind, std::vector<std::string> names,
                         const std::vector<engine::PlanNight>& nights, std::chrono::year_month_day today,
                         const ToLocal& toLocal, double good);
    static std::string SeasonText(const std::vector<engine::PlanNight>& nights, std::chrono::year_month_day today,
                                  double good, double lowest);
    static ToLocal LocalTime(const ReportRow& siteRow);
};

}  // namespace halvora::app::report
