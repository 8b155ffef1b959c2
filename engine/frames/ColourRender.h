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
    // How the sky of the annulus around a star is read. LowQuantile: its 25th percentile, which keeps
    // faint neighbours out but reads a noisier plane lower, so red and blue (one pixel of the cell
    // each) come out too bright against green (two). ClippedMedian: the median of the samples within
    // 3 × 1.4826 MAD of the median, found twice: no bias from the noise, neighbours still clipped.
    // The stacking runs report their colour balance with ClippedMedian.
    enum class Sky { LowQuantile, ClippedMedian };
    // Flux inside radius r above the sky of an annulus around (x, y); NaN when it cannot be measured.
    static double ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                               double radius, Sky sky = Sky::LowQuantile);
    // One gain per plane; (red, 1, blue) for three planes, all 1 otherwise or with too few stars.
    // One aperture for all stars, sized from the stars' flux and peak in the planes and centred on
    // the planes' peak next to each star (one measure per peak); only stars measured 20 times above
    // their noise (at least the 24 best) count, their green/red and green/blue ratios as a
    // 20 %-trimmed mean.
    static std::vector<double> MeasureGains(const std::vector<std::span<const float>>& planes, int32_t width,
                                            int32_t height, std::span<const StarMark> stars, double smallestRadius,
                                            Sky sky = Sky::LowQuantile);
    // For tests whose truth is the true colours of the very stars measured: while set, every
    // MeasureGains call hands it the aperture centres (pixels of the planes) of the stars whose
    // ratios entered its trimmed means. Unset (empty) in the application.
    using MeasuredStarsProbe = std::function<void(std::span<const std::array<double, 2>> centres)>;
    static void SetMeasuredStarsProbe(MeasuredStarsProbe probe);
    // The ClippedMedian level of the values (sorts them); NaN for none.
    static double ClippedMedian(std::vector<float>& values);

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
