#pragma once
// One decoded frame or picture, the common currency of every reader and every consumer.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frames/HeaderMap.h"

namespace halvora::engine {

struct FitsImage {
    // Analysis plane, Width × Height values, rows as the file stores them (FITS: bottom row first).
    // Mono: physical values; three planes: luminance; Bayer: the mosaic binned 2×2.
    // Empty after a header-only read.
    std::vector<float> Pixels;
    HeaderMap Header;
    // Unbinned colour-filter mosaic of a Bayer frame, RawWidth columns wide.
    std::optional<std::vector<float>> RawMosaic;
    // Red, green, blue planes of Width × Height each, for three-plane files and colour pictures.
    std::optional<std::array<std::vector<float>, 3>> Planes;
    // Hands the pooled array (Pixels for a mono frame, RawMosaic for a Bayer frame) back to
    // FrameBuffers. It receives the image so it stays correct when the image is moved.
    std::function<void(FitsImage&)> ReleaseAction;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t RawWidth = 0;

    // Runs ReleaseAction once; afterwards the released array is empty. A second call does nothing.
    void Release();

    // Value of the first keyword present with at least one character; nullopt when none is.
    std::optional<std::string> Get(std::initializer_list<std::string_view> keywords) const;
    // The text Get finds, parsed as an invariant real number; nullopt when absent or unparsable
    // (later keywords are not tried then).
    std::optional<double> GetDouble(std::initializer_list<std::string_view> keywords) const;
};

// One FITS header card. Value cards: Value without quotes, Comment after the slash.
// Commentary cards: Value "" and Comment the card text.
struct HeaderCard {
    std::string Keyword;
    std::string Value;
    std::string Comment;
    bool operator==(const HeaderCard&) const = default;
    std::string Describe() const;
};

// An 8-bit BGRA picture for the screen, alpha 255, rows top to bottom.
struct PreviewImage {
    std::vector<uint8_t> Bgra;
    int32_t Width = 0;
    int32_t Height = 0;
};

}  // namespace halvora::engine
