#pragma once
// The part a filter plays in a colour picture, read from its free-text name (the FITS FILTER value
// typed into the capture program): a channel role letter, and whether the filter is a dual-band
// one that passes Ha + OIII or SII + OIII.
#include <optional>
#include <string_view>

namespace halvora::engine::stacking {

class FilterRole {
public:
    // Role letters: L luminance (and clear), R, G, B, H (H-alpha), O (OIII), S (SII).
    static std::optional<char> Of(std::string_view name);
    // With the colour-camera flag set, a dual-band filter has no single role: both lines land in
    // the one colour stack.
    static std::optional<char> Of(std::string_view name, bool colourCamera);
    // 0 not dual-band, 1 Ha + OIII, 2 SII + OIII (the Hβ + OIII names count as 2).
    static int DualBandOf(std::string_view name, bool colourCamera);

    // Exposed for tests and the stack-files combiner's file-name pieces.
    static bool IsWavelength(std::string_view word);
    static int CoreDualBandOf(std::string_view name);
};

}  // namespace halvora::engine::stacking
