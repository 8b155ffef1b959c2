#pragma once
// The program's only FITS writer: one or more float planes as a primary image (BITPIX −32, 2880-byte
// blocks) with caller-supplied header cards, written as given. The file is written under
// "<name>.part" and moved over the target only when complete, so a failure never leaves a partial
// file at the path.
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

    // One 80-character card: the keyword padded to 8 characters (a longer one kept whole), "= ",
    // the value right-aligned in 20 characters (a longer one kept whole), and " / " + the comment
    // when there is one, cut or padded to 80. A value is written bare when it is empty, T, F or
    // reads as a number (white space, a sign, a decimal point and an exponent allowed), else quoted
    // with inner quotes doubled; a quoted text too long for the card is cut inside its quotes.
    // Characters outside ASCII become "?".
    static std::string Card(std::string_view keyword, std::string_view value, std::string_view comment = {});

    // Writes the whole file under "<path>.part", then moves it over `path`: SIMPLE, BITPIX, NAXIS,
    // NAXIS1, NAXIS2 (and NAXIS3 for more than one plane), then every caller card in its order, its
    // keyword upper-cased. Every plane must hold width × height values (ArgumentError otherwise,
    // before anything is written). NaN is stored as 0. I/O failures throw IoError and leave neither
    // a partial file at the path nor the ".part" file. Scratch files skip the flush to disk.
    static void WritePlanes(const std::filesystem::path& path, std::span<const std::vector<float>> planes, int32_t width,
                            int32_t height, std::span<const CardValue> cards = {},
                            core::Durability durability = core::Durability::Synced);
    // The same, given up once `cancel` is asked for before the file is in place: CancelledError,
    // nothing written, a file already at `path` left as it was.
    static void WritePlanes(const std::filesystem::path& path, std::span<const std::vector<float>> planes, int32_t width,
                            int32_t height, std::span<const CardValue> cards, std::stop_token cancel,
                            core::Durability durability = core::Durability::Synced);

    // The header bytes WritePlanes writes (a multiple of 2880).
    static std::string HeaderBytes(size_t planeCount, int32_t width, int32_t height, std::span<const CardValue> cards);
};

}  // namespace halvora::engine::stacking
