#pragma once
// Turns a decoded frame into a FrameResult: Describe records the file and its header facts;
// Analyze also measures a light frame (background, stars, sizes, shapes, defects, field map).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/FrameResult.h"
#include "measure/Star.h"

namespace halvora::engine {

class CnnScorer;

// The machine as the process sees it, injectable so that worker planning can be pinned in tests.
struct SystemResources {
    std::function<int()> ProcessorCount;
    // Total memory available to the process in bytes (physical memory or a container limit).
    std::function<int64_t()> AvailableMemory;

    // Processors from the affinity mask and a cgroup CPU quota; memory from the physical size
    // and a cgroup memory limit, whichever is smaller.
    static SystemResources Current();
};

class FrameAnalyzer {
public:
    // The analysis of a frame; a frame without pixels (a header-only read) throws ArgumentError.
    static FrameResult Analyze(const FitsImage& image, const std::string& path, const CnnScorer* scorer);
    static FrameResult Describe(const FitsImage& image, const std::string& path);
    static void ReadHeaderInfo(const FitsImage& image, FrameResult& result);

    // Number of frames to analyse at once: processors − reserved, fewer when a quarter of the
    // memory (at most 640 MiB) does not hold that many frames of the representative's size.
    static int PlanWorkers(const std::string& path, int reserved);
    static int PlanWorkers(const std::string& path, int reserved, const SystemResources& resources);
    // Same plan from a known pixel count and binning, for callers that already read the header.
    static int PlanWorkers(int64_t pixels, bool binnedMosaic, int reserved, const SystemResources& resources);

    static int StarsKept(int frames);
    static std::optional<std::string> ImageTypeFromPath(const std::string& path);
    static bool IsCaptureParameter(std::string_view token);

    static std::optional<double> PixelScale(const FitsImage& image);
    static std::optional<double> WcsScale(const FitsImage& image);
    struct AltitudeInfo {
        std::optional<double> Altitude;
        std::optional<double> Airmass;
    };
    static AltitudeInfo Altitude(const FitsImage& image);
    static double PixelNoise(const FitsImage& image);
    // The same for a bare plane of width x height samples (0 when it holds fewer).
    static double PixelNoise(std::span<const float> pixels, int width, int height);

    // Gaussian-weighted shapes of the brightest unsaturated stars; sets WeightedEllip,
    // WeightedAngle and AdaptiveFwhm in place and returns (e1, e2) of every star kept.
    static std::vector<std::pair<double, double>> MeasureWeightedShapes(const FitsImage& image,
                                                                        std::span<Star> stars, int maximum,
                                                                        double medianFwhm);
    static double AdaptiveFwhm(std::span<const double> box, int n, int h, double dx, double dy, double sky,
                               double variance, double sigma);
    static bool IsBlend(std::span<const double> box, int n, std::span<const double> border, int count,
                        double sky);
    static std::optional<double> FieldRotation(std::span<const Star> stars, int width, int height, double m1,
                                               double m2);
};

}  // namespace halvora::engine
