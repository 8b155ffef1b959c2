#pragma once
// The display curve's statistics the slow, obvious way: the whole sample divided by its largest
// value and sorted, as the curve was first fitted. Tests compare the fast selections with it.
#include <algorithm>
#include <cmath>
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

}  // namespace orvella::test
