#pragma once
// A mosaic request as the user sets it, the saved form of one panel's manual trim, and the two
// text forms of the request: Describe for people and ToString, the request's identity.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/stacking/mosaic/GradientFit.h"

namespace halvora::engine::stacking {

enum class MosaicProjection : int32_t { GnomonicTan = 0, Stereographic = 1 };

struct MosaicPanelTrim {
    std::string Key;
    double Brightness = 0;
    double Contrast = 0;
    double Background = 0;
    double TiltY = 0;
    double TiltX = 0;
    double RedCyan = 0;
    double BlueYellow = 0;
    double Saturation = 1;

    bool operator==(const MosaicPanelTrim&) const = default;
};

struct MosaicOptions {
    MosaicProjection Projection = MosaicProjection::GnomonicTan;
    double ScaleFactor = 1.0;
    double FeatherFraction = 0.18;
    bool EqualizeBackground = true;
    bool MultiBandBlend = true;
    int32_t MaxOutputDimension = 12000;
    bool FlattenPanelsFirst = true;
    bool EqualizePanelFrameCounts = false;
    std::optional<std::vector<MosaicPanelTrim>> PanelTrims;
    GradientMethod PanelGradientMethod = GradientMethod::BuiltIn;
    int32_t PanelGradientDegree = 2;
    bool PanelGradientDivide = false;
    bool PanelGradientLocal = false;
    double PanelGradientSmoothing = 0.3;
    double EdgeCropFraction = 0.025;

    // One line for people: "TAN, 100%, feather 18%, …".
    std::string Describe() const;
    // The identity text that stamps a mosaic step's freshness: "Mosaic(GnomonicTan,1,0.18,…,[trims])".
    // Both texts write their numbers in the user's current culture.
    std::string ToString() const;

    // Scale, feather, smoothing and edge crop compare within 1e-6; an absent trim list equals an
    // empty one.
    bool operator==(const MosaicOptions& other) const;
    size_t Hash() const;
};

const char* ToString(MosaicProjection projection);
const char* ToString(GradientMethod method);

struct MosaicOptionsHash {
    size_t operator()(const MosaicOptions& options) const { return options.Hash(); }
};

}  // namespace halvora::engine::stacking
