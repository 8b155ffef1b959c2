#pragma once
// Frame rows for the summary's tests: a frame described by its name, target, filter, exposure,
// size and verdict, as a measured result and as a judged row.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure/FrameResult.h"
#include "screening/FrameRow.h"
#include "viewmodels/StorageSummary.h"

namespace halvora::app::summary_rows {

using engine::FramePtr;
using engine::FrameResult;

struct Spec {
    std::string Name;
    std::string Target;
    std::optional<std::string> Filter = std::nullopt;
    std::optional<std::string> Exp = std::nullopt;  // seconds, as in the header
    int64_t Bytes = 0;
    std::string Verdict = "good";
    bool Unusable = false;
    bool Manual = false;
};

inline FramePtr ResultOf(const Spec& s) {
    auto r = std::make_shared<FrameResult>();
    // Folders that name no target, so a frame without OBJECT keeps none.
    r->Path = "/Images/Lights/" + s.Name;
    r->Measured = true;
    r->NStars = 100;
    if (!s.Target.empty()) r->Object = s.Target;
    r->Filter = s.Filter;
    r->ExpTime = s.Exp;
    r->FileSize = s.Bytes;
    r->Unusable = s.Unusable;
    r->Verdict = s.Verdict;
    return r;
}

inline std::shared_ptr<FrameRow> RowOf(const Spec& s) {
    auto row = std::make_shared<FrameRow>(ResultOf(s));
    FrameRow::Judged judged = row->Verdicts();
    judged.Verdict = s.Verdict;
    judged.Manual = s.Manual;
    row->SetVerdicts(judged);
    return row;
}

inline RowList Rows(const std::vector<Spec>& specs) {
    RowList rows;
    for (const Spec& s : specs) rows.push_back(RowOf(s));
    return rows;
}

inline std::vector<std::string> Names(const RowList& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->Name().toStdString());
    return out;
}

constexpr int64_t MB = int64_t(1) << 20;

}  // namespace halvora::app::summary_rows
