#pragma once
// A finished, display-stretched picture ready for the picture writers: 16-bit samples, one (grey)
// or three (red, green, blue) channels, rows from the top of the picture down. Sample (x, y, c)
// lies at (y · Width + x) · Channels + c; a display level l in 0..1 is stored as l · 65535 rounded
// half to even.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Error.h"
#include "core/Limits.h"

namespace halvora::engine::stacking {

struct StretchedImage {
    std::vector<uint16_t> Samples;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Channels = 1;

    StretchedImage() = default;
    StretchedImage(std::vector<uint16_t> samples, int32_t width, int32_t height, int32_t channels)
        : Samples(std::move(samples)), Width(width), Height(height), Channels(channels) {
        const auto n = core::CheckedProduct({width, height, channels}, core::kMaxArrayElements);
        if ((channels != 1 && channels != 3) || !n || size_t(*n) != Samples.size())
            throw ArgumentError("A stretched picture needs width × height × channels samples of 1 or 3 channels.");
    }
    bool operator==(const StretchedImage&) const = default;

    // A display level as a sample: clamped to 0..1, ties to even (0.5 → 32768).
    static uint16_t Word(double level) {
        if (!(level > 0)) return 0;
        if (level > 1) return 65535;
        return uint16_t(std::nearbyint(level * 65535.0));
    }
};

}  // namespace halvora::engine::stacking
