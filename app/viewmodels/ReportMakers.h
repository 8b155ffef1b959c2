#pragma once
// Where the reports module hands over its night-report and observing-plan makers at start-up;
// the night report view model reads them for every report and plan.
#include <memory>

namespace halvora::app {

class NightReportMaker;
class TargetPlanMaker;

void UseNightReports(std::shared_ptr<const NightReportMaker> maker);
void UseTargetPlans(std::shared_ptr<const TargetPlanMaker> maker);

}  // namespace halvora::app
