#pragma once
// The built-in sky gradient fit the mosaic stitcher flattens panels and whole mosaics with: a
// polynomial surface (degree 1 to 6) fitted to the medians of sky-only tiles, optionally with a
// finer local correction, subtracted or divided out. Also the advice whether a picture is so full
// of nebulosity that a gradient fit would eat it.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace halvora::engine::stacking {

using PlaneSet = std::vector<std::vector<float>>;

enum class GradientMethod : int32_t { BuiltIn = 0, Ai = 1, SampleFree = 2 };

struct GradientOptions {
    GradientMethod Method = GradientMethod::BuiltIn;
    bool Divide = false;
    double Smoothing = 0.3;
    int32_t Degree = 2;
    double Smoothness = 1.0;
    bool Local = false;
    bool AutoSkipNebula = false;

    bool UsesGraXpert() const { return Method != GradientMethod::BuiltIn; }
    bool operator==(const GradientOptions&) const = default;
};

struct GradientAdvice {
    bool ShouldSkip = false;
    double CleanSkyFraction = 1;  // share of usable tiles that are plain sky, 0..1
    int32_t UsableTiles = 0;
};

struct GradientResult {
    PlaneSet Planes;  // the input with the model subtracted (or divided out)
    PlaneSet Model;     // the fitted sky surface, one plane per input plane
};

// An outside gradient tool (GraXpert): planes, width, height, options, status, cancellation.
// It throws on failure and CancelledError on cancellation.
using OutsideGradientTool =
    std::function<GradientResult(const PlaneSet&, int32_t, int32_t, const GradientOptions&,
                                 const std::function<void(const std::string&)>&, std::stop_token)>;

class GradientFit {
public:
    // Judged on tile medians of the luminance: fewer than 16 usable tiles advise no skip with a
    // clean fraction of 1; otherwise skip when less than half the tiles are plain sky (within
    // 8 noise units or 15 % of the darkest tiles' level).
    static GradientAdvice Assess(const PlaneSet& planes, int32_t width, int32_t height, std::stop_token stop = {});

    // Fits and removes the sky surface; the input planes are not changed. Three distinct colour
    // planes share one sky mask; with sparseSkyGuard the degree falls to 1 when that mask keeps
    // fewer than 45 % of its cells. NaN and non-positive pixels are missing data and stay as they are.
    static GradientResult Remove(const PlaneSet& planes, int32_t width, int32_t height, int32_t degree, bool local,
                                 bool divide, std::stop_token stop = {}, bool sparseSkyGuard = false);
};

}  // namespace halvora::engine::stacking
