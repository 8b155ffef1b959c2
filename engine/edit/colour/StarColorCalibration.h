#pragma once
// Star colour calibration of a linear colour picture: measures the colours of unsaturated stars,
// plate-solves the field when needed, fits red and blue gains against the Gaia DR3 stars of the
// field (or along the stellar locus when the catalogue cannot be used) and returns new sky and
// stars layers with the gains applied, with a report of what was done. The input layers are only
// read. Synchronous; callers run it on a worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "engine/edit/colour/SpccCalibration.h"

namespace halvora::engine::edit {

struct StarColorCalibrationResult {
    LayerPtr Sky;
    LayerPtr Stars;  // null when the input had no stars layer
    int32_t StarCount = 0;
    double RedRatio = 0;
    double BlueRatio = 0;
    double RedGain = 1;
    double BlueGain = 1;
    ColorCalibrationMode UsedMode = ColorCalibrationMode::StellarLocus;
    double ScatterPercent = 0;
    std::shared_ptr<const solve::PlateSolution> SolvedPlate;
    std::shared_ptr<const std::vector<SpccStarMatch>> Matches;
    std::optional<std::string> FallbackReason;

    // Layers, plate and matches compare by identity.
    bool operator==(const StarColorCalibrationResult&) const = default;
    // The report shown to the user; without options the defaults with Mode = UsedMode.
    std::string FormatReport(const SpccOptions* options = nullptr) const;
};

class StarColorCalibration {
public:
    // Why the catalogue could not be used, as the reports say it.
    static constexpr const char* kUnreachable = "Gaia DR3 catalog unreachable; used Planckian stellar locus";
    static constexpr const char* kTooFewMatched = "too few Gaia DR3 stars matched in the field; used Planckian stellar locus";
    static constexpr const char* kNotSolved = "frame could not be plate-solved; used Planckian stellar locus";
    static constexpr const char* kNoDatabase = "star database not loaded; used Planckian stellar locus";

    using Progress = std::function<void(const std::string&)>;

    // None when the picture is not a three-plane colour picture or fewer than 20 stars could be
    // measured. Throws CancelledError when stopped; errors of solving pass on.
    static std::optional<StarColorCalibrationResult> Calibrate(const LayerPtr& sky, const LayerPtr& stars,
                                                               int32_t previewWidth,
                                                               const solve::PlateSolution* solution,
                                                               const SpccOptions* options, const Progress& progress,
                                                               std::stop_token stop = {});

    // The unsaturated stars' colours, brightest first; none when the layer is under 32 × 32, the
    // sky noise cannot be found or fewer than 20 stars were measured. A sky noise that is not
    // positive makes it measure sky level and noise itself.
    static std::optional<std::vector<StarColorSample>> MeasureStarList(const EditLayer& layer, std::stop_token stop,
                                                                       double skyLevel, double skyNoise);
    // Sky level and noise of the luminance; both NaN with fewer than 100 samples.
    static std::pair<double, double> SkyOf(const LayerPlanes& planes, int32_t width, int32_t height);
    static double ChannelSky(const LayerPlanes& planes, int channel, int32_t width, int32_t height);
    static double SaturationCeiling(const Plane& plane, int32_t width, int32_t height, double planeMaximum);
    // A new layer with the gains applied; with neutralize (sky layers only) red and blue skies are
    // brought to the green sky level.
    static LayerPtr Scaled(const EditLayer& layer, int32_t previewWidth, bool neutralize, double redGain,
                           double blueGain);
};

}  // namespace halvora::engine::edit
