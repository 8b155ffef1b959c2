#pragma once
// Re-stacks one region of a finished stack frame by frame, for a build-up close-up moved after the
// run: the same reading, calibration and resampling as the run, with the measurements it kept per
// frame, but a plain weighted mean (no clamping, rejection or sky-gradient removal).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "frames/BayerLayout.h"
#include "engine/stacking/BuildUpSnapshots.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/SimilarityTransform.h"

namespace halvora::engine::stacking {

struct RegionFrame {
    std::filesystem::path Path;
    SimilarityTransform Transform;  // frame → reference
    std::vector<double> Sky;        // the frame's own sky per plane
    double Scale = 1;
    double Weight = 1;
    double Noise = 0;
    bool operator==(const RegionFrame&) const = default;
};

class BuildUpRegion {
public:
    // One crop per frame (half floats of a quarter of the value, planes in turn, rows top-down),
    // each showing the region after that frame was added. (x, y) is the region's top-left corner
    // with y counted from the top; stackHeight is the stack's height in rows.
    static std::vector<std::vector<Half>> Crops(std::span<const RegionFrame> frames,
                                                const CalibrationMasters* masters, std::optional<BayerLayout> layout,
                                                int32_t x, int32_t y, int32_t cropWidth, int32_t cropHeight,
                                                int32_t stackHeight, std::span<const double> referenceSkies,
                                                const std::function<void(int32_t)>& progress, std::stop_token cancel,
                                                bool fullResolution);
};

}  // namespace halvora::engine::stacking
