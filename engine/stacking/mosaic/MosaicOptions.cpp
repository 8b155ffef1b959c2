#include "engine/stacking/mosaic/MosaicOptions.h"

#include <cmath>
#include <functional>

#include "core/Invariant.h"
#include "core/NumberFormat.h"

namespace halvora::engine::stacking {

using core::FormatCulture;
using core::NumberFormat;

const char* ToString(MosaicProjection projection) {
    return projection == MosaicProjection::Stereographic ? "Stereographic" : "GnomonicTan";
}

const char* ToString(GradientMethod method) {
    switch (method) {
        case GradientMethod::Ai: return "Ai";
        case GradientMethod::SampleFree: return "SampleFree";
        default: return "BuiltIn";
    }
}

namespace {

const char* Bool(bool value) { return value ? "True" : "False"; }

std::string Invariant(double value, std::string_view pattern) {
    return NumberFormat::Format(value, pattern, FormatCulture::Invariant());
}

bool IsSpecial(char c) { return c == '\\' || c == ';' || c == ',' || c == '[' || c == ']' || c == '(' || c == ')'; }

// Splits at unescaped separators; escapes stay in the pieces.
std::vector<std::string_view> SplitUnescaped(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (i + 1 >= text.size() || !IsSpecial(text[i + 1])) return std::nullopt;
            out += text[++i];
        } else if (IsSpecial(text[i])) {
            return std::nullopt;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<bool> ParseBool(std::string_view text) {
    if (text == "True") return true;
    if (text == "False") return false;
    return std::nullopt;
}

std::optional<MosaicPanelTrim> ParseTrim(std::string_view text) {
    // The key ends at the last unescaped colon: the values never hold one.
    size_t colon = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == ':') colon = i;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    auto key = Unescape(text.substr(0, colon));
    if (!key) return std::nullopt;
    const auto values = SplitUnescaped(text.substr(colon + 1), ',');
    if (values.size() != 8) return std::nullopt;
    double v[8];
    for (size_t k = 0; k < 8; ++k) {
        auto d = core::ParseDouble(values[k]);
        if (!d || !std::isfinite(*d)) return std::nullopt;
        v[k] = *d;
    }
    return MosaicPanelTrim{*key, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

}  // namespace

std::string MosaicOptions::EscapeKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (IsSpecial(c)) out += '\\';
        out += c;
    }
    return out;
}

std::string MosaicOptions::Describe() const {
    std::string text = Projection == MosaicProjection::Stereographic ? "STG" : "TAN";
    text += ", " + NumberFormat::Format(ScaleFactor, "P0");
    text += ", feather " + NumberFormat::Format(FeatherFraction, "P0");
    if (EdgeCropFraction > 0.002) text += ", edge crop " + NumberFormat::Format(EdgeCropFraction, "P1");
    if (FlattenPanelsFirst) {
        if (PanelGradientMethod == GradientMethod::Ai)
            text += ", panel GraXpert AI";
        else if (PanelGradientMethod == GradientMethod::SampleFree)
            text += ", panel GraXpert deg " + std::to_string(PanelGradientDegree);
        else
            text += ", panel grad deg " + std::to_string(PanelGradientDegree);
    }
    if (PanelTrims && !PanelTrims->empty()) {
        const size_t n = PanelTrims->size();
        text += ", " + std::to_string(n) + " panel" + (n == 1 ? "" : "s") + " fine-tuned";
    }
    return text;
}

std::string MosaicOptions::ToString() const {
    std::string text = "Mosaic(";
    text += stacking::ToString(Projection);
    text += "," + Invariant(ScaleFactor, "0.##");
    text += "," + Invariant(FeatherFraction, "0.###");
    text += std::string(",") + Bool(EqualizeBackground) + "," + Bool(MultiBandBlend);
    text += "," + std::to_string(MaxOutputDimension);
    text += std::string(",") + Bool(FlattenPanelsFirst) + "," + Bool(EqualizePanelFrameCounts);
    text += std::string(",") + stacking::ToString(PanelGradientMethod);
    text += "," + std::to_string(PanelGradientDegree);
    text += std::string(",") + Bool(PanelGradientDivide) + "," + Bool(PanelGradientLocal);
    text += "," + Invariant(PanelGradientSmoothing, "0.##");
    text += "," + Invariant(EdgeCropFraction, "0.###");
    text += ",[";
    if (PanelTrims) {
        bool first = true;
        for (const auto& t : *PanelTrims) {
            if (!first) text += ";";
            first = false;
            text += EscapeKey(t.Key) + ":";
            const double values[8] = {t.Brightness, t.Contrast,  t.Background, t.TiltY,
                                      t.TiltX,      t.RedCyan,   t.BlueYellow, t.Saturation};
            for (int k = 0; k < 8; ++k) text += (k ? "," : "") + Invariant(values[k], "0.####");
        }
    }
    text += "])";
    return text;
}

std::optional<MosaicOptions> MosaicOptions::FromString(std::string_view text) {
    constexpr std::string_view head = "Mosaic(";
    if (text.size() < head.size() + 3 || text.substr(0, head.size()) != head || text.substr(text.size() - 2) != "])")
        return std::nullopt;
    std::string_view body = text.substr(head.size(), text.size() - head.size() - 2);
    const size_t open = body.find(",[");
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view trimsText = body.substr(open + 2);
    body = body.substr(0, open);

    std::vector<std::string_view> v;
    size_t start = 0;
    for (size_t i = 0; i <= body.size(); ++i)
        if (i == body.size() || body[i] == ',') {
            v.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    if (v.size() != 14) return std::nullopt;

    MosaicOptions o;
    if (v[0] == "GnomonicTan") o.Projection = MosaicProjection::GnomonicTan;
    else if (v[0] == "Stereographic") o.Projection = MosaicProjection::Stereographic;
    else return std::nullopt;
    auto scale = core::ParseDouble(v[1]);
    auto feather = core::ParseDouble(v[2]);
    auto eqBg = ParseBool(v[3]);
    auto multi = ParseBool(v[4]);
    auto maxDim = core::ParseInt32(v[5]);
    auto flatten = ParseBool(v[6]);
    auto eqFrames = ParseBool(v[7]);
    auto degree = core::ParseInt32(v[9]);
    auto divide = ParseBool(v[10]);
    auto local = ParseBool(v[11]);
    auto smoothing = core::ParseDouble(v[12]);
    auto crop = core::ParseDouble(v[13]);
    if (!scale || !feather || !eqBg || !multi || !maxDim || !flatten || !eqFrames || !degree || !divide || !local ||
        !smoothing || !crop)
        return std::nullopt;
    if (v[8] == "BuiltIn") o.PanelGradientMethod = GradientMethod::BuiltIn;
    else if (v[8] == "Ai") o.PanelGradientMethod = GradientMethod::Ai;
    else if (v[8] == "SampleFree") o.PanelGradientMethod = GradientMethod::SampleFree;
    else return std::nullopt;
    o.ScaleFactor = *scale;
    o.FeatherFraction = *feather;
    o.EqualizeBackground = *eqBg;
    o.MultiBandBlend = *multi;
    o.MaxOutputDimension = *maxDim;
    o.FlattenPanelsFirst = *flatten;
    o.EqualizePanelFrameCounts = *eqFrames;
    o.PanelGradientDegree = *degree;
    o.PanelGradientDivide = *divide;
    o.PanelGradientLocal = *local;
    o.PanelGradientSmoothing = *smoothing;
    o.EdgeCropFraction = *crop;
    if (!trimsText.empty()) {
        std::vector<MosaicPanelTrim> trims;
        for (auto piece : SplitUnescaped(trimsText, ';')) {
            auto trim = ParseTrim(piece);
            if (!trim) return std::nullopt;
            trims.push_back(std::move(*trim));
        }
        o.PanelTrims = std::move(trims);
    }
    return o;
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
    static const std::vector<MosaicPanelTrim> none;
    const auto& a = PanelTrims ? *PanelTrims : none;
    const auto& b = other.PanelTrims ? *other.PanelTrims : none;
    return a == b;
}

size_t MosaicOptions::Hash() const {
    // Only the exactly compared fields: the tolerant ones cannot be hashed consistently.
    size_t h = std::hash<int>()(int(Projection));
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
    if (PanelTrims)
        for (const auto& t : *PanelTrims) mix(std::hash<std::string>()(t.Key));
    return h;
}

}  // namespace halvora::engine::stacking
