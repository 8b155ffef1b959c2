#pragma once
// Per-pixel multipliers that need a neighbourhood: the sky's multiscale highlight compression and
// local tone, the stars' reduction, and the star-core tint. Made for a render's region before its
// bands run; 1 means unchanged.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/edit/RenderPlan.h"

namespace halvora::engine::edit {

// A render's rectangle in the view's display coordinates, and the scale step (1 for binned
// renders, the sky's binning at full resolution) that keeps structure sizes alike.
// A stop ends the mask's making within a band of rows, with CancelledError.
struct MaskRegion {
    int32_t X0 = 0, Y0 = 0, Width = 0, Height = 0;
    int32_t Step = 1;
    std::stop_token Stop = {};
};

// The binned sky's size, for sampling the tone mask from any view.
struct BinnedSize {
    int32_t Width = 0, Height = 0;
};

namespace masks {

std::vector<float> StretchedLuminance(const LayerView& view, const Plan& plan, const MaskRegion& region);
// Five taps with holes of the given step, rows then columns, edges clamped.
std::vector<float> AtrousSmooth(const std::vector<float>& values, int32_t width, int32_t height, int32_t step,
                                const std::stop_token& stop = {});
// The same from source into target (made when it has another size; it may be the source itself);
// scratch is reused between calls.
void AtrousSmoothInto(const std::vector<float>& source, std::vector<float>& target, std::vector<float>& scratch,
                      int32_t width, int32_t height, int32_t step, const std::stop_token& stop = {});
// The same, writing back into values.
void AtrousSmoothInPlace(std::vector<float>& values, std::vector<float>& scratch, int32_t width, int32_t height,
                         int32_t step, const std::stop_token& stop = {});
// Minimum over the pixel and its four edge neighbours, or its 3 × 3 neighbourhood when square.
std::vector<float> MinFilter(const std::vector<float>& values, int32_t width, int32_t height, bool square,
                             const std::stop_token& stop = {});

// The binned sky's large-scale stretched luminance.
std::vector<float> ToneMask(const LayerView& binnedSky, const Plan& plan);

// A region's stretched luminance and its first à-trous scales: scale 1 smoothed from the
// luminance at the region's step, each next one from the one before at twice the step. The tone
// mask, the multiscale ratio and the local-tone ratio all start from these same arrays, so a
// render makes them once. The arrays go back to the scratch keeper with it.
struct LuminanceScales {
    std::vector<float> Y;
    std::vector<std::vector<float>> B;  // B[0] is scale 1
    int32_t Width = 0, Height = 0, Step = 1;

    LuminanceScales() = default;
    LuminanceScales(LuminanceScales&&) = default;
    LuminanceScales& operator=(LuminanceScales&&) = default;
    ~LuminanceScales();
};
// The luminance and count scales of the region.
LuminanceScales LuminanceScalesOf(const LayerView& view, const Plan& plan, const MaskRegion& region, int count);
// Adds the scales up to count.
void Deepen(LuminanceScales& scales, int count, const std::stop_token& stop = {});
// The tone mask from the binned sky's scales (step 1, the whole view): ToneMask's values.
std::vector<float> ToneMaskFrom(const LuminanceScales& binnedScales);

std::optional<std::vector<float>> ComputeMultiscaleRatio(const LayerView& view, const Plan& plan,
                                                         const MaskRegion& region);
std::optional<std::vector<float>> ComputeToneRatio(const LayerView& view, const Plan& plan, const MaskRegion& region,
                                                   BinnedSize binned);
// scales, when given, are the region's own (they are deepened as needed, and the last is used up).
std::optional<std::vector<float>> SkyRatio(const LayerView& view, const Plan& plan, const MaskRegion& region,
                                           BinnedSize binned, LuminanceScales* scales = nullptr);
// Also sets the plan's CoreTint (or clears it).
std::optional<std::vector<float>> StarsRatio(const LayerView& view, Plan& plan, const MaskRegion& region,
                                             int32_t skyBinning);
std::vector<float> CoreTintOf(const LayerView& view, const Plan& plan, const MaskRegion& region);

}  // namespace masks
}  // namespace halvora::engine::edit
