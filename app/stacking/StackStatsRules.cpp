/*
 * Prepares the comparison of a session's stacks: bar groups with formatted values, and the note
 * that puts the comparison in words. Whether a group appears, and in which unit, is decided over
 * all stacks at once, so the bars of a group always measure the same thing.
 */
#include "app/stacking/StackStatsRules.h"

#include <algorithm>

#include "core/NumberFormat.h"

namespace halvora::app {

using engine::core::NumberFormat;
using engine::stacking::StackMeasurement;

std::vector<StackBarGroupData> StackBarGroupsOf(const std::vector<std::pair<int, StackMeasurement>>& stacks) {
    std::vector<StackBarGroupData> groups;
    if (stacks.size() < 2) return groups;
    // Appends one group with a bar for each stack, in the order given, so a set keeps its place
    // from group to group.
    const auto group = [&](std::string name, bool lowerIsBetter, auto value, const char* format) {
        StackBarGroupData g{std::move(name), lowerIsBetter, {}};
        for (const auto& [set, m] : stacks) {
            const double v = value(m);
            g.Bars.push_back({set, v, NumberFormat::Format(v, format)});
        }
        groups.push_back(std::move(g));
    };
    const auto all = [&](auto has) {
        return std::all_of(stacks.begin(), stacks.end(), [&](const auto& s) { return has(s.second); });
    };
    group("Stars found", false, [](const StackMeasurement& m) { return double(m.Stars); }, "N0");
    // One stack without a positive arcsecond value moves the whole group to pixels: mixed units
    // would make the bar lengths meaningless.
    if (all([](const StackMeasurement& m) { return m.FwhmArcsec && *m.FwhmArcsec > 0; }))
        group("Star FWHM (arcsec)", true, [](const StackMeasurement& m) { return *m.FwhmArcsec; }, "0.00");
    else
        group("Star FWHM (px)", true, [](const StackMeasurement& m) { return m.Fwhm; }, "0.00");
    // There is no substitute measure here, so a single missing or zero value drops the group.
    if (all([](const StackMeasurement& m) { return m.Eccentricity && *m.Eccentricity > 0; }))
        group("Star eccentricity", true, [](const StackMeasurement& m) { return *m.Eccentricity; }, "0.000");
    group("Background noise", true, [](const StackMeasurement& m) { return m.Noise; }, "0.0");
    group("Star SNR", false, [](const StackMeasurement& m) { return m.StarSnr; }, "0.0");
    return groups;
}

std::string StackStatsNote(const std::string& alignNote, const std::optional<StackMeasurement>& reference,
                           const StackMeasurement& shown, int set, bool viewerMode) {
    std::string note = alignNote.empty() ? std::string() : alignNote + "\n";
    // The order of the cases matters: a reference always gives a verdict, even in viewer mode,
    // which otherwise adds nothing after the alignment note. Only without either does the set
    // decide, with 0 being the good frames.
    if (reference) note += engine::stacking::StackMeasure::Verdict(*reference, shown);
    else if (viewerMode) {
    } else if (set != 0) note += "No stack of the good frames to compare with: stack them too.";
    else note += "The good stack is the reference the others are compared with.";
    return note;
}

}  // namespace halvora::app
