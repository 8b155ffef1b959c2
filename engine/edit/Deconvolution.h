#pragma once
// The editor's own sharpening: damped Richardson–Lucy on the luminance with a Gaussian of the
// stars' measured FWHM (or the user's), then every plane scaled by one per-pixel gain so each
// pixel keeps its colour ratios. No pixel comes out darker than the darkest luminance around it,
// so the wings a star gives up to its core leave no dark ring. Stateless; returns new planes, the
// input is only read.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/edit/EditLayer.h"

namespace halvora::engine::edit {

class Deconvolution {
public:
    using Progress = std::function<void(double)>;

    struct Result {
        LayerPlanes Planes;  // compared by identity
        double Fwhm = 0;
        bool Measured = false;
        int32_t Iterations = 0;

        bool operator==(const Result&) const = default;
        std::string ToString() const;
    };

    // Strength 0…1 (clamped) gives 4…20 iterations; an FWHM of 0 or less is measured. CancelledError
    // within a band of rows of a stop.
    static Result Apply(const LayerPlanes& planes, int32_t width, int32_t height, double strength, double fwhm,
                        const Progress& progress = {}, std::stop_token stop = {});
    // Median FWHM of up to 300 unsaturated stars from their half-flux radii; 3 with fewer than 10.
    static double MeasureFwhm(const LayerPlanes& planes, int32_t width, int32_t height);
    // Normalised, 2·ceil(3σ) + 1 taps (at least 3).
    static std::vector<float> Gaussian(double sigma);
    // Along rows, then columns, edge pixels repeated; double sums.
    // A stop ends it within a band of rows, with CancelledError.
    static Plane Convolve(const Plane& plane, int32_t width, int32_t height, const std::vector<float>& kernel,
                          const std::stop_token& stop = {});
    // Each pixel's smallest value in the (2·half + 1)² square around it (edges clamped).
    static Plane LocalMinimum(const Plane& plane, int32_t width, int32_t height, int32_t half,
                              const std::stop_token& stop = {});
    // Sky level and noise of the positive finite samples; (0, 0) with fewer than 16.
    static std::pair<double, double> SkyOf(const Plane& plane);
    // Iterations for a strength already clamped to 0…1: 4 + 16·s, ties to even.
    static int32_t IterationsFor(double strength);
};

}  // namespace halvora::engine::edit
