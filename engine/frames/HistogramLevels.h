#pragma once
// The distinct values of a histogram's samples with how often each occurs. A 16-bit frame has at
// most 65,536 of them among a million or two samples, so the histogram after a stretch maps each
// value once instead of every sample: a display slider redraws its histogram in about a
// millisecond, with the very same counts.
#include <cstdint>
#include <vector>

#include "frames/Histogram.h"
#include "frames/Stretch.h"

namespace halvora::engine {

struct HistogramLevels {
    std::vector<float> Values;    // ascending
    std::vector<int32_t> Counts;  // samples of each value

    // Empty unless every sample is a whole number from 0 to 65535 (one linear pass, no sort).
    static HistogramLevels Of(const HistogramSource& source);
    // HistogramSource::With(source, &curve, scaleMax), counted per value; levels empty: the same
    // call over every sample.
    static HistogramData With(const HistogramSource& source, const HistogramLevels& levels,
                              const Stretch::Curve& curve, double scaleMax);
};

}  // namespace halvora::engine
