#pragma once
// Whether a stack of more frames beats the stack of the good ones, and where two stacks differ:
// measured values of a stack, their rows against a reference, a plain-text comparison with a
// one-sentence verdict, and a false-colour difference picture.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/FrameResult.h"

namespace halvora::engine::stacking {

struct StackMeasurement {
    std::string Label;
    int32_t Frames = 0;
    int32_t Stars = 0;
    double Fwhm = 0;
    std::optional<double> FwhmArcsec;
    std::optional<double> Eccentricity;
    double Noise = 0;
    double StarSnr = 0;
    double Sky = 0;
    bool operator==(const StackMeasurement&) const = default;
};

struct StackMetric {
    std::string Name;
    std::string Value;
    std::optional<std::string> Change;
    std::optional<bool> Better;
    bool operator==(const StackMetric&) const = default;
};

class StackMeasure {
public:
    static StackMeasurement Measure(const FrameResult& result, const std::string& label, int32_t frames);
    static std::vector<StackMetric> Metrics(const StackMeasurement& stack, const std::optional<StackMeasurement>& reference);
    static std::string Compare(const StackMeasurement& first, const StackMeasurement& second);
    static std::string Verdict(const StackMeasurement& reference, const StackMeasurement& stack);
};

struct StackDiffResult {
    PreviewImage Preview;
    double Gain = 1;
    double Sigma = 0;
    bool operator==(const StackDiffResult& other) const {
        return Preview.Bgra == other.Preview.Bgra && Preview.Width == other.Preview.Width &&
               Preview.Height == other.Preview.Height && Gain == other.Gain && Sigma == other.Sigma;
    }
};

class StackDiff {
public:
    // Nothing for different plane counts, a binned size under 8 pixels, or no difference at all.
    // Every plane must hold width × height values (ArgumentError otherwise): the caller aligns them.
    static std::optional<StackDiffResult> Difference(const std::vector<std::span<const float>>& first,
                                                     const std::vector<std::span<const float>>& second, int32_t width,
                                                     int32_t height, int32_t largestSide);
};

}  // namespace halvora::engine::stacking
