#pragma once
// The program's only FITS writer: one or more float planes as a primary image (BITPIX −32, 2880-byte
// blocks) with caller-supplied header cards. The file is written under "<name>.part" and moved over
// the target only when complete, and no caller card can make the file invalid: such a card is
// dropped and the reason returned.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/AtomicFile.h"

namespace halvora::engine::stacking {

// The program's own keywords in stacked files.
namespace StackKeywords {
inline constexpr std::string_view GainRed = "HVGAINR";
inline constexpr std::string_view GainGreen = "HVGAING";
inline constexpr std::string_view GainBlue = "HVGAINB";
inline constexpr std::string_view CoveredX0 = "HVCOVX0";
inline constexpr std::string_view CoveredY0 = "HVCOVY0";
inline constexpr std::string_view CoveredX1 = "HVCOVX1";
inline constexpr std::string_view CoveredY1 = "HVCOVY1";
inline constexpr std::string_view Scale = "HVSCALE";
}  // namespace StackKeywords

class FitsWriter {
public:
    using CardValue = std::pair<std::string, std::string>;  // keyword, value text

    static constexpr size_t kBlock = 2880;
    static constexpr size_t kBufferBytes = 1048576;

    // One 80-character card. Numbers (in FITS number syntax and finite) and the logical values T
    // and F are written bare and right-aligned to column 30; anything else is quoted with inner
    // quotes doubled, and a text too long for the card is cut inside its quotes. Characters outside
    // printable ASCII become "?". Throws ArgumentError for a keyword that is not 1 to 8 of A–Z,
    // 0–9, "-" and "_" (after upper-casing).
    static std::string Card(std::string_view keyword, std::string_view value, std::string_view comment = {});

    // Why a caller card cannot be written, or "" when it can (the keyword upper-cased first).
    static std::string RefusalOf(std::string_view keyword);

    // Writes the whole file under "<path>.part", then moves it over `path`. Every plane must hold
    // width × height values (ArgumentError otherwise, before anything is written). NaN is stored
    // as 0. Returns one sentence per caller card that was dropped. I/O failures throw IoError and
    // leave neither a partial file at the path nor the ".part" file. Scratch files skip the flush to disk.
    static std::vector<std::string> WritePlanes(const std::filesystem::path& path,
                                                std::span<const std::vector<float>> planes, int32_t width,
                                                int32_t height, std::span<const CardValue> cards = {},
                                                core::Durability durability = core::Durability::Synced);
    // The same, given up once `cancel` is asked for before the file is in place: CancelledError,
    // nothing written, a file already at `path` left as it was.
    static std::vector<std::string> WritePlanes(const std::filesystem::path& path,
                                                std::span<const std::vector<float>> planes, int32_t width,
                                                int32_t height, std::span<const CardValue> cards, std::stop_token cancel,
                                                core::Durability durability = core::Durability::Synced);

    // The header bytes WritePlanes writes (a multiple of 2880), with the dropped cards' reasons.
    static std::string HeaderBytes(size_t planeCount, int32_t width, int32_t height,
                                   std::span<const CardValue> cards, std::vector<std::string>* dropped = nullptr);
};

}  // namespace halvora::engine::stacking
