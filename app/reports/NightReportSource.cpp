/*
 * Copies what the reports need out of a live table row, stamps the share card's density and
 * recognises line filters by name.
 */
#include "NightReportSource.h"

#include <cmath>

#include "core/Text.h"
#include "screening/FrameRow.h"

namespace halvora::app::report {

RowPtr NightReportSource::RowOf(const FrameRow& row) {
    auto view = std::make_shared<ReportRow>();
    view->Result = row.Shared();
    view->Name = row.Name().toStdString();
    view->IsManual = row.IsManual();
    view->Verdict = row.Verdicts().Verdict;
    view->Reasons = row.Verdicts().Reasons;
    view->Warnings = row.Verdicts().Warnings;
    return view;
}

QImage NightReportSource::AtCardDensity(QImage card) {
    constexpr double kDotsPerMetre = 192 / 0.0254;
    // QImage stores density as whole dots per metre: 192 / 0.0254 is about 7559.06, so 7559 is
    // set.
    card.setDotsPerMeterX(int(std::lround(kDotsPerMetre)));
    card.setDotsPerMeterY(int(std::lround(kDotsPerMetre)));
    return card;
}

bool NightReportSource::IsNarrowband(const ReportRow& row) {
    const std::string filter = engine::core::ToLowerInvariant(row.Result->Filter.value_or(""));
    // The words must stay lower case, because the name was lowered first: "Ha 7nm" matches through
    // "ha". A missing filter became "", which matches none.
    for (const char* word : {"ha", "h-alpha", "halpha", "oiii", "o3", "sii", "s2", "l-extreme", "l-ultimate", "l-enhance",
                             "duo", "tri", "quad", "nbz", "narrow"})
        if (filter.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace halvora::app::report
