#pragma once
// The GPU engine's option record and its own copies of the stack records (progress, per-frame
// outcome, result). The processor side converts to and from these at the hand-off.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu-engine/BayerLayout.h"
#include "gpu-engine/GpuRegistration.h"

namespace halvora::engine::gpu {

class GpuCalibrationMasters;

enum class GpuDebayerMode : int32_t { SuperPixel = 0, Bilinear = 1, MalvarHeCutler = 2 };
enum class GpuInterpolation : int32_t { Lanczos3 = 0, Bicubic = 1 };

// A debayer mode number as the stage kernels read it: 0 super-pixel, 1 bilinear, anything else
// Malvar-He-Cutler.
GpuDebayerMode DebayerModeOf(int32_t value);
// 0 Lanczos-3, anything else bicubic.
GpuInterpolation InterpolationOf(int32_t value);

class GpuStackOptions {
public:
    using ReferenceReady = std::function<void(const std::vector<std::vector<float>>& planes, int32_t width,
                                              int32_t height, const std::vector<double>& channelGains,
                                              const std::vector<double>& planeSkies)>;
    using FrameWarped = std::function<void(int32_t framesAdded, int32_t totalFrames, const std::string& path,
                                           const std::vector<std::vector<float>>& planes,
                                           const SimilarityTransform& transform, double weight, double scale,
                                           double referenceNoise, double exposure)>;

    double KappaLow = 2.5;
    double KappaHigh = 2.0;
    int32_t WinsorizedIterations = 3;
    bool RejectOutliers = true;
    int32_t RejectionMode = 0;  // 0 winsorized, 1 leave-one-out, other: none
    bool Normalize = true;
    bool WeightByQuality = true;
    double ApertureRadius = 8.0;
    double MinScale = 0.95;
    double MaxScale = 1.05;
    int32_t MinInliers = 12;
    double MaxDimming = 5.0;
    int32_t ReferenceIndex = 0;
    bool AutoReference = false;
    int32_t DebayerMode = 0;
    int32_t Interpolation = 0;
    float StarFwhm = 3.5f;
    float DetectionSigma = 5.0f;
    float CosmeticSigma = 6.0f;
    int32_t SlabRows = 0;
    int32_t PreviewSize = 2400;
    std::optional<double> LightExposure;
    // Folder of the row-slab files when they spill to disk; empty: the temporary folder in force.
    std::filesystem::path ScratchFolder;
    // One master set per frame, indexed like the frame list; absent entries use the run's masters.
    std::optional<std::vector<std::shared_ptr<GpuCalibrationMasters>>> FrameMasters;
    ReferenceReady OnReferenceReady;
    FrameWarped OnFrameWarped;
};

namespace GpuPhases {
inline constexpr const char* Frames = "Stage 1-4: GPU Calibrate, Detect & Warp";
inline constexpr const char* Integration = "Stage 5: GPU Row-Slabbed Sigma-Clipping Integration";
inline constexpr const char* Completed = "Completed";
}  // namespace GpuPhases

struct StackProgress {
    std::string Phase;
    int32_t Done = 0;
    int32_t Total = 0;
    int32_t Skipped = 0;
    bool operator==(const StackProgress&) const = default;
};

struct StackFrameInfo {
    std::string Path;
    bool Used = false;
    std::optional<std::string> Reason;
    std::optional<RegistrationResult> Registration;
    double Sky = 0;
    double Noise = 0;
    double Weight = 0;
    double Scale = 1;
    int64_t RejectedPixels = 0;
    std::optional<std::vector<double>> PlaneSky;
    bool operator==(const StackFrameInfo&) const = default;

    StackFrameInfo WithRejectedPixels(int64_t rejected) const {
        StackFrameInfo copy = *this;
        copy.RejectedPixels = rejected;
        return copy;
    }
};

class StackResult {
public:
    std::vector<float> Data;
    std::vector<std::vector<float>> Planes;
    std::optional<BayerLayout> Layout;
    std::vector<double> ChannelGains{1.0};
    std::vector<double> PlaneSky{0.0};
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Coverage;  // frames with a value in the first plane, saturating at 255
    std::vector<StackFrameInfo> Frames;
    double ReferenceNoise = 0;
    double ReferenceSky = 0;
    std::vector<std::string> Notes;
    std::map<std::string, double> Timings;

    int32_t UsedFrames() const;
};

}  // namespace halvora::engine::gpu
