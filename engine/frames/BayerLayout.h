#pragma once
// Where red and blue sit in the 2×2 colour-filter cell of a raw colour mosaic, read from the
// header and checked against the data (some files store their rows the other way up).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frames/HeaderMap.h"

namespace halvora::engine {

struct BayerLayout {
    int32_t RedRow = 0;
    int32_t RedCol = 0;
    int32_t BlueRow = 1;
    int32_t BlueCol = 1;
    bool operator==(const BayerLayout&) const = default;
    std::string Describe() const;

    // From BAYERPAT, else COLORTYP, with ROWORDER and the X/Y Bayer offsets applied.
    static std::optional<BayerLayout> From(const HeaderMap& header);

    // How the green positions of the central mosaic compare with the declared layout: flip the
    // rows when the declared greens differ clearly while the other diagonal agrees. The
    // percentages are the relative differences on the declared and on the other diagonal.
    struct RowCheck {
        bool FlipRows = false;
        double DeclaredPercent = 0;
        double OtherPercent = 0;
    };
    static RowCheck CheckRows(const BayerLayout& layout, std::span<const float> mosaic, int32_t width, int32_t height);

    struct Checked;
    // The same layout with an empty note, or the rows flipped with one sentence saying why.
    static Checked Validate(const BayerLayout& layout, std::span<const float> mosaic, int32_t width, int32_t height);
};

struct BayerLayout::Checked {
    BayerLayout Layout;
    std::string Note;
};

}  // namespace halvora::engine
