#pragma once
// A mosaic request as the user sets it, the saved form of one panel's manual trim, and the two
// text forms of the request: Describe for people (the user's culture) and ToString, which workflow
// files and mosaic recipes store and compare (always the invariant culture).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

    // One line for people, numbers in the current culture: "TAN, 100%, feather 18%, …".
    std::string Describe() const;
    // The identity text: "Mosaic(GnomonicTan,1,0.18,…,[trims])", invariant numbers, trim keys
    // escaped (see EscapeKey) so that no name can break its structure.
    std::string ToString() const;
    // Reads a ToString text back; nullopt for anything that is not one.
    static std::optional<MosaicOptions> FromString(std::string_view text);

    // Scale, feather, smoothing and edge crop compare within 1e-6; an absent trim list equals an
    // empty one.
    bool operator==(const MosaicOptions& other) const;
    size_t Hash() const;

    // Backslash before each of \ ; , [ ] ( ) in a trim key. A key's own "#i:" prefix and any other
    // colon stay as they are: a trim's values never hold a colon, so its last colon ends the key.
    static std::string EscapeKey(std::string_view key);
};

const char* ToString(MosaicProjection projection);
const char* ToString(GradientMethod method);

struct MosaicOptionsHash {
    size_t operator()(const MosaicOptions& options) const { return options.Hash(); }
};

}  // namespace halvora::engine::stacking
