#pragma once
// Histograms for the frame inspector: of a linear frame (sampled), before and after the display
// curve, and of a rendered 8-bit picture.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frames/Stretch.h"

namespace halvora::engine {

struct HistogramData;

struct HistogramSource {
    std::vector<float> Samples;  // sampled finite linear values, in scan order
    std::array<int32_t, 256> Counts{};
    double Low = 0;
    double High = 1;
    double Median = 0;
    double Maximum = 0;

    static HistogramSource From(std::span<const float> pixels, int32_t width, int32_t height);
    static HistogramData With(const HistogramSource& source, const Stretch::Curve* curve, double scaleMax);
};

struct HistogramData {
    std::vector<int32_t> LinearCounts;  // 256 values, empty for pictures
    std::array<int32_t, 256> Counts{};
    std::optional<std::array<std::array<int32_t, 256>, 3>> ChannelCounts;  // red, green, blue
    double Low = 0;
    double High = 0;
    double BlackMark = 0;
    double MidMark = 0;
    double WhiteMark = 0;
    double MedianMark = 0;
    double Median = 0;
    double Maximum = 0;
    bool IsPicture = false;

    static HistogramData OfPicture(std::span<const uint8_t> bgra, int32_t width, int32_t height, int32_t stride);
    static int32_t MedianLevel(std::span<const int32_t> counts);
};

}  // namespace halvora::engine
