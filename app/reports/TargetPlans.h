#pragma once
// The main view model's target plans, built here and handed over at start-up.
#include "viewmodels/TargetPlanMaker.h"

namespace halvora::app::report {

class TargetPlans : public TargetPlanMaker {
public:
    // A `TargetPlanView` over the plan; none when the rows do not allow one.
    std::unique_ptr<QObject> Build(const std::string& target, std::span<const std::shared_ptr<FrameRow>> rows,
                                   const std::function<bool(const FrameRow&)>& isNarrowband,
                                   std::chrono::system_clock::time_point nowUtc) const override;

    // Hands the main view model this maker.
    static void Install();
};

}  // namespace halvora::app::report
