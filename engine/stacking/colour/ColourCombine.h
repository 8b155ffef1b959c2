#pragma once
// One colour picture from one stack per filter role (RGB, LRGB, HOO, SHO), all already on the
// anchor stack's pixels: sky subtracted and noise matched, mixed by the palette's weights,
// balanced on stars (catalogue or the stars' own colours) with the dark sky neutralised,
// luminance folded in for LRGB, and stretched into a 16-bit picture.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/Star.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/StretchedImage.h"

namespace halvora::engine::stacking {

enum class ColourPalette { Rgb = 0, Lrgb = 1, Hoo = 2, Sho = 3 };

struct ColourCombineResult {
    StretchedImage Image;
    std::string Note;                           // colour-balance note; empty for HOO and SHO
    std::array<std::vector<float>, 3> Linear;  // red, green, blue with the sky pedestal added back
    double BlackScale = 1;
    bool operator==(const ColourCombineResult&) const = default;
};

// The catalogue colour calibration the combination can lean on: plate-solving a picture, fetching
// the catalogue stars of a cone and fitting red and blue gains to them. It carries its own
// calibration options; passing none switches the catalogue path off.
class CatalogueColour {
public:
    // One measured star: position, red/green and blue/green flux ratios, green flux.
    struct StarSample {
        double X = 0, Y = 0, Rg = 0, Bg = 0, GreenFlux = 0;
    };
    struct Fit {
        bool Success = false;
        int32_t Matched = 0;
        double RedGain = 1;
        double BlueGain = 1;
    };
    virtual ~CatalogueColour() = default;
    // A solution of the green plane, or nothing when it cannot be solved.
    virtual std::optional<solve::PlateSolution> SolvePicture(std::span<const float> green, int32_t width,
                                                             int32_t height) = 0;
    // Fetches the catalogue stars of the cone (waiting for them) and fits the gains; nothing when
    // fewer than 8 catalogue stars came back.
    virtual std::optional<Fit> FitCone(const std::vector<StarSample>& stars, const solve::PlateSolution& solution,
                                       double raDeg, double decDeg, double radiusDeg, int32_t width,
                                       int32_t height) = 0;
};

class ColourCombine {
public:
    struct MixEntry {
        char Role;
        double Red, Green, Blue;
        bool operator==(const MixEntry&) const = default;
    };
    struct Sky {
        double Level = 0;
        double Sigma = 0;
        bool operator==(const Sky&) const = default;
    };
    using Planes = std::map<char, std::span<const float>>;

    static std::string_view Roles(ColourPalette palette);
    static std::string_view Name(ColourPalette palette);
    static std::string_view Describe(ColourPalette palette);
    static char AnchorRole(ColourPalette palette);
    static std::vector<MixEntry> Mixing(ColourPalette palette);
    // The palettes whose roles are all present, in the order LRGB, RGB, SHO, HOO.
    static std::vector<ColourPalette> Available(std::string_view rolesPresent);

    // Planes in stacked-file row order (bottom row first); 0 marks a pixel no frame covered.
    // catalogue may be null (star balance only); solution is the anchor's, or null.
    static ColourCombineResult Combine(ColourPalette palette, const Planes& planes, int32_t width, int32_t height,
                                       std::span<const Star> stars, const solve::PlateSolution* solution,
                                       CatalogueColour* catalogue);
    // Folds a luminance plane into three RGB planes; the input planes come back unchanged when the
    // luminance cannot be measured.
    static std::pair<std::array<std::vector<float>, 3>, std::string> ApplyLuminance(
        const std::vector<std::span<const float>>& rgb, std::span<const float> luminance, int32_t width,
        int32_t height);

    // The 16-bit colour picture of sky-subtracted planes (rows turned top-down).
    static StretchedImage Stretch(std::span<const float> red, std::span<const float> green,
                                  std::span<const float> blue, const std::vector<uint8_t>& mask, int32_t width,
                                  int32_t height, double pedestal, double blackScale);
    static PreviewImage ToPreview(const StretchedImage& image, int32_t largestWidth);

    // Measuring steps, exposed for tests.
    static Sky MeasureSky(std::span<const float> plane, int32_t width, int32_t height);
    static Sky ClipSortedSky(std::span<const float> sorted);
    static double MedianAbsoluteDeviation(std::span<const float> sorted, size_t lo, size_t hi, double x);
    static std::pair<double, double> NeutralizeDifferentialSkyTilt(std::vector<float>& red, std::vector<float>& green,
                                                                   std::vector<float>& blue,
                                                                   const std::vector<uint8_t>& mask, int32_t width,
                                                                   int32_t height);
    static double Spread(const std::vector<float>& red, const std::vector<float>& green,
                         const std::vector<float>& blue, const std::vector<uint8_t>& mask, int32_t width,
                         int32_t height);
    static std::vector<float> AtrousStep(const std::vector<float>& plane, int32_t width, int32_t height, int step);
    struct Balance {
        std::optional<std::array<double, 3>> Gains;
        std::string Note;
    };
    static Balance BalanceGains(const std::vector<float>& red, const std::vector<float>& green,
                                const std::vector<float>& blue, int32_t width, int32_t height,
                                std::span<const Star> stars, const std::optional<solve::PlateSolution>& solution,
                                CatalogueColour* catalogue);
};

}  // namespace halvora::engine::stacking
