#pragma once
// Lanczos-3 resampling of float planes through a SimilarityTransform. Weights come from a table of
// 1025 phases, so no trigonometry runs per pixel. A pixel whose 6 × 6 support leaves the source or
// touches a NaN comes out NaN: NaN marks "no data" throughout the stacking code.
#include <cstdint>
#include <span>

#include "engine/stacking/SimilarityTransform.h"

namespace halvora::engine::stacking {

class Resampler {
public:
    static constexpr int kPhases = 1024;
    static constexpr int kTaps = 6;

    // L(i / 1024 − 3) for i = 0 … 6144.
    static std::span<const float> KernelTable();
    // 1025 phases × 6 taps; each phase sums to 1 (normalised in double, stored as float).
    static std::span<const float> WeightTable();
    static std::span<const float> WeightsOf(int phase) { return WeightTable().subspan(size_t(phase) * kTaps, kTaps); }
    static double Lanczos3(double x);

    // Output-to-source map for a source plane whose samples sit at offset (dx, dy).
    static SimilarityTransform SourceOf(const SimilarityTransform& transform, double dx, double dy);

    // Output pixels (x0 + i, y), i < count, written to output[outputIndex + i]. A margin of
    // +infinity switches the undershoot guard off.
    static void Row(std::span<const float> source, int32_t width, int32_t height, const SimilarityTransform& sourceMap,
                    int32_t y, int32_t x0, int32_t count, std::span<float> output, float margin, int64_t outputIndex);

    // Rows firstRow … firstRow + rows − 1 into output, row r at r · rowLength, in parallel.
    static void ResampleRows(std::span<const float> source, int32_t width, int32_t height,
                             const SimilarityTransform& sourceMap, std::span<float> output, int32_t firstRow,
                             int32_t firstColumn, int32_t rowLength, int32_t rows, float margin);
};

}  // namespace halvora::engine::stacking
