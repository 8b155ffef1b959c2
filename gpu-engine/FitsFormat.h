#pragma once
// Fast FITS reading for the GPU engine: the header blocks alone into a small metadata record, and
// byte ranges of the data block exactly as they lie on disk (big-endian, unconverted).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frames/HeaderMap.h"
#include "gpu-engine/BayerLayout.h"

namespace halvora::engine::gpu {

class FitsMetadata {
public:
    std::string Path;
    std::optional<BayerLayout> Layout;
    HeaderMap Header{HeaderMap::Keys::IgnoreCase};
    int64_t DataOffset = 0;
    double Exposure = 1.0;
    int32_t Bitpix = 16;
    int32_t Naxis = 2;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Naxis3 = 1;
    float Bscale = 1.0f;
    float Bzero = 0.0f;
    bool HasSaturate = false;
    double Saturate = 0;

    // Width × Height × max(Naxis3, 1) in 64 bits; −1 when a size is negative or the product
    // overflows, so callers can refuse such a header before sizing anything.
    int64_t TotalPixels() const;
    bool IsMosaic() const { return Layout.has_value() && Naxis3 == 1; }
};

namespace FitsFormat {

// Header blocks are read until END; a file cut inside them is refused. More than this many blocks
// without END is not a FITS header (and would otherwise read a whole unrelated file).
inline constexpr int64_t kMaxHeaderBlocks = 10000;

FitsMetadata ParseHeaderFast(const std::filesystem::path& path);
// The value of a card's value field: a quoted string's contents (trimmed) or the text before a
// comment slash (trimmed).
std::string ExtractValueString(std::string_view field);
// Reads `count` bytes at `offset` into `destination` (which must hold them).
void ReadRawPayloadBytes(const std::filesystem::path& path, int64_t offset, std::span<uint8_t> destination,
                         int64_t count);

}  // namespace FitsFormat

}  // namespace halvora::engine::gpu
