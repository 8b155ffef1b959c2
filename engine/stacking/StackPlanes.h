#pragma once
// The planes of a stack or picture file made ready for the picture editor: raw colour-filter
// mosaics demosaiced at full size, blank and non-finite samples set to their plane's sky, and the
// three colour planes of a stack brought onto the green plane's sky with the stack's own channel
// gains. Also finds the stars picture that goes with a starless one ("<name>_stars" beside it).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frames/FitsImage.h"
#include "frames/HeaderMap.h"

namespace halvora::engine::stacking {

// One (grey) or three (red, green, blue) planes of Width × Height samples, rows as read.
struct StackPlanes {
    std::vector<std::vector<float>> Planes;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const StackPlanes&) const = default;
};

// A picture with the stars picture found beside it (none when there is no usable one).
struct PictureWithStars {
    StackPlanes Picture;
    std::optional<StackPlanes> Stars;
    std::string StarsLabel;  // the stars file's name with extension, or ""
};

class StackPlaneReader {
public:
    // Reads the whole file (reader failures pass through) and balances it (see Balance). An
    // ordinary picture (PNG, JPEG, ...) is finished: its red, green and blue planes come as they are.
    static StackPlanes BalancedStackPlanes(const std::filesystem::path& path);
    // The image's planes: three colour planes; a raw mosaic with a known pattern, demosaiced at full
    // size; else its single plane. Blank samples (0, NaN, infinite) take their plane's sky unless
    // `zeroIsBlank` is off, when only NaN and infinite ones do; three planes are shifted onto the
    // green sky with the HVGAINR/G/B gains. The image's arrays are moved out.
    static StackPlanes Balance(FitsImage image, bool zeroIsBlank = true);
    // Median (the sample at count / 2 of the sorted list) of the finite, non-zero samples, taking
    // every k-th sample (k = n / 200000 when that is 2 or more); 0 when there is none.
    static double SkyOf(std::span<const float> plane);
    // A channel gain from the header: a parsable, finite value above 0, else 1.
    static double Gain(const HeaderMap& header, std::string_view keyword);
    // The stars companion's path: "<stem>_starless.ext" → "<stem>_stars.ext" (any letter case of the
    // ending), "<stem>_stars.ext" → none, anything else → "<stem>_stars.ext".
    static std::optional<std::filesystem::path> CompanionOf(const std::filesystem::path& path);
    // The balanced picture and, when its companion exists, reads and matches it in size and plane
    // count, the companion's planes as they are. A companion that cannot be read is left out.
    static PictureWithStars ReadFileWithCompanionStars(const std::filesystem::path& path);
};

}  // namespace halvora::engine::stacking
