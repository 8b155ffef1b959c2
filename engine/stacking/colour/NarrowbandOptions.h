#pragma once
// The settings of the narrowband blend and of the narrowband channel smoothing. Value records:
// equality over every field (two NaNs are equal), a matching hash, and a printed form that the
// workflow's freshness stamps take in.
#include <cstddef>
#include <string>

namespace halvora::engine::stacking {

enum class ColourPalette;

// Defaults are the values the built-in blend step starts from.
struct HaBlendOptions {
    double RedAmount = 0.85;        // emission added to red, per unit of emission
    double LuminanceAmount = 0.2;   // brightening by the emission; ≤ 0 switches it off
    double Threshold = 1.8;         // detection threshold in noise units; ≤ 1e-4 is threshold-free
    double ContinuumScale = 1;      // multiplier of the continuum subtraction, used in [0.2, 2.5]
    double BalmerBlue = 0.08;       // share of the red addition going to blue, used in [0, 0.5]
    double Smoothing = 0.45;        // how far faint emission takes its smoothed form, in [0, 1]
    double OiiiAmount = 0.65;       // OIII added to green (0.85 of it) and blue, in [0, 1.5]

    bool operator==(const HaBlendOptions& other) const;
    size_t Hash() const;
    // "HaBlendOptions { RedAmount = 0.85, … }" in the current culture.
    std::string ToString() const;
};

// Defaults are the values the built-in tuning step starts from.
struct NarrowbandCombineOptions {
    double SmoothOiii = 0;  // smoothing strengths, used in [0, 1]
    double SmoothHa = 0;
    double SmoothSii = 0;
    double GainOiii = 1;  // contrast gains about the sky, used in [0, 12]
    double GainHa = 1;
    double GainSii = 1;
    double ChromaSmooth = 0.5;  // colour-noise reduction, used in [0, 1]

    bool operator==(const NarrowbandCombineOptions& other) const;
    size_t Hash() const;
    std::string ToString() const;
    // The one line the tuning step shows; SII appears only for the SHO palette.
    std::string Describe(ColourPalette palette) const;
};

}  // namespace halvora::engine::stacking
