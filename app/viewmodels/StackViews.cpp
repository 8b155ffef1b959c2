/*
 * Supplies the hint texts for stack statistics and the list of recent stacks. The list is read
 * from the store, cleared of entries whose file is gone, sorted and only then cut to length.
 */
#include "viewmodels/StackViews.h"

#include <algorithm>
#include <filesystem>

namespace halvora::app {

// The metric must match a label exactly, case and unit included; an unknown one gets an empty
// hint.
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
        if (!std::filesystem::exists(entry.Path, ec)) continue;
        // Parsed before the entry is moved from on the next line.
        StackEntryFacts facts = ParseStackEntry(entry);
        recent.push_back({std::move(entry), std::move(facts)});
    }
    // Colour stacks come first, then newer before older; equal times keep the store's order.
    std::stable_sort(recent.begin(), recent.end(), [](const RecentStack& a, const RecentStack& b) {
        if (a.Facts.IsColour != b.Facts.IsColour) return a.Facts.IsColour;
        return StackStore::ToUnixSeconds(a.Entry.Created) > StackStore::ToUnixSeconds(b.Entry.Created);
    });
    // Cutting after the sort lets an older colour stack displace a newer mono one.
    if (recent.size() > size_t(n)) recent.resize(size_t(n));
    return recent;
}

}  // namespace halvora::app
