#pragma once
// What goes into and comes out of a stacking run: the options, the progress reports, the outcome
// of every frame and the stack itself, plus the close-up point the user moves during a run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames/BayerLayout.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/StarRegistration.h"

namespace halvora::engine::stacking {

// The point the build-up close-ups follow, in stack pixels (Y counted from the top of the shown
// picture). Written by the user interface while a run reads it; a negative value means the centre.
class BuildUpFocus {
public:
    BuildUpFocus() = default;
    BuildUpFocus(int32_t x, int32_t y) : x_(x), y_(y) {}
    int32_t X() const { return x_.load(std::memory_order_acquire); }
    int32_t Y() const { return y_.load(std::memory_order_acquire); }
    void SetX(int32_t x) { x_.store(x, std::memory_order_release); }
    void SetY(int32_t y) { y_.store(y, std::memory_order_release); }

private:
    std::atomic<int32_t> x_{-1};
    std::atomic<int32_t> y_{-1};
};

struct StackOptions {
    double KappaLow = 2.5;
    double KappaHigh = 2.2;
    bool RejectOutliers = true;      // the rejection pass also needs at least 4 used frames
    double ApertureRadius = 8.0;     // halved for colour frames binned into super-pixels
    bool WeightByQuality = true;
    bool Normalize = true;
    double MinScale = 0.95;
    double MaxScale = 1.05;
    int32_t MinInliers = 12;
    double MaxDimming = 5.0;
    int32_t ReferenceIndex = 0;      // clamped into the frame list
    bool AutoReference = false;      // only the accelerator path reads it
    int32_t PreviewSize = 2400;      // target width of the build-up preview
    bool UseGpu = true;
    bool FullResolution = false;     // bilinear debayering instead of 2×2 super-pixels
    // A master set per frame, indexed like the frame list; a missing entry means the run's set.
    std::optional<std::vector<std::shared_ptr<const CalibrationMasters>>> FrameMasters;
    std::shared_ptr<BuildUpFocus> Focus;
    std::optional<double> LightExposure;
    // Where the run keeps its scratch files (the raw-frame cache, the accelerator's row slabs);
    // empty means the temporary folder in force (core::TemporaryRoot).
    std::filesystem::path ScratchFolder;
    // The most bytes of resampled frames the processor run's first pass keeps there for the
    // rejection pass (the others are prepared again); none: what the page cache can hold without
    // the writes waiting for the disk.
    std::optional<int64_t> KeptFramesBudget;
};

struct StackProgress {
    std::string Phase;
    int32_t Done = 0;
    int32_t Total = 0;
    int32_t Skipped = 0;
    bool operator==(const StackProgress&) const = default;
    std::string Describe() const;
};

namespace StackPhases {
inline constexpr const char* Aligning = "Calibrating and aligning";
inline constexpr const char* Rejecting = "Rejecting outliers";
}  // namespace StackPhases

struct StackFrameInfo {
    std::string Path;
    bool Used = false;
    std::optional<std::string> Reason;
    std::optional<RegistrationResult> Registration;
    double Sky = 0;
    double Noise = 0;
    double Weight = 1;
    double Scale = 1;
    int64_t RejectedPixels = 0;
    std::vector<double> PlaneSky;
    bool operator==(const StackFrameInfo&) const = default;
    std::string Describe() const;
    // A copy with another rejected-sample count (the GPU run's integration comes last).
    StackFrameInfo WithRejectedPixels(int64_t rejected) const {
        StackFrameInfo copy = *this;
        copy.RejectedPixels = rejected;
        return copy;
    }
};

struct CoveredBox {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const CoveredBox&) const = default;
};

class StackResult {
public:
    std::vector<float> Data;                  // luminance: the plane itself for mono
    std::vector<std::vector<float>> Planes;   // 1 or 3 planes, NaN where no frame covered
    std::optional<BayerLayout> Layout;
    std::vector<double> ChannelGains{1.0};
    std::vector<double> PlaneSky{0.0};
    int32_t Width = 0;
    int32_t Height = 0;
    // Frames per pixel in the first pass as reported: saturates at 255.
    std::vector<uint8_t> Coverage;
    // The same counts without saturation, so coverage tests stay exact for stacks of more than
    // 255 frames. Empty when only the byte form is known.
    std::vector<uint32_t> CoverageCounts;
    std::vector<StackFrameInfo> Frames;
    double ReferenceNoise = 0;
    double ReferenceSky = 0;
    std::vector<std::string> Notes;
    std::map<std::string, double> Timings;
    bool FullResolution = false;

    int32_t UsedFrames() const;
    // The box in which at least ceil(UsedFrames × fraction) frames cover nearly every sampled
    // pixel of each row and column.
    CoveredBox WellCoveredRegion(double fraction) const;
};

}  // namespace halvora::engine::stacking
