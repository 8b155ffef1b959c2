/*
 * Gives the two settings records their equality, hash, printed form and one-line summary. FieldsOf
 * flattens a record into an array of seven doubles, and comparing, hashing and printing all work
 * from that array, so they agree on which fields count and in what order. A field left out of the
 * array would be invisible to all three. The summary reads the fields directly and depends on the
 * palette.
 */
#include "engine/stacking/colour/NarrowbandOptions.h"

#include <array>
#include <cmath>
#include <functional>

#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "engine/stacking/colour/ColourCombine.h"

namespace halvora::engine::stacking {

namespace {

// Plain == would make a record holding NaN differ from itself; 0 and -0 still count as equal.
bool SameOption(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

template <size_t N>
bool AllSame(const std::array<double, N>& a, const std::array<double, N>& b) {
    for (size_t i = 0; i < N; ++i)
        if (!SameOption(a[i], b[i])) return false;
    return true;
}

template <size_t N>
size_t HashOf(const std::array<double, N>& values) {
    size_t seed = 0;
    for (const double v : values) {
        // Every NaN alike, and -0 like 0, as equality treats them.
        const size_t h = std::isnan(v) ? 0x7ff8 : std::hash<double>{}(v == 0 ? 0.0 : v);
        // Folding in the running seed makes the position count, so values swapped between two
        // fields normally give another hash.
        seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

// The shortest round-trip text with the current culture's decimal separator and minus sign.
std::string CultureShortest(double value) {
    const std::string invariant = core::FormatShortest(value);
    const auto culture = core::NumberFormat::Current();
    std::string text;
    // Only a leading minus is localised; one further in, such as in an exponent, stays as it is.
    for (size_t i = 0; i < invariant.size(); ++i) {
        if (invariant[i] == '.') text += culture->Numbers.DecimalSeparator;
        else if (invariant[i] == '-' && i == 0) text += culture->Numbers.NegativeSign;
        else text += invariant[i];
    }
    return text;
}

template <size_t N>
std::string Printed(const char* type, const std::array<const char*, N>& names, const std::array<double, N>& values) {
    std::string text = std::string(type) + " { ";
    for (size_t i = 0; i < N; ++i) text += (i ? ", " : "") + std::string(names[i]) + " = " + CultureShortest(values[i]);
    return text + " }";
}

// The order must match the name list in ToString, since Printed pairs names and values by index
// alone.
std::array<double, 7> FieldsOf(const HaBlendOptions& o) {
    return {o.RedAmount, o.LuminanceAmount, o.Threshold, o.ContinuumScale, o.BalmerBlue, o.Smoothing, o.OiiiAmount};
}

// The order is OIII, Ha, SII within each group, and the names in ToString follow it.
std::array<double, 7> FieldsOf(const NarrowbandCombineOptions& o) {
    return {o.SmoothOiii, o.SmoothHa, o.SmoothSii, o.GainOiii, o.GainHa, o.GainSii, o.ChromaSmooth};
}

}  // namespace

bool HaBlendOptions::operator==(const HaBlendOptions& other) const { return AllSame(FieldsOf(*this), FieldsOf(other)); }
size_t HaBlendOptions::Hash() const { return HashOf(FieldsOf(*this)); }
std::string HaBlendOptions::ToString() const {
    return Printed<7>("HaBlendOptions",
                      {"RedAmount", "LuminanceAmount", "Threshold", "ContinuumScale", "BalmerBlue", "Smoothing",
                       "OiiiAmount"},
                      FieldsOf(*this));
}

bool NarrowbandCombineOptions::operator==(const NarrowbandCombineOptions& other) const {
    return AllSame(FieldsOf(*this), FieldsOf(other));
}
size_t NarrowbandCombineOptions::Hash() const { return HashOf(FieldsOf(*this)); }
std::string NarrowbandCombineOptions::ToString() const {
    return Printed<7>("NarrowbandCombineOptions",
                      {"SmoothOiii", "SmoothHa", "SmoothSii", "GainOiii", "GainHa", "GainSii", "ChromaSmooth"},
                      FieldsOf(*this));
}

std::string NarrowbandCombineOptions::Describe(ColourPalette palette) const {
    using core::NumberFormat;
    const auto gain = [](double v) { return NumberFormat::Format(v, "0.00"); };
    const auto share = [](double v) { return NumberFormat::Format(v, "P0"); };
    if (palette == ColourPalette::Sho)
        return "gain SII " + gain(GainSii) + ", Ha " + gain(GainHa) + ", OIII " + gain(GainOiii) + " · colour noise " +
               share(ChromaSmooth) + " · smooth SII " + share(SmoothSii) + ", Ha " + share(SmoothHa) + ", OIII " +
               share(SmoothOiii);
    // Any other palette tunes plane 0 as Ha and planes 1 and 2 as OIII, so the SII settings have
    // no effect to report.
    return "gain Ha " + gain(GainHa) + ", OIII " + gain(GainOiii) + " · colour noise " + share(ChromaSmooth) +
           " · smooth Ha " + share(SmoothHa) + ", OIII " + share(SmoothOiii);
}

}  // namespace halvora::engine::stacking
