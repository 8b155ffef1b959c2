#pragma once
// The GPU engine's option record, and the stack records it shares with the processor path.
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
#include "engine/stacking/StackOptions.h"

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

// The stack records are the engine's own (progress, per-frame outcome, result), so the two paths
// cannot drift apart. What the GPU run fills differently: a refused frame's `Weight` is 0 and a
// frame refused for its size or colour kind has no plane skies; its phases are GpuPhases; `Data`
// of a colour stack is (red + 2 green + blue) / 4; `Coverage` counts the frames with a value in
// the first plane; `FullResolution` is left to the hand-off.
using StackProgress = stacking::StackProgress;
using StackFrameInfo = stacking::StackFrameInfo;
using StackResult = stacking::StackResult;

// The engine's form of the GPU engine's Bayer layout (the same four cell positions).
halvora::engine::BayerLayout EngineLayoutOf(const BayerLayout& layout);

}  // namespace halvora::engine::gpu
