#pragma once
// Small helpers shared by the session rule files: user-culture numbers, rounding of stored
// ratios, medians and percentiles of collected values.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/NumberFormat.h"
#include "core/Rounding.h"
#include "measure/FrameResult.h"
#include "measure/Grid.h"
#include "measure/Stats.h"

namespace halvora::engine::rules {

// A number in the user's current culture with a custom or standard pattern.
inline std::string Num(double value, std::string_view pattern) { return core::NumberFormat::Format(value, pattern); }

// Stored ratios: half to even at `decimals` places.
inline double Round(double value, int decimals) { return core::RoundHalfEven(value, decimals); }

inline double Median(std::span<const double> values) { return Stats::Median(values); }
inline double Percentile(std::span<const double> values, double p) { return GridOps::Percentile(values, p); }

// Median of the slopes (y[j] − y[i]) / (x[j] − x[i]) over all pairs i < j whose |x[j] − x[i]| is
// above `gap` (at least `gap` when inclusive); nullopt when no pair qualifies. Same value as
// collecting every slope, without storing them all for a large session.
std::optional<double> PairSlopeMedian(std::span<const double> x, std::span<const double> y, double gap,
                                      bool inclusive);

inline bool Above(const std::optional<double>& v, double limit) { return v && *v > limit; }

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// "s" unless exactly one.
inline std::string Plural(long long n) { return n == 1 ? "" : "s"; }

// Groups frames by a text key (compared exactly) in first-appearance order, each group in input
// order.
template <typename KeyOf>
std::vector<std::vector<std::shared_ptr<FrameResult>>> GroupBy(std::span<const std::shared_ptr<FrameResult>> frames,
                                                               const KeyOf& keyOf) {
    std::vector<std::vector<std::shared_ptr<FrameResult>>> groups;
    std::map<std::string, size_t> index;
    for (const auto& f : frames) {
        auto [it, added] = index.try_emplace(keyOf(*f), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(f);
    }
    return groups;
}

inline std::string PierSideOf(const FrameResult& f) { return f.PierSide.value_or(""); }

// The lists the transparency measure compares: a session's frames with stars, split by pier side,
// each list of at least minFrames frames. The judging run's warm-up and the transparency rule
// build them with this one function, so the memo finds the warm-up's results again.
std::vector<std::vector<std::shared_ptr<FrameResult>>> TransparencyLists(
    std::span<const std::shared_ptr<FrameResult>> session, int32_t minFrames);

}  // namespace halvora::engine::rules
