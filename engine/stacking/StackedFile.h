#pragma once
// The header cards of a stacked FITS file and writing the stack with them: what was stacked (frame
// count, session details, instrument cards of a kept frame header), the colour gains, the total
// exposure and the well-covered region, plus any WCS cards of a plate solution.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "frames/HeaderMap.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/StackOptions.h"

namespace halvora::engine::stacking {

struct StackedFileDetails {
    std::string Object;
    std::string Filter;
    std::string Instrument;
    std::string DateObs;
    // The header of one stacked frame, for the instrument cards; absent when none is kept.
    std::optional<HeaderMap> FrameHeader;
    // Total exposure in seconds of the frames the stack used.
    double TotalExposure = 0;
    // The WCS cards of the stack's plate solution, already made for the stack's binning.
    std::vector<FitsWriter::CardValue> WcsCards;
};

class StackedFile {
public:
    // Cards in their fixed order; a repeated keyword keeps its first place and takes the new value.
    static std::vector<FitsWriter::CardValue> Cards(const StackResult& stack, const StackedFileDetails& details);
    // 2 for a colour stack debayered into super-pixels, else 1.
    static int32_t BinFactor(const StackResult& stack);
    // Writes the stack's planes with Cards (the writer replaces the file only when complete, and
    // not at all once `cancel` is asked for).
    static void Write(const std::filesystem::path& path, const StackResult& stack, const StackedFileDetails& details,
                      std::stop_token cancel = {});
};

}  // namespace halvora::engine::stacking
