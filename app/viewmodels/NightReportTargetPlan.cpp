// The observing plan of a target's next nights, made by the maker the program installs.
#include <QDateTime>

#include "screening/ScreeningSource.h"
#include "app/stacking/ColourPictures.h"
#include "viewmodels/NightReportHost.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/ReportMakers.h"
#include "viewmodels/TargetPlanMaker.h"

namespace halvora::app {

namespace {

std::shared_ptr<const TargetPlanMaker>& PlanMaker() {
    static std::shared_ptr<const TargetPlanMaker> maker;
    return maker;
}

QString TargetOfRow(const FrameRow& row) {
    if (!row.TargetName().trimmed().isEmpty()) return row.TargetName().trimmed();
    return QString::fromStdString(row.Result().Object.value_or(std::string())).trimmed();
}

}  // namespace

void UseTargetPlans(std::shared_ptr<const TargetPlanMaker> maker) { PlanMaker() = std::move(maker); }
void NightReportViewModel::UseTargetPlans(std::shared_ptr<const TargetPlanMaker> maker) {
    app::UseTargetPlans(std::move(maker));
}

std::unique_ptr<QObject> NightReportViewModel::PlanFor(const QString& target) {
    const auto maker = PlanMaker();
    const QString wanted = target.trimmed();
    if (!maker || wanted.isEmpty()) return nullptr;
    std::vector<std::shared_ptr<FrameRow>> rows;
    for (const auto& row : screening_.AllRows())
        if (row && row->IsLight() && !row->HasError() && TargetOfRow(*row).compare(wanted, Qt::CaseInsensitive) == 0)
            rows.push_back(row);
    // Which Moon rules apply follows the frames' filters, or the type remembered for a colour camera.
    FilterTypeStore* store = host_->FilterTypes();
    return maker->Build(wanted.toStdString(), rows,
                        [store](const FrameRow& row) { return IsNarrowbandFrame(row, store); },
                        std::chrono::system_clock::now());
}

}  // namespace halvora::app
