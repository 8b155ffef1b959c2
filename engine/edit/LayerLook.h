#pragma once
// The look of one layer: everything that turns its linear pixels into display values. An
// immutable value: every edit makes a changed copy. Project files store every field.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/edit/ToneCurve.h"

namespace halvora::engine::edit {

enum class StretchMode : int32_t { Hypermetric = 0, Mtf = 1 };
enum class StarReduceMethod : int32_t { Halo = 0, Star = 1 };
enum class ScnrMethod : int32_t { AverageNeutral = 0, MaximumNeutral = 1 };
enum class LayerKind : int32_t { Sky = 0, Stars = 1 };

const char* ToString(StretchMode mode);
const char* ToString(StarReduceMethod method);
const char* ToString(ScnrMethod method);
const char* ToString(LayerKind kind);

// The values that decide a layer's stretch fit; looks with equal keys share one fit.
struct LayerFitKey {
    double Brightness = 0;
    double BlackClip = 0;
    double White = 0;
    StretchMode Mode = StretchMode::Hypermetric;
    bool IsPreStretched = false;

    // NaN equals NaN.
    bool operator==(const LayerFitKey& other) const;
    size_t Hash() const;
    // "(0.11, -2.8, 1, Hypermetric, False)" in the current culture.
    std::string ToString() const;
};

struct LayerLook {
    StretchMode Mode = StretchMode::Hypermetric;
    bool IsPreStretched = false;
    double Brightness = 0.12;
    double BlackClip = -2.8;
    double White = 1;
    double HighlightCompress = 0.25;
    double ColorKeep = 0.45;
    double ChannelStretch = 0;
    double Shadows = 0;
    double ShadowRange = 0.35;  // kept with the look; no render step reads it
    double Highlights = 0;
    double ToneRadius = 0.5;    // kept with the look; no render step reads it
    double SkyProtect = 0.9;    // kept with the look; no render step reads it
    double DarkStructures = 0;
    double FineDetail = 0;
    double ContrastShadows = 0;     // kept with the look; no render step reads it
    double ContrastMidtones = 0;    // kept with the look; no render step reads it
    double ContrastHighlights = 0;  // kept with the look; no render step reads it
    double DetailSize = 0.4;        // kept with the look; no render step reads it
    double HaloMagenta = 0;
    double StarReduce = 0;
    StarReduceMethod StarReduceMode = StarReduceMethod::Halo;
    double Contrast = 0;
    double Temperature = 0;
    double Tint = 0;
    double Saturation = 1.05;
    double SatRed = 1, SatYellow = 1, SatGreen = 1, SatCyan = 1, SatBlue = 1, SatMagenta = 1;
    double LumRed = 1, LumYellow = 1, LumGreen = 1, LumCyan = 1, LumBlue = 1, LumMagenta = 1;
    double HueRed = 0, HueYellow = 0, HueGreen = 0, HueCyan = 0, HueBlue = 0, HueMagenta = 0;
    double Opacity = 1;
    double CoreSoftness = 0.65;
    double ScnrAmount = 0;
    ScnrMethod ScnrMode = ScnrMethod::AverageNeutral;
    bool ScnrMagenta = false;
    bool KeepBrightness = true;
    // Never null; a default look shares ToneCurve::Identity() for all four.
    CurvePtr Master = ToneCurve::Identity();
    CurvePtr Red = ToneCurve::Identity();
    CurvePtr Green = ToneCurve::Identity();
    CurvePtr Blue = ToneCurve::Identity();

    // Derived, with the tolerance 1e-4.
    bool HasLocalTone() const;
    bool HasColourBalance() const;
    bool HasHueLum() const;
    bool HasHueShift() const;
    LayerFitKey FitKey() const;

    // The starting look of a new sky or stars layer.
    static LayerLook Default(LayerKind kind);
    // The look of a picture whose layers are already merged into display values: its
    // pre-stretched curve is the identity.
    static LayerLook IdentityMerged();

    // Every stored value (NaN equals NaN) and the curves by value.
    bool operator==(const LayerLook& other) const;
    size_t Hash() const;
    // "LayerLook { Mode = Hypermetric, … }": every property in order, derived ones included,
    // numbers in the current culture, curves by their type name.
    std::string ToString() const;
};

}  // namespace halvora::engine::edit

template <>
struct std::hash<halvora::engine::edit::LayerLook> {
    size_t operator()(const halvora::engine::edit::LayerLook& look) const { return look.Hash(); }
};
template <>
struct std::hash<halvora::engine::edit::LayerFitKey> {
    size_t operator()(const halvora::engine::edit::LayerFitKey& key) const { return key.Hash(); }
};
