#pragma once
// The main view model's night reports, built here and handed over at start-up.
#include <memory>

#include "viewmodels/NightReportMaker.h"

namespace halvora::app::report {

class NightReports : public NightReportMaker {
public:
    Report Build(const std::string& target, const std::string& night,
                 std::span<const std::shared_ptr<FrameRow>> rows) const override;
    std::unique_ptr<QObject> BuildOptics(const engine::FrameResult& reference, const std::string& night,
                                         std::span<const OpticsEntry> entries) const override;
    QVariant FrameValue(const QObject& report, int index) const override;

    // Hands the main view model this maker.
    static void Install();
};

}  // namespace halvora::app::report
