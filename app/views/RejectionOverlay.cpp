/*
 * Tints a picture's pixels red where rejection counts or crop marks are set. Picture and Crop walk
 * the pixels in step with their maps and pick a strong red for significant cells and a darker one
 * for the rest; both hand the mixing to Blend. Threshold works out a cut from a whole map, and
 * Significant passes on to the build-up display.
 */
#include "views/RejectionOverlay.h"

#include "stacking/BuildUpDisplay.h"

#include <algorithm>
#include <cmath>

namespace halvora::app::views {

using engine::stacking::BuildUpRejection;

namespace {
constexpr int kStrongRed = 255, kStrongGreen = 56, kStrongBlue = 48;
constexpr int kPlainRed = 190, kPlainGreen = 28, kPlainBlue = 36;
}  // namespace

// The mean plus four times its square root plus 2: a mean of 4 gives 4 + 8 + 2 = 14. An empty map
// gives 2. The sum is a double, so many large counts cannot overflow it.
double RejectionOverlay::Threshold(const std::vector<int32_t>& map) {
    double sum = 0;
    for (int32_t count : map) sum += count;
    const double mean = map.empty() ? 0.0 : sum / double(map.size());
    return mean + 4 * std::sqrt(std::max(mean, 0.0)) + 2;
}

BuildUpRejection RejectionOverlay::Significant(const BuildUpRejection& rejection) {
    // The build-up display keeps the same cut over the run; one rule for both.
    return engine::stacking::BuildUpDisplay::Significant(rejection);
}

// Pixels are four bytes in blue, green, red order; the fourth is left alone. Fractions are cut
// off: 100 towards 255 at weight 0.5 is 177. An index past the buffer does nothing.
void RejectionOverlay::Blend(std::vector<uint8_t>& pixels, size_t index, int red, int green, int blue, double weight) {
    const size_t at = index * 4;
    if (at + 2 >= pixels.size()) return;
    auto towards = [weight](uint8_t old, int target) {
        return static_cast<uint8_t>(std::trunc(old + (target - old) * weight));
    };
    pixels[at] = towards(pixels[at], blue);
    pixels[at + 1] = towards(pixels[at + 1], green);
    pixels[at + 2] = towards(pixels[at + 2], red);
}

void RejectionOverlay::Picture(std::vector<uint8_t>& pixels, const std::vector<int32_t>& map,
                               const std::vector<int32_t>* significant, int bin) {
    // Counts are weighed against bin * bin: with bin 2, a significant count of 1 gives 0.6 + 0.4 /
    // 4 = 0.7.
    const double area = bin * bin < 2 ? 1.0 : double(bin) * bin;
    const size_t cells = std::min(map.size(), pixels.size() / 4);  // a short buffer ends the tint
    for (size_t i = 0; i < cells; ++i) {
        // Cells beyond a shorter significant map count as 0 and can still get the plain tint.
        const int32_t s = significant && i < significant->size() ? (*significant)[i] : 0;
        if (s > 0)
            Blend(pixels, i, kStrongRed, kStrongGreen, kStrongBlue, std::min(0.6 + 0.4 * s / area, 1.0));
        else if (map[i] > 0)
            Blend(pixels, i, kPlainRed, kPlainGreen, kPlainBlue, std::min(0.4 + 0.35 * map[i] / area, 0.75));
    }
}

void RejectionOverlay::Crop(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& cropMap,
                            const std::vector<uint8_t>* significant) {
    const size_t count = std::min(cropMap.size(), pixels.size() / 4);
    for (size_t i = 0; i < count; ++i) {
        // A significant pixel is tinted even where cropMap holds 0.
        if (significant && i < significant->size() && (*significant)[i])
            Blend(pixels, i, kStrongRed, kStrongGreen, kStrongBlue, 0.9);
        else if (cropMap[i])
            Blend(pixels, i, kPlainRed, kPlainGreen, kPlainBlue, 0.6);
    }
}

}  // namespace halvora::app::views
