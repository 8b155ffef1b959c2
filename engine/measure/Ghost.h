#pragma once
// Defects that every star of a frame shares (a faint copy, a streak, smeared or lopsided light,
// light in the wings), measured on a median stack of many star cut-outs so that what all stars
// share stands out of the noise and what one star's neighbour contributes is voted away.
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/Star.h"

namespace halvora::engine {

// A faint copy of the stars at a whole-pixel offset in the r = 45 stack.
struct GhostResult {
    bool Found = false;
    double Strength = 0;  // fraction of the star's peak, 4 decimals
    int Dx = 0;
    int Dy = 0;
    bool operator==(const GhostResult&) const = default;
};

struct SmearResult {
    bool Measured = false;
    double Ellipticity = 0;  // 3 decimals
    double Angle = 0;        // degrees in [0, 180), 1 decimal
    double Noise = 0;        // 4 decimals
    bool operator==(const SmearResult&) const = default;
};

struct TailResult {
    bool Measured = false;
    double Shift = 0;  // in FWHM units, 3 decimals
    double Dx = 0;     // mean offset of the light from the peak, not rounded
    double Dy = 0;
    bool operator==(const TailResult&) const = default;
};

struct WingShareResult {
    bool Measured = false;
    double Share = 0;  // 0..1, 4 decimals
    bool operator==(const WingShareResult&) const = default;
};

struct SignatureNoiseResult {
    bool Measured = false;
    double Noise = 0;  // 4 decimals
    bool operator==(const SignatureNoiseResult&) const = default;
};

struct StreakResult {
    bool Measured = false;
    double Excess = 0;  // 5 decimals
    double Z = 0;       // 1 decimal
    double Dx = 0;      // direction cosine, 2 decimals
    double Dy = 0;      // direction sine, 2 decimals
    int Length = 0;     // px
    bool operator==(const StreakResult&) const = default;
};

// All operations are pure; a star stack is (2r+1)² values, row-major from dy = −r, with the
// star's centre pixel above its background scaled to 1. Functions named for the r = 45 stack
// return "not found / not measured" for a stack of any other size.
class Ghost {
public:
    static constexpr int SmallRadius = 45;
    static constexpr int WideRadius = 128;

    // Median stack of cut-outs around the `take` brightest usable stars after skipping `skip`;
    // nullopt when fewer than 15 cut-outs can be made.
    static std::optional<std::vector<float>> Stack(const FitsImage& image, std::span<const Star> stars,
                                                   int radius, int take, int skip);

    static GhostResult Measure(std::span<const float> stack45, double fwhm);
    static bool Confirmed(const FitsImage& image, std::span<const Star> stars, std::span<const float> stack45,
                          const GhostResult& ghost);
    static SmearResult Smear(std::span<const float> stack45, double fwhm);
    static TailResult Tail(std::span<const float> stack45, double fwhm);
    static WingShareResult WingShare(std::span<const float> stack45, double fwhm);
    // Twelve harmonic coefficients (two rings × three harmonics × cos/sin), or nullopt.
    static std::optional<std::vector<double>> Signature(std::span<const float> stack45, double fwhm);
    static SignatureNoiseResult SignatureNoise(std::span<const float> stack45, double fwhm);
    static StreakResult Streak(std::span<const float> stack, int radius, double fwhm);

    // Building blocks, public for testing.
    // Median per whole (half-to-even rounded) radius 0..r of a stack of radius r.
    static std::vector<double> Radial(std::span<const float> stack, int radius = SmallRadius);
    static double LeftoverAt(std::span<const float> stack45, int dx, int dy, std::span<const double> radial);
    static double SmoothedNoise(std::span<const float> stack45);
    static double StackNoise(std::span<const float> stack45, double fwhm);
    // Sub-pixel peak (px, py) of the central 7 × 7 block.
    static std::pair<double, double> Peak(std::span<const float> stack45);
};

}  // namespace halvora::engine
