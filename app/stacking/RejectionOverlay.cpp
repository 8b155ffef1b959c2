#include "app/stacking/RejectionOverlay.h"

#include "engine/stacking/BuildUpDisplay.h"

#include <algorithm>
#include <cmath>

namespace halvora::app::views {

using engine::stacking::BuildUpRejection;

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

// The tint is the build-up display's own, so the stack's view model draws the same red.
void RejectionOverlay::Blend(std::vector<uint8_t>& pixels, size_t index, int red, int green, int blue, double weight) {
    engine::stacking::BuildUpDisplay::Blend(pixels, index, red, green, blue, weight);
}

void RejectionOverlay::Picture(std::vector<uint8_t>& pixels, const std::vector<int32_t>& map,
                               const std::vector<int32_t>* significant, int bin) {
    engine::stacking::BuildUpDisplay::TintPicture(pixels, map, significant, bin);
}

void RejectionOverlay::Crop(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& cropMap,
                            const std::vector<uint8_t>* significant) {
    engine::stacking::BuildUpDisplay::TintCrop(pixels, cropMap, significant);
}

}  // namespace halvora::app::views
