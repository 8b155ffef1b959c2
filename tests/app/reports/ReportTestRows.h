#pragma once
// Synthetic frame rows for the report tests and benchmarks.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reports/SessionReport.h"

namespace reports_test {

using halvora::app::report::ReportRow;
using halvora::app::report::RowPtr;
using halvora::engine::FrameResult;
using halvora::engine::IssueClass;

struct RowSpec {
    std::string Name = "M31_0001.fits";
    std::optional<std::string> DateObs = "2024-03-14T21:00:00";
    std::optional<std::string> ExpTime = "300";
    std::optional<std::string> Filter = "L";
    std::string Verdict = "good";
    IssueClass RejectedFor = IssueClass::None;
    bool Manual = false;
    std::optional<double> FwhmPx;      // measured star size
    std::optional<double> PixelScale;  // arcsec per pixel
    std::optional<std::string> PierSide;
    std::optional<std::string> Error;
    std::vector<std::pair<std::string, std::string>> Header;
    std::vector<std::string> Reasons;
    std::vector<std::string> Warnings;
};

inline RowPtr MakeRow(const RowSpec& spec) {
    auto result = std::make_shared<FrameResult>();
    // Folders that name no target: a row that is made into a frame row keeps no target either.
    result->Path = "/Images/Lights/" + spec.Name;
    result->DateObs = spec.DateObs;
    result->ExpTime = spec.ExpTime;
    result->Filter = spec.Filter;
    result->Verdict = spec.Verdict;
    result->RejectedFor = spec.RejectedFor;
    result->PierSide = spec.PierSide;
    result->Error = spec.Error;
    result->Reasons = spec.Reasons;
    result->Warnings = spec.Warnings;
    if (spec.FwhmPx) {
        result->Measured = true;
        result->MedianFwhm = *spec.FwhmPx;
    }
    result->PixelScale = spec.PixelScale;
    for (const auto& [key, value] : spec.Header) result->Header.Set(key, value);
    return ReportRow::Of(result, spec.Manual);
}

// "2024-03-14T21:MM:SS" for frame i of a night, 6 minutes apart from 21:00.
inline std::string TimeOf(int i, const std::string& day = "2024-03-14") {
    const int minutes = 21 * 60 + i * 6;
    char text[32];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:00", day.c_str(), (minutes / 60) % 24, minutes % 60);
    return text;
}

}  // namespace reports_test
