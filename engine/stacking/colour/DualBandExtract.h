#pragma once
// Splits a one-shot colour stack taken through a dual-band filter into its line plane (Ha or SII,
// from the red pixels) and its OIII plane (green and blue, weighted by their noise), and joins the
// OIII planes of an Ha + OIII and an SII + OIII stack of the same target.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halvora::engine::stacking {

struct DualBandPlanes {
    std::vector<float> Line;
    std::vector<float> Oiii;
    double LineSigma = 0;
    double OiiiSigma = 0;
    std::string Note;
    bool operator==(const DualBandPlanes&) const = default;
};

class DualBandExtract {
public:
    // planes: red, green, blue of width × height each; lineName ("Ha" or "SII") is used in the note.
    static DualBandPlanes Split(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                                const std::string& lineName);
    // The joined plane sits on the first plane's sky. With an unmeasurable noise the first plane is
    // handed back as it is.
    static std::pair<std::vector<float>, double> CombineOiiiPlanes(std::vector<float> first,
                                                                   std::span<const float> second, int32_t width,
                                                                   int32_t height);
    // The factor that brings the second plane's signal onto the first's, from pixels well above
    // the sky in both; 1 with fewer than 200 such pixels.
    static double BlueToGreen(std::span<const float> first, std::span<const float> second, int64_t pixels,
                              double firstSky, double firstNoise, double secondSky, double secondNoise);
};

}  // namespace halvora::engine::stacking
