#pragma once
// A click on empty sky: the patch's robust red, green and blue medians become equal in a new
// layer (red and blue shifted onto green), and the patch is checked against the fitted sky so
// the stretch baseline is only carried over when the click really was on background.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/edit/EditLayer.h"

namespace halvora::engine::edit {

struct BackgroundPickResult {
    LayerPtr Layer;  // compared by identity
    int32_t PatchSize = 0;
    double Red = 0;
    double Green = 0;
    double Blue = 0;
    double ShiftRed = 0;
    double ShiftBlue = 0;
    bool LooksLikeSky = false;

    bool operator==(const BackgroundPickResult&) const = default;
    std::string ToString() const;
};

class BackgroundPick {
public:
    // (x, y) in display pixels, y from the top. None for a grey layer or a patch with 24 or fewer
    // usable pixels. An unknown sky fit (non-finite level or noise, noise ≤ 0) accepts any patch.
    static std::optional<BackgroundPickResult> Neutralize(const EditLayer& layer, int32_t x, int32_t y,
                                                          int32_t previewWidth, double skyLevel, double skyNoise);
    // The chosen plane minus shift; pixels black in all three planes stay 0.
    static SharedPlane Shifted(const LayerPlanes& planes, int32_t channel, double shift);
    // Sorts in place; the element at count / 2 (the upper middle for an even count). Empty gives NaN.
    static double Median(std::vector<float>& values);
    // Median and 1.4826 × the median absolute deviation.
    static std::pair<double, double> MedianAndSigma(std::vector<float>& values);
};

}  // namespace halvora::engine::edit
