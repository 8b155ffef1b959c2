/*
 * Renders one set of mosaic options as text and decides when two sets count as the same. Describe
 * shortens and leaves out what has no effect worth showing, while ToString writes each field in a
 * fixed order. Equality and Hash go together: a field enters the hash only if equality compares it
 * exactly, so equal options hash alike.
 */
#include "engine/stacking/mosaic/MosaicOptions.h"

#include <cmath>
#include <functional>

#include "core/NumberFormat.h"

namespace halvora::engine::stacking {

using core::NumberFormat;

const char* ToString(MosaicProjection projection) {
    return projection == MosaicProjection::Stereographic ? "Stereographic" : "GnomonicTan";
}

const char* ToString(GradientMethod method) {
    switch (method) {
        case GradientMethod::Ai: return "Ai";
        case GradientMethod::SampleFree: return "SampleFree";
        // Any value other than the two above, even one outside the enum, reads as BuiltIn.
        default: return "BuiltIn";
    }
}

namespace {

const char* Bool(bool value) { return value ? "True" : "False"; }

// The bound is absolute, so 1.0 and 1.0000005 match while 1.0 and 1.00001 do not. NaN matches
// nothing, itself included.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

}  // namespace

std::string MosaicOptions::Describe() const {
    std::string text = Projection == MosaicProjection::Stereographic ? "STG" : "TAN";
    text += ", " + NumberFormat::Format(ScaleFactor, "P0");
    text += ", feather " + NumberFormat::Format(FeatherFraction, "P0");
    // A crop of 0.002 or less is left out of the line; the default 0.025 is shown, as 2.5 percent.
    if (EdgeCropFraction > 0.002) text += ", edge crop " + NumberFormat::Format(EdgeCropFraction, "P1");
    if (FlattenPanelsFirst) {
        if (PanelGradientMethod == GradientMethod::Ai)
            text += ", panel GraXpert AI";
        else if (PanelGradientMethod == GradientMethod::SampleFree)
            text += ", panel GraXpert deg " + std::to_string(PanelGradientDegree);
        else
            text += ", panel grad deg " + std::to_string(PanelGradientDegree);
    }
    // An absent list and an empty one both add nothing, in step with operator==.
    if (PanelTrims && !PanelTrims->empty()) {
        const size_t n = PanelTrims->size();
        text += ", " + std::to_string(n) + " panel" + (n == 1 ? "" : "s") + " fine-tuned";
    }
    return text;
}

std::string MosaicOptions::ToString() const {
    std::string text = "Mosaic(";
    // The namespace is spelled out because inside this member the plain name ToString finds the
    // member and hides the free overloads.
    text += stacking::ToString(Projection);
    text += "," + NumberFormat::Format(ScaleFactor, "0.##");
    text += "," + NumberFormat::Format(FeatherFraction, "0.###");
    // One operand must be a std::string, since two C strings cannot be joined with +.
    text += std::string(",") + Bool(EqualizeBackground) + "," + Bool(MultiBandBlend);
    text += "," + std::to_string(MaxOutputDimension);
    text += std::string(",") + Bool(FlattenPanelsFirst) + "," + Bool(EqualizePanelFrameCounts);
    text += std::string(",") + stacking::ToString(PanelGradientMethod);
    text += "," + std::to_string(PanelGradientDegree);
    text += std::string(",") + Bool(PanelGradientDivide) + "," + Bool(PanelGradientLocal);
    text += "," + NumberFormat::Format(PanelGradientSmoothing, "0.##");
    text += "," + NumberFormat::Format(EdgeCropFraction, "0.###");
    text += ",[";
    if (PanelTrims) {
        bool first = true;
        for (const auto& t : *PanelTrims) {
            if (!first) text += ";";
            first = false;
            text += t.Key + ":";
            // The order is part of the text, so moving a value changes the identity of each mosaic
            // with trims. An untouched trim with key "#0:A" gives "#0:A:0,0,0,0,0,0,0,1".
            const double values[8] = {t.Brightness, t.Contrast,  t.Background, t.TiltY,
                                      t.TiltX,      t.RedCyan,   t.BlueYellow, t.Saturation};
            for (int k = 0; k < 8; ++k) text += (k ? "," : "") + NumberFormat::Format(values[k], "0.####");
        }
    }
    text += "])";
    return text;
}

bool MosaicOptions::operator==(const MosaicOptions& other) const {
    if (this == &other) return true;
    if (Projection != other.Projection || EqualizeBackground != other.EqualizeBackground ||
        MultiBandBlend != other.MultiBandBlend || MaxOutputDimension != other.MaxOutputDimension ||
        FlattenPanelsFirst != other.FlattenPanelsFirst || EqualizePanelFrameCounts != other.EqualizePanelFrameCounts ||
        PanelGradientMethod != other.PanelGradientMethod || PanelGradientDegree != other.PanelGradientDegree ||
        PanelGradientDivide != other.PanelGradientDivide || PanelGradientLocal != other.PanelGradientLocal)
        return false;
    if (!Near(ScaleFactor, other.ScaleFactor) || !Near(FeatherFraction, other.FeatherFraction) ||
        !Near(PanelGradientSmoothing, other.PanelGradientSmoothing) || !Near(EdgeCropFraction, other.EdgeCropFraction))
        return false;
    // The shared empty list stands in for an absent one, so both sides bind as references without
    // a copy. The trims then compare exactly and in order: the 1e-6 tolerance does not reach their
    // values.
    static const std::vector<MosaicPanelTrim> none;
    const auto& a = PanelTrims ? *PanelTrims : none;
    const auto& b = other.PanelTrims ? *other.PanelTrims : none;
    return a == b;
}

size_t MosaicOptions::Hash() const {
    // Only the exactly compared fields: the tolerant ones cannot be hashed consistently.
    size_t h = std::hash<int>()(int(Projection));
    // Each step folds in the hash so far, so the result depends on the order of the calls below.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(EqualizeBackground);
    mix(MultiBandBlend);
    mix(std::hash<int32_t>()(MaxOutputDimension));
    mix(FlattenPanelsFirst);
    mix(EqualizePanelFrameCounts);
    mix(size_t(PanelGradientMethod));
    mix(std::hash<int32_t>()(PanelGradientDegree));
    mix(PanelGradientDivide);
    mix(PanelGradientLocal);
    const size_t trims = PanelTrims ? PanelTrims->size() : 0;
    mix(trims);
    // Only the keys are mixed in. Lists that differ just in their slider values share a hash, and
    // operator== tells them apart.
    if (PanelTrims)
        for (const auto& t : *PanelTrims) mix(std::hash<std::string>()(t.Key));
    return h;
}

}  // namespace halvora::engine::stacking
