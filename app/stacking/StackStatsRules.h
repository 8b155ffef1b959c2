#pragma once
// The statistics of a session's stacks without Qt: the bar groups that line the stacks up measure
// by measure, and the note under the statistics table.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/stacking/StackMeasure.h"

namespace halvora::app {

// One bar: its stack's frame set (the set gives label and colour), the value and its text.
struct StackBarData {
    int Set = 0;
    double Value = 0;
    std::string Text;
    bool operator==(const StackBarData&) const = default;
};

struct StackBarGroupData {
    std::string Name;
    bool LowerIsBetter = false;
    std::vector<StackBarData> Bars;
    bool operator==(const StackBarGroupData&) const = default;
};

// The groups for the measured stacks of a session, given in set order: none for fewer than two.
// Arcseconds only when every stack has them, eccentricity only when every stack has one.
std::vector<StackBarGroupData> StackBarGroupsOf(
    const std::vector<std::pair<int, engine::stacking::StackMeasurement>>& stacks);

// The note under the table: the alignment note (a line of its own when not empty), then the
// verdict against the good-frames stack, or what to do without one.
std::string StackStatsNote(const std::string& alignNote,
                           const std::optional<engine::stacking::StackMeasurement>& reference,
                           const engine::stacking::StackMeasurement& shown, int set, bool viewerMode);

}  // namespace halvora::app
