#pragma once
// Narrowband line emission into colour pictures, and the tuning of narrowband palettes.
// The blend puts Ha into red (with a Balmer share into blue and green) and OIII into green and
// blue, after subtracting the continuum the line filter also passes; the smoothing reduces colour
// noise, smooths faint areas per channel and stretches channels about their sky. Each is split in
// a Prepare (everything independent of the settings) and a cheap Apply, so live reviews can re-run
// Apply on reduced copies. Also the robust sky estimators (sky level and sky noise from the darker
// cells of an 8 × 8 grid) that dual-band extraction and mosaics share.
// Planes are width × height floats in row order; a sample of 0 or NaN means "no data".
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "measure/Star.h"
#include "engine/stacking/colour/NarrowbandOptions.h"

namespace halvora::engine::stacking {

class NarrowbandBlend {
public:
    using PlaneRef = std::shared_ptr<const std::vector<float>>;

    // One line filter prepared for blending: its excess over the sky on the colour picture's
    // noise scale, three cascaded smoothings of it, and the same of its broadband continuum.
    struct Line {
        PlaneRef Excess, Fine, Medium, Coarse;
        PlaneRef ContinuumFine, ContinuumMedium, ContinuumCoarse;
        double Noise = 0;
        double NoiseFine = 0;
        double NoiseMedium = 0;
        double ContinuumFactor = 0;
        double ContinuumWeight = 0;  // set by Plan::Apply
        double Background = 0;       // the rest set by MeasureBackground
        double BackgroundNoiseFine = 0;
        double BackgroundNoiseMedium = 0;

        void MeasureBackground(int32_t width, int32_t height);
        // Emission at sample i: a = threshold, b = smoothing, c and d the scale mixes.
        double Emission(size_t i, double a, double b, double c, double d) const;
    };

    struct Plan {
        std::optional<Line> Oiii;
        std::array<std::span<const float>, 3> Rgb;  // the caller's planes, not copied
        PlaneRef HaExcess, HaFine, HaMedium, HaCoarse;
        PlaneRef RedFine, RedMedium, RedCoarse;
        PlaneRef GreenMedium, BlueMedium;
        std::array<double, 3> Skies{};
        std::string Note;
        double NoiseFloor = 0;
        double HaNoise = 0;
        double HaNoiseFine = 0;
        double HaNoiseMedium = 0;
        double HaContinuumFactor = 0;
        int32_t Width = 0;
        int32_t Height = 0;

        // New red, green and blue planes, all on the middle of the three sky levels. Rewrites the
        // OIII line's weight and background: one caller at a time.
        std::array<std::vector<float>, 3> Apply(const HaBlendOptions& options);
    };

    struct NarrowbandSmoothPlan {
        std::array<std::span<const float>, 3> Planes;  // the caller's planes, not copied
        std::array<std::vector<float>, 3> FinePlanes, MediumPlanes, CoarsePlanes;
        std::array<double, 3> Skies{};
        std::array<double, 3> Spreads{};
        ColourPalette Palette{};
        int32_t Width = 0;
        int32_t Height = 0;

        // Three new planes, also where nothing changes. Read-only on the plan.
        std::array<std::vector<float>, 3> Apply(const NarrowbandCombineOptions& options) const;
        // The colour-noise step alone; none when the amount is at most 1e-4 (then the plan's own
        // Planes are the result, uncopied). Every pixel keeps its grey level.
        std::optional<std::array<std::vector<float>, 3>> ChromaSmoothed(double amount) const;
        // sky + gain × (v − sky), at least 0.001, for every finite non-zero sample; nothing when
        // the gain is within 1e-4 of 1.
        static void ApplyGain(std::span<float> plane, int32_t rows, int32_t width, double sky, double gain);
    };

    // The rgb list must hold three planes (ArgumentError naming "rgb" otherwise) and every plane
    // width × height samples. reduction ≥ 1 is how far the planes were shrunk from full size. The
    // ratios are star-measured continuum ratios, NaN when unknown.
    static Plan Prepare(std::span<const std::span<const float>> rgb, std::span<const float> ha, int32_t width,
                        int32_t height, double reduction, std::optional<std::span<const float>> oiii, double haRatio,
                        double oiiiRatio);
    // Three planes of width × height samples, else ArgumentError.
    static NarrowbandSmoothPlan PrepareNarrowbandSmooth(std::span<const std::span<const float>> planes,
                                                        ColourPalette palette, int32_t width, int32_t height,
                                                        double reduction);

    // Sky level; 0 when no cell holds enough data. The plane needs width × height values.
    static double SkyOf(std::span<const float> plane, int32_t width, int32_t height);
    // Sky noise as a standard deviation (1.4826 × MAD of the darker cells); 0 when unmeasurable.
    static double Spread(std::span<const float> plane, int32_t width, int32_t height);
    // Median of |value − centre|: the element at index count / 2 of the sorted deviations.
    static double MedianDeviation(std::span<const float> values, double centre);
    // Box mean of side 2 × radius + 1, edges repeated; the cost does not depend on the radius.
    static std::vector<float> SmoothBox(std::span<const float> plane, int32_t width, int32_t height, int32_t radius);
    // Line over broadband brightness where the broadband is well above its sky, in [0.01, 5]; NaN
    // with too few such positions or an unmeasurable noise.
    static double EstimateContinuumRatio(std::span<const float> broad, std::span<const float> line, int32_t width,
                                         int32_t height, double broadSky, double lineSky);
    // Median line over broadband aperture flux of up to 300 unsaturated stars; NaN with fewer
    // than 12 measured.
    static double ContinuumRatio(std::span<const float> broad, std::span<const float> line, int32_t width,
                                 int32_t height, std::span<const Star> stars, double defaultRadius);
    // (background, noise, fine noise, medium noise) of the residual line emission.
    static std::array<double, 4> MeasureEmissionBackground(std::span<const float> excess, std::span<const float> fine,
                                                           std::span<const float> medium,
                                                           std::span<const float> continuumFine,
                                                           std::span<const float> continuumMedium, int32_t width,
                                                           int32_t height, double continuumWeight, double noise,
                                                           double fineNoise, double mediumNoise);
};

}  // namespace halvora::engine::stacking
