#pragma once
// The display curve's statistics the slow, obvious way: the whole sample divided by its largest
// value and sorted, as the curve was first fitted. Tests compare the fast selections with it.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "frames/Stretch.h"

namespace orvella::test {

inline halvora::engine::Stretch::Statistics StatisticsBySorting(std::vector<double> sample, double dataMax) {
    using halvora::engine::Stretch;
    Stretch::Statistics stats;
    stats.DataMax = dataMax;
    if (stats.DataMax <= 0) return stats;
    for (double& v : sample) v /= stats.DataMax;
    std::sort(sample.begin(), sample.end());
    stats.Median = Stretch::Percentile(sample, 0.5);
    std::vector<double> deviations;
    for (double v : sample) deviations.push_back(std::fabs(v - stats.Median));
    std::sort(deviations.begin(), deviations.end());
    stats.Noise = 1.4826 * Stretch::Percentile(deviations, 0.5);
    stats.Low = Stretch::FirstPositivePercentile(sample, 0.003);
    stats.P5 = Stretch::FirstPositivePercentile(sample, 0.05);
    stats.P20 = Stretch::FirstPositivePercentile(sample, 0.2);
    return stats;
}

// The colour preview's sky level and noise: the median of the darkest 40 % of the positive finite
// values (at least 32 of them) and 1.4826 times the median distance from it; none below 64 values.
inline std::pair<double, double> SkyLevelAndNoiseBySorting(const std::vector<float>& sample) {
    using halvora::engine::Stretch;
    std::vector<float> kept;
    for (float v : sample)
        if (std::isfinite(v) && v > 0) kept.push_back(v);
    double level = Stretch::NoValue, noise = Stretch::NoValue;
    if (kept.size() >= 64) {
        std::sort(kept.begin(), kept.end());
        const size_t dark = std::max<size_t>(32, size_t(std::floor(0.4 * double(kept.size()))));
        level = kept[dark / 2];
        std::vector<float> dev(dark);
        for (size_t i = 0; i < dark; ++i) dev[i] = float(std::fabs(double(kept[i]) - level));
        std::sort(dev.begin(), dev.end());
        noise = 1.4826 * double(dev[dark / 2]);
    }
    return {level, noise};
}

}  // namespace orvella::test
