#pragma once
// Star photometry for colour balance: aperture fluxes above the local sky, and the red and blue
// gains that make stars grey on average. Also the automatic curve of a stack and its rendering into
// BGRA bytes.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "frames/FitsImage.h"
#include "frames/Stretch.h"
#include "frames/StarMark.h"

namespace halvora::engine {

class ColourRender {
public:
    // Flux inside radius r above the sky of an annulus around (x, y), the sky taken at the annulus'
    // 25th percentile (faint neighbours stay out of it); NaN when it cannot be measured.
    static double ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                               double radius);
    // One gain per plane; (red, 1, blue) for three planes, all 1 otherwise or with fewer than 12
    // usable stars: the 250 brightest unsaturated stars, each in an aperture of 2.2 × its size (within
    // [smallestRadius, 22]) above its annulus' clipped median, their green/red and green/blue ratios
    // as 20 %-trimmed means.
    static std::vector<double> MeasureGains(const std::vector<std::span<const float>>& planes, int32_t width,
                                            int32_t height, std::span<const StarMark> stars, double smallestRadius);
    // For tests that check which planes and stars a stack's colour balance came from: while set,
    // every MeasureGains call hands it its arguments and result. Unset (empty) in the application.
    struct GainsMeasured {
        std::vector<std::span<const float>> Planes;
        int32_t Width = 0, Height = 0;
        std::span<const StarMark> Stars;
        double SmallestRadius = 0;
        std::vector<std::array<double, 2>> Measured;  // positions of the stars whose ratios were taken
        std::vector<double> Gains;
    };
    using GainsProbe = std::function<void(const GainsMeasured&)>;
    static void SetGainsProbe(GainsProbe probe);

    // The stretch presets of stack previews and the build-up view, by index: "Normal", "Strong",
    // "Extreme".
    struct Preset {
        std::string_view Name;
        double TargetBackground;
        double ShadowClip;  // noise sigmas from the median
    };
    static const std::array<Preset, 3>& Presets();

    // The automatic midtones curve of a stack, fitted on every step-th pixel of the planes with the
    // gains applied around the sky (one sky and one gain per plane).
    static Stretch::Curve Curve(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                                int32_t step, std::span<const double> gains, std::span<const double> skies,
                                int presetIndex);
    // BGRA bytes of the planes through the curve, rows in the planes' order; width × height × 4.
    static std::vector<uint8_t> ToBgra(const std::vector<std::span<const float>>& planes, int32_t width,
                                       int32_t height, const Stretch::Curve& curve, std::span<const double> gains,
                                       std::span<const double> skies);
    // The same into out (at least width × height × 4 bytes, every one of them written).
    static void ToBgra(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                       const Stretch::Curve& curve, std::span<const double> gains, std::span<const double> skies,
                       std::span<uint8_t> out);
};

}  // namespace halvora::engine
