/*
 * Compares, hashes and prints layer looks, and builds their starting values. Equality and the hash
 * of a look both walk one table of member pointers, kNumbers, so a number listed there takes part
 * in both and one left out would be ignored by both. Printing does not use the table: it names its
 * fields by hand. The Has… tests apply a small tolerance that equality does not use, so two looks
 * can differ and still answer these tests alike.
 */
#include "engine/edit/LayerLook.h"

#include <array>
#include <cmath>

#include "core/NanOrder.h"
#include "engine/edit/PrintedForm.h"
#include "engine/edit/ValueHash.h"

namespace halvora::engine::edit {
namespace {

// How far a setting may sit from its neutral value and still count as untouched. The tests use a
// strict >, so a distance of exactly 1e-4 is still neutral, and so is a NaN, which compares false.
constexpr double kTolerance = 1e-4;

using DoubleField = double LayerLook::*;
// Every stored number of a look, for equality and the hash.
constexpr std::array<DoubleField, 44> kNumbers = {
    &LayerLook::Brightness,       &LayerLook::BlackClip,          &LayerLook::White,
    &LayerLook::HighlightCompress, &LayerLook::ColorKeep,         &LayerLook::ChannelStretch,
    &LayerLook::Shadows,          &LayerLook::ShadowRange,        &LayerLook::Highlights,
    &LayerLook::ToneRadius,       &LayerLook::SkyProtect,         &LayerLook::DarkStructures,
    &LayerLook::FineDetail,       &LayerLook::ContrastShadows,    &LayerLook::ContrastMidtones,
    &LayerLook::ContrastHighlights, &LayerLook::DetailSize,       &LayerLook::HaloMagenta,
    &LayerLook::StarReduce,       &LayerLook::Contrast,           &LayerLook::Temperature,
    &LayerLook::Tint,             &LayerLook::Saturation,         &LayerLook::SatRed,
    &LayerLook::SatYellow,        &LayerLook::SatGreen,           &LayerLook::SatCyan,
    &LayerLook::SatBlue,          &LayerLook::SatMagenta,         &LayerLook::LumRed,
    &LayerLook::LumYellow,        &LayerLook::LumGreen,           &LayerLook::LumCyan,
    &LayerLook::LumBlue,          &LayerLook::LumMagenta,         &LayerLook::HueRed,
    &LayerLook::HueYellow,        &LayerLook::HueGreen,           &LayerLook::HueCyan,
    &LayerLook::HueBlue,          &LayerLook::HueMagenta,         &LayerLook::Opacity,
    &LayerLook::CoreSoftness,     &LayerLook::ScnrAmount,
};


}  // namespace

const char* ToString(StretchMode mode) {
    switch (mode) {
        case StretchMode::Hypermetric: return "Hypermetric";
        case StretchMode::Mtf: return "Mtf";
    }
    // Reached only by a value outside the enumerators, such as one cast from 7, which then gets
    // the name of the default mode.
    return "Hypermetric";
}

// Any value other than Star prints as "Halo"; the next two functions fall back in the same way, to
// "AverageNeutral" and "Sky".
const char* ToString(StarReduceMethod method) { return method == StarReduceMethod::Star ? "Star" : "Halo"; }

const char* ToString(ScnrMethod method) {
    return method == ScnrMethod::MaximumNeutral ? "MaximumNeutral" : "AverageNeutral";
}

const char* ToString(LayerKind kind) { return kind == LayerKind::Stars ? "Stars" : "Sky"; }

bool LayerFitKey::operator==(const LayerFitKey& other) const {
    return core::EqualNanAware(Brightness, other.Brightness) && core::EqualNanAware(BlackClip, other.BlackClip) &&
           core::EqualNanAware(White, other.White) && Mode == other.Mode && IsPreStretched == other.IsPreStretched;
}

// Mixes the same five values that operator== compares. A value hashed here but not compared there
// would give equal keys different hashes and break lookups in a hash table.
size_t LayerFitKey::Hash() const {
    size_t seed = HashDouble(Brightness);
    HashCombine(seed, HashDouble(BlackClip));
    HashCombine(seed, HashDouble(White));
    HashCombine(seed, static_cast<size_t>(Mode));
    HashCombine(seed, IsPreStretched ? 1 : 0);
    return seed;
}

std::string LayerFitKey::ToString() const {
    // The edit:: is needed: inside the class the plain name finds the member ToString, which takes
    // no argument and hides the free functions.
    return "(" + CultureNumber(Brightness) + ", " + CultureNumber(BlackClip) + ", " + CultureNumber(White) + ", " +
           edit::ToString(Mode) + ", " + BoolText(IsPreStretched) + ")";
}

bool LayerLook::HasLocalTone() const {
    // Shadows and Highlights count in both directions, the other two only above zero: Shadows =
    // -0.2 gives true, FineDetail = -0.2 gives false.
    return std::fabs(Shadows) > kTolerance || std::fabs(Highlights) > kTolerance || DarkStructures > kTolerance ||
           FineDetail > kTolerance;
}

bool LayerLook::HasColourBalance() const {
    return std::fabs(Temperature) > kTolerance || std::fabs(Tint) > kTolerance;
}

bool LayerLook::HasHueLum() const {
    for (double v : {LumRed, LumYellow, LumGreen, LumCyan, LumBlue, LumMagenta}) {
        // These factors are neutral at 1, not 0: 0.9 is 0.1 away and counts, 1.00005 is 0.00005
        // away and does not.
        if (std::fabs(v - 1) > kTolerance) return true;
    }
    return false;
}

bool LayerLook::HasHueShift() const {
    for (double v : {HueRed, HueYellow, HueGreen, HueCyan, HueBlue, HueMagenta}) {
        if (std::fabs(v) > kTolerance) return true;
    }
    return false;
}

// The braces fill LayerFitKey in its declaration order. Three doubles stand side by side, so a
// swap here or in the struct would still compile and give wrong keys.
LayerFitKey LayerLook::FitKey() const { return {Brightness, BlackClip, White, Mode, IsPreStretched}; }

LayerLook LayerLook::Default(LayerKind kind) {
    // Starts from the header's initialisers and overrides only some of them: a stars look keeps
    // its BlackClip of -2.8 from there, a sky look its CoreSoftness of 0.65.
    LayerLook look;
    look.Mode = StretchMode::Hypermetric;
    if (kind == LayerKind::Stars) {
        look.Brightness = 0.15;
        look.Saturation = 1.2;
        look.ColorKeep = 0.65;
        look.HighlightCompress = 0;
        look.CoreSoftness = 0.65;
    } else {
        look.Brightness = 0.11;
        look.BlackClip = -2.8;
        look.Saturation = 1.2;
        look.HighlightCompress = 0.15;
        look.ColorKeep = 0.55;
    }
    return look;
}

LayerLook LayerLook::IdentityMerged() {
    // The plain initialisers are not neutral: Saturation starts at 1.05, HighlightCompress at
    // 0.25, ColorKeep at 0.45. A new field whose initialiser alters the picture needs its neutral
    // value set here too.
    LayerLook look;
    look.IsPreStretched = true;
    look.Mode = StretchMode::Mtf;
    look.Brightness = 0.5;
    look.BlackClip = 0;
    look.White = 1;
    look.HighlightCompress = 0;
    look.ColorKeep = 0;
    look.CoreSoftness = 0;
    look.Contrast = 0;
    look.Saturation = 1;
    return look;
}

bool LayerLook::operator==(const LayerLook& other) const {
    // kNumbers holds doubles only, so enums and flags are compared one by one. A new one has to be
    // added by hand both here and in Hash.
    if (Mode != other.Mode || IsPreStretched != other.IsPreStretched || StarReduceMode != other.StarReduceMode ||
        ScnrMode != other.ScnrMode || ScnrMagenta != other.ScnrMagenta || KeepBrightness != other.KeepBrightness) {
        return false;
    }
    for (DoubleField f : kNumbers) {
        if (!core::EqualNanAware(this->*f, other.*f)) return false;
    }
    // Comparing the CurvePtr values themselves would call two looks different when they hold
    // separate curves of equal content.
    return SameCurve(Master, other.Master) && SameCurve(Red, other.Red) && SameCurve(Green, other.Green) &&
           SameCurve(Blue, other.Blue);
}

size_t LayerLook::Hash() const {
    size_t seed = static_cast<size_t>(Mode);
    HashCombine(seed, IsPreStretched);
    HashCombine(seed, static_cast<size_t>(StarReduceMode));
    HashCombine(seed, static_cast<size_t>(ScnrMode));
    HashCombine(seed, ScnrMagenta);
    HashCombine(seed, KeepBrightness);
    for (DoubleField f : kNumbers) HashCombine(seed, HashDouble(this->*f));
    // Each pointer is followed, so all four curves must be set. Hashing the pointers instead would
    // give equal looks different hashes.
    for (const CurvePtr* c : {&Master, &Red, &Green, &Blue}) HashCombine(seed, (*c)->Hash());
    return seed;
}

std::string LayerLook::ToString() const {
    PrintedForm p("LayerLook");
    p.Add("Mode", edit::ToString(Mode)).Flag("IsPreStretched", IsPreStretched);
    p.Number("Brightness", Brightness).Number("BlackClip", BlackClip).Number("White", White);
    p.Number("HighlightCompress", HighlightCompress).Number("ColorKeep", ColorKeep);
    p.Number("ChannelStretch", ChannelStretch).Number("Shadows", Shadows).Number("ShadowRange", ShadowRange);
    p.Number("Highlights", Highlights).Number("ToneRadius", ToneRadius).Number("SkyProtect", SkyProtect);
    p.Number("DarkStructures", DarkStructures).Number("FineDetail", FineDetail);
    p.Number("ContrastShadows", ContrastShadows).Number("ContrastMidtones", ContrastMidtones);
    p.Number("ContrastHighlights", ContrastHighlights).Number("DetailSize", DetailSize);
    p.Number("HaloMagenta", HaloMagenta).Number("StarReduce", StarReduce);
    // The derived flags stand among the stored fields at fixed places and are worked out afresh on
    // each call.
    p.Add("StarReduceMode", edit::ToString(StarReduceMode)).Flag("HasLocalTone", HasLocalTone());
    p.Number("Contrast", Contrast).Number("Temperature", Temperature).Number("Tint", Tint);
    p.Flag("HasColourBalance", HasColourBalance()).Number("Saturation", Saturation);
    p.Number("SatRed", SatRed).Number("SatYellow", SatYellow).Number("SatGreen", SatGreen);
    p.Number("SatCyan", SatCyan).Number("SatBlue", SatBlue).Number("SatMagenta", SatMagenta);
    p.Number("LumRed", LumRed).Number("LumYellow", LumYellow).Number("LumGreen", LumGreen);
    p.Number("LumCyan", LumCyan).Number("LumBlue", LumBlue).Number("LumMagenta", LumMagenta);
    p.Flag("HasHueLum", HasHueLum());
    p.Number("HueRed", HueRed).Number("HueYellow", HueYellow).Number("HueGreen", HueGreen);
    p.Number("HueCyan", HueCyan).Number("HueBlue", HueBlue).Number("HueMagenta", HueMagenta);
    p.Flag("HasHueShift", HasHueShift()).Number("Opacity", Opacity).Number("CoreSoftness", CoreSoftness);
    p.Number("ScnrAmount", ScnrAmount).Add("ScnrMode", edit::ToString(ScnrMode));
    p.Flag("ScnrMagenta", ScnrMagenta).Flag("KeepBrightness", KeepBrightness);
    // Two looks that differ only in a curve print the same text, so the text cannot stand in for
    // equality.
    p.Add("Master", ToneCurve::kTypeName).Add("Red", ToneCurve::kTypeName);
    p.Add("Green", ToneCurve::kTypeName).Add("Blue", ToneCurve::kTypeName);
    p.Add("FitKey", FitKey().ToString());
    return p.Finish();
}

}  // namespace halvora::engine::edit
