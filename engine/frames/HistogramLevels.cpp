/*
 * Collapses whole-number samples into value and count pairs, then rebuilds the stretched histogram
 * from those pairs, falling back to the samples when there are none.
 */
#include "frames/HistogramLevels.h"

namespace halvora::engine {

HistogramLevels HistogramLevels::Of(const HistogramSource& source) {
    constexpr size_t kValues = 65536;
    std::vector<int32_t> counts(kValues, 0);
    for (float v : source.Samples) {
        // Written as a negation so that NaN fails too; the range must hold before the cast and
        // before the value can index the table. One sample such as 12.5 gives up the whole
        // reduction.
        if (!(v >= 0.0f && v <= 65535.0f)) return {};
        const auto whole = static_cast<uint32_t>(v);
        if (static_cast<float>(whole) != v) return {};
        ++counts[whole];
    }
    HistogramLevels levels;
    for (size_t i = 0; i < kValues; ++i) {
        if (counts[i] == 0) continue;
        levels.Values.push_back(static_cast<float>(i));
        levels.Counts.push_back(counts[i]);
    }
    return levels;
}

HistogramData HistogramLevels::With(const HistogramSource& source, const HistogramLevels& levels,
                                    const Stretch::Curve& curve, double scaleMax) {
    if (levels.Values.empty()) return HistogramSource::With(source, &curve, scaleMax);
    // The marks and linear counts from the source without its samples, then the counts per value.
    HistogramSource bare;
    // The levels must come from this same source, as its marks and linear counts are combined with
    // their counts.
    bare.Counts = source.Counts;
    bare.Low = source.Low;
    bare.High = source.High;
    bare.Median = source.Median;
    bare.Maximum = source.Maximum;
    // Without samples, Counts comes back all zero, ready for the loop to add to: samples 5, 7, 5
    // add 2 at the bin of 5 and 1 at the bin of 7.
    HistogramData d = HistogramSource::With(bare, &curve, scaleMax);
    for (size_t i = 0; i < levels.Values.size(); ++i) d.Counts[Stretch::Map(curve, levels.Values[i])] += levels.Counts[i];
    return d;
}

}  // namespace halvora::engine
