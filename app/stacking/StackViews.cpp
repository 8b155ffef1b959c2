/*
 * Supplies what the stack views show around a picture: a quick median, the keep folder and its
 * wording, metric hints, the recent stacks and the measurements. Measuring goes through two linked
 * caches: MeasureStack asks for a measurement, which is computed from the analysis AnalysisOf
 * supplies, and that one reads the file.
 */
#include "app/stacking/StackViews.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"

namespace halvora::app {

// An estimate from every 997th value, cheap on large planes: 10,000 values give 11 samples. As 997
// is prime, the samples wander across the columns unless the width is a multiple of it.
float MedianOf(const std::vector<float>& plane) {
    std::vector<float> sample;
    // NaN has to stay out, since it breaks the ordering nth_element relies on.
    for (size_t i = 0; i < plane.size(); i += 997)
        if (!std::isnan(plane[i])) sample.push_back(plane[i]);
    // Reached for an empty plane and when every sampled value is NaN.
    if (sample.empty()) return 0;
    std::nth_element(sample.begin(), sample.begin() + long(sample.size() / 2), sample.end());
    return sample[sample.size() / 2];
}

// Only the first frame decides the folder, even when the group spans several; without one the
// result is "./Stacks".
std::string KeptDirectory(const SessionGroup& session) {
    const std::filesystem::path folder = !session.Frames.empty() && session.Frames.front()
                                             ? std::filesystem::path(session.Frames.front()->Result().Path).parent_path()
                                             : std::filesystem::path(".");
    return (folder / "Stacks").string();
}

std::string StackKeepText(bool keep, const SessionGroup* session) {
    if (!keep) return "Off: kept temporarily (newest few, up to a month).";
    if (session && !session->Frames.empty()) return "Saved as FITS in " + KeptDirectory(*session) + ".";
    return "Saved as FITS in a Stacks folder next to the frames.";
}

// The name must match exactly, case and unit included; an unknown metric gets an empty hint.
std::string StatHint(const std::string& metric) {
    static const std::pair<const char*, const char*> kHints[] = {
        {"frames", "How many frames went into the stack."},
        {"star SNR",
         "How well the brightest stars stand out of the noise (median of the 200 brightest). Higher means deeper: "
         "longer exposure, or a darker, clearer sky. A color picture is measured per channel."},
        {"FWHM (px)", "Star size (full width at half maximum): lower is sharper."},
        {"FWHM (arcsec)", "Star size (full width at half maximum): lower is sharper."},
        {"noise (ADU)", "Noise of the sky background, in the file's units: lower is cleaner."},
        {"stars found", "Stars the detector finds on the stack: a deeper stack finds more faint ones."},
        {"eccentricity", "How oval the stars are: 0 is round, higher is more trailed."},
    };
    for (const auto& [name, tip] : kHints)
        if (metric == name) return tip;
    return {};
}

std::vector<RecentStack> RecentStacks(StackStore& store, int kept) {
    const int n = KeptRecentStacks(kept);
    std::vector<RecentStack> recent;
    for (StackEntry& entry : store.Recent(RecentEntriesToAsk(n))) {
        std::error_code ec;
        // Entries whose file is gone are dropped before the cut to `n`, so they take no place in
        // the list.
        if (!std::filesystem::exists(entry.Path, ec)) continue;
        // Parsed before the entry is moved from on the next line.
        StackEntryFacts facts = ParseStackEntry(entry);
        recent.push_back({std::move(entry), std::move(facts)});
    }
    // Colour stacks come first, then newer before older. As the cut follows the sort, an old
    // colour stack can push out a newer filter stack: with room for 3, two colour and four filter
    // stacks leave both colour ones and the newest filter one.
    std::stable_sort(recent.begin(), recent.end(), [](const RecentStack& a, const RecentStack& b) {
        if (a.Facts.IsColour != b.Facts.IsColour) return a.Facts.IsColour;
        return StackStore::ToUnixSeconds(a.Entry.Created) > StackStore::ToUnixSeconds(b.Entry.Created);
    });
    if (recent.size() > size_t(n)) recent.resize(size_t(n));
    return recent;
}

// Keyed by the file version alone, so one analysis serves every set the same file is measured for.
std::shared_ptr<const engine::FrameResult> AnalysisOf(StackMeasureCaches& caches, const StackEntry& entry) {
    return caches.Analyses.Get(FileVersion(entry), [&] {
        const engine::FitsImage image = engine::FitsReader::Read(entry.Path);
        return engine::FrameAnalyzer::Analyze(image, entry.Path, nullptr);
    });
}

engine::stacking::StackMeasurement MeasureStack(StackMeasureCaches& caches, const StackEntry& entry, int set) {
    const StackSet& row = StackSets::Of(set);
    // The set number is part of the key because the set's text goes into the measurement.
    return *caches.Measurements.Get(FileVersion(entry) + "\x1F" + std::to_string(row.Number), [&] {
        return engine::stacking::StackMeasure::Measure(*AnalysisOf(caches, entry), row.InTexts, entry.Frames);
    });
}

}  // namespace halvora::app
