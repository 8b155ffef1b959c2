/*
 * Turns frame rows into report rows, has TargetPlan work out the plan from them and wraps the
 * result in a view object for the caller. The planner sees only report rows, so a map from each of
 * them back to its frame row lets the caller's narrowband question still be answered.
 */
#include "TargetPlans.h"

#include <unordered_map>

#include "NightReportSource.h"
#include "ReportItems.h"
#include "TargetPlan.h"
#include "screening/FrameRow.h"
#include "viewmodels/ReportMakers.h"

namespace halvora::app::report {

std::unique_ptr<QObject> TargetPlans::Build(const std::string& target, std::span<const std::shared_ptr<FrameRow>> rows,
                                            const std::function<bool(const FrameRow&)>& isNarrowband,
                                            std::chrono::system_clock::time_point nowUtc) const {
    std::vector<RowPtr> views;
    views.reserve(rows.size());
    // The plan asks its narrowband question of its own rows: each leads back to the frame row.
    std::unordered_map<const ReportRow*, const FrameRow*> origin;
    for (const auto& row : rows) {
        if (!row) continue;
        views.push_back(NightReportSource::RowOf(*row));
        // The raw pointers serve as keys only during this call, while views and rows keep both
        // objects alive.
        origin[views.back().get()] = row.get();
    }
    // An unmapped view or an empty isNarrowband counts as not narrowband, so an empty
    // std::function is not called.
    const auto narrowband = [&](const ReportRow& view) {
        const auto it = origin.find(&view);
        return it != origin.end() && isNarrowband && isNarrowband(*it->second);
    };
    const auto plan =
        TargetPlan::Build(target, views, narrowband, std::chrono::time_point_cast<std::chrono::milliseconds>(nowUtc));
    if (!plan) return nullptr;
    return std::make_unique<TargetPlanView>(plan);
}

void TargetPlans::Install() { UseTargetPlans(std::make_shared<TargetPlans>()); }

}  // namespace halvora::app::report
