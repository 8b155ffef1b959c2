// The report view model's plan of a target's next nights, made through the maker the program
// installs: the scan's light rows of that target only (trimmed, any case), their filters telling
// broadband from narrowband, and none without the maker or without a site.
#include <gtest/gtest.h>

#include "../viewmodels/NightReportFakes.h"
#include "reports/ReportItems.h"
#include "reports/TargetPlans.h"
#include "screening/FrameRow.h"

namespace halvora::app::report {
namespace {

std::shared_ptr<engine::FrameResult> Light(const std::string& name, const std::string& object,
                                           const std::string& filter, bool site) {
    auto result = std::make_shared<engine::FrameResult>();
    result->Path = "/night/" + name;
    result->ImageType = "LIGHT";
    result->Object = object;
    result->Filter = filter;
    result->DateObs = "2024-03-14T22:00:00";
    result->ExpTime = "300";
    if (site) {
        result->Header.Set("SITELAT", "51.5");
        result->Header.Set("SITELONG", "0");
    }
    result->Header.Set("RA", "148.9");
    result->Header.Set("DEC", "69.07");
    return result;
}

QStringList Labels(const QObject* plan) {
    QStringList labels;
    for (const QVariant& line : qobject_cast<const TargetPlanView*>(plan)->Lines())
        labels << line.toMap().value(QStringLiteral("label")).toString();
    return labels;
}

TEST(TargetPlans, ThePlanOfATargetTakesItsOwnLightRowsAndTellsNarrowbandByFilter) {
    report_fakes::FakeReport fake;
    for (auto light : {Light("M81_L_1.fits", "M81", "L", true), Light("M81_Ha_1.fits", "M81", "Ha", true),
                       Light("M82_OIII_1.fits", "M82", "OIII", true), Light("NGC1_L_1.fits", "NGC 1", "L", false)})
        fake.Screening.Rows.push_back(std::make_shared<FrameRow>(light));
    NightReportViewModel& vm = fake.Model;

    EXPECT_FALSE(vm.PlanFor(QStringLiteral("M81"))) << "no maker installed yet";
    TargetPlans::Install();
    const std::unique_ptr<QObject> plan = vm.PlanFor(QStringLiteral(" m81 "));
    ASSERT_TRUE(plan);
    EXPECT_EQ(Labels(plan.get()), (QStringList{QStringLiteral("Broadband (L)"), QStringLiteral("Narrowband (Ha)")}));
    // The other target's OIII frames are not this plan's.
    const std::unique_ptr<QObject> other = vm.PlanFor(QStringLiteral("M82"));
    ASSERT_TRUE(other);
    EXPECT_EQ(Labels(other.get()), QStringList{QStringLiteral("Narrowband (OIII)")});
    EXPECT_FALSE(vm.PlanFor(QStringLiteral("NGC 1"))) << "its frames carry no site";
    EXPECT_FALSE(vm.PlanFor(QStringLiteral("M33")));
    EXPECT_FALSE(vm.PlanFor(QStringLiteral("  ")));
    NightReportViewModel::UseTargetPlans(nullptr);
}

}  // namespace
}  // namespace halvora::app::report
