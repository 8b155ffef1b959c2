/*
 * Connects the main window's rows to the report classes. Build and BuildOptics copy the inputs
 * into report items, let SessionReport or OpticsReport do the work, and wrap the result in a
 * QObject for QML. Both hand back no object when there is nothing to report.
 */
#include "NightReports.h"

#include "NightReportSource.h"
#include "ReportItems.h"
#include "measure/SessionRules.h"
#include "screening/FrameRow.h"
#include "viewmodels/ReportMakers.h"

namespace halvora::app::report {

NightReportMaker::Report NightReports::Build(const std::string& target, const std::string& night,
                                             std::span<const std::shared_ptr<FrameRow>> rows) const {
    std::vector<RowPtr> views;
    views.reserve(rows.size());
    // Null rows are skipped, so views may be shorter than rows.
    for (const auto& row : rows)
        if (row) views.push_back(NightReportSource::RowOf(*row));
    const auto built = SessionReport::Build(target.empty() ? "Unnamed target" : target, night, views,
                                            [](const ReportRow& row) { return engine::SessionRules::Night(row.Result->DateObs); });
    Report report;
    if (!built) return report;
    report.Frames.reserve(built->Frames.size());
    // Taken from the built report rather than from rows, so position i here is the same frame that
    // FrameValue returns for index i.
    for (const ReportFrame& frame : built->Frames) report.Frames.push_back({frame.Row->Result, frame.Kept});
    report.Object = std::make_unique<NightReport>(built);
    return report;
}

std::unique_ptr<QObject> NightReports::BuildOptics(const engine::FrameResult& reference, const std::string& night,
                                                   std::span<const OpticsEntry> entries) const {
    std::vector<OpticsItem> items;
    items.reserve(entries.size());
    for (const OpticsEntry& entry : entries) items.push_back({entry.Result, entry.Night, entry.IsCurrent, entry.Kept});
    auto optics = OpticsReport::Build(reference, night, items);
    if (!optics) return nullptr;
    return std::make_unique<OpticsView>(optics);
}

QVariant NightReports::FrameValue(const QObject& report, int index) const {
    const auto* night = qobject_cast<const NightReport*>(&report);
    // The cast gives null for an object that is not a NightReport; that and an index out of range
    // both yield an invalid QVariant.
    if (!night || index < 0 || index >= night->FrameCount()) return {};
    return NightReport::FrameMap(night->Report()->Frames[size_t(index)]);
}

void NightReports::Install() { UseNightReports(std::make_shared<NightReports>()); }

}  // namespace halvora::app::report
