#pragma once
// The editor's own noise reduction: luminance and two colour differences, each split into four
// à-trous detail layers (scales 1, 2, 4, 8) and a residual; every detail layer is soft-thresholded
// at a multiple of its own noise. Luminance is touched only at the two finest scales; colour at
// all four, twice as hard in the dark background as on bright structure. Stateless; input kept.
#include <array>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <utility>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "engine/edit/ToolOptions.h"

namespace halvora::engine::edit {

class WaveletDenoise {
public:
    using Progress = std::function<void(double)>;
    // Luminance fine, luminance coarse, colour fine, colour coarse.
    using Amounts = std::array<double, 4>;

    // New planes, as many as given. CancelledError within a band of rows of a stop.
    static LayerPlanes Apply(const LayerPlanes& planes, int32_t width, int32_t height, const DenoiseOptions& options,
                             const Progress& progress = {}, std::stop_token stop = {});
    // The four amounts the options give (the noise settings shared with the outside tool).
    static Amounts AmountsOf(const DenoiseOptions& options);
    // One plane through four layers with these per-layer amounts (clamped to 0…1). Where a mask is
    // given, a pixel's threshold is scaled by 1 + mask.
    static Plane Denoise(const Plane& plane, int32_t width, int32_t height, const Amounts& layerAmounts,
                         const Plane* mask, std::stop_token stop = {});
    // B3-spline smoothing with holes of the given step, edges repeated.
    static Plane AtrousSmooth(const Plane& plane, int32_t width, int32_t height, int32_t step,
                              const std::stop_token& stop = {});
    // 1.4826 × median |plane − smoothed| over about 200,000 samples; 0 when none is finite.
    static double LayerNoise(const Plane& plane, const Plane& smoothed);
    // Sky level and noise over about 200,000 samples, skipping pixels marked empty (an empty mask
    // skips none); (0, 0) with fewer than 16 values.
    static std::pair<double, double> SkyOf(const Plane& plane, const std::vector<uint8_t>& empty);
    // sign(d)·(|d| − t) beyond t, else 0.
    static double SoftThreshold(double d, double t);
};

}  // namespace halvora::engine::edit
