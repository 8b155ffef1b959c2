/*
 * Supplies the screening profiles and the text that describes them. BuiltIns creates three shared
 * objects once, through MakeBuiltIn, with fixed labels and descriptions; NewCustom makes a fresh
 * unsaved entry on each call. A profile with neither a fixed description nor the custom flag gets
 * a sentence composed from its thresholds, where ElongationPercent turns the ellipticity limit
 * into a percentage and the number culture sets the separators.
 */
#include "base/ScreeningProfile.h"

#include <clocale>
#include <cmath>

namespace halvora::app {
namespace core = halvora::engine::core;

// With e = (a² − b²) / (a² + b²), the quotient (1 + e) / (1 − e) equals a² / b², so its root is
// the axis ratio. For e = 0.15 that is 1.15 / 0.85 = 1.353, root 1.163, hence about 16%.
double ElongationPercent(double e) {
    if (std::isnan(e)) return std::nan("");
    // The upper clamp keeps 1 − e away from zero; at 0.99 the result is about 1311%.
    e = e < 0 ? 0 : (e > 0.99 ? 0.99 : e);
    return (std::sqrt((1 + e) / (1 - e)) - 1) * 100;
}

std::string ScreeningProfile::Label() const {
    if (BuiltInLabel) return *BuiltInLabel;
    return Name.value_or(std::string());
}

std::string ScreeningProfile::Description(const core::NumberCulture& culture) const {
    if (BuiltInDescription) return *BuiltInDescription;
    // Reached by the entry from NewCustom, which has a built-in label but no built-in description.
    if (IsCustom) return "Custom - thresholds changed by hand. Save them as a profile to keep them.";
    auto fixed = [&](double v, int decimals) { return core::FormatFixed(v, decimals, culture); };
    std::string out = Name.value_or(std::string());
    out += " - stars over " + fixed(ElongationPercent(Trail), 0) + "% longer than wide, stars " +
           fixed(DimmerStarsPercent, 0) + "% dimmer (cloud), bright-star halos " + fixed(HaloRatio, 2) +
           "\u00D7 wider, stars " + fixed(SessionFwhmRatio, 1) + "\u00D7 softer than the session";
    // A NaN threshold compares false and so counts as switched off.
    if (RigSoftRatio > 0) out += " or " + fixed(RigSoftRatio, 2) + "\u00D7 than the rig's best";
    if (MinAltitude > 0) out += ", below " + fixed(MinAltitude, 0) + "\u00B0 altitude";
    else out += "; no altitude limit";
    if (MaxFwhm > 0) out += ", FWHM above " + fixed(MaxFwhm, 1) + (MaxFwhmInPixels ? " px" : "\u2033");
    out += ".";
    return out;
}

core::NumberCulture ScreeningProfile::CurrentCulture() {
    core::NumberCulture culture;
    if (const lconv* conv = std::localeconv()) {
        // An empty decimal point leaves the default of NumberCulture in place, whereas an empty
        // thousands separator is taken over as it is: the "C" locale has none.
        if (conv->decimal_point && *conv->decimal_point) culture.DecimalSeparator = conv->decimal_point;
        culture.GroupSeparator = conv->thousands_sep ? conv->thousands_sep : "";
    }
    return culture;
}

namespace {

// The seven thresholds are neighbouring doubles, so swapped arguments compile without complaint;
// they follow the order of the class members.
std::shared_ptr<ScreeningProfile> MakeBuiltIn(const char* name, const char* label, double trail, double glow,
                                              double minAltitude, double dimmer, double rigSoft, double sessionFwhm,
                                              double halo, const char* description) {
    auto p = std::make_shared<ScreeningProfile>();
    p->Name = name;
    p->BuiltInLabel = label;
    p->Trail = trail;
    p->GlowWarning = glow;
    p->MinAltitude = minAltitude;
    p->DimmerStarsPercent = dimmer;
    p->RigSoftRatio = rigSoft;
    p->SessionFwhmRatio = sessionFwhm;
    p->HaloRatio = halo;
    // The built-ins set no absolute FWHM limit and judge softness by ratios alone.
    p->MaxFwhm = 0;
    p->MaxFwhmInPixels = false;
    p->IsBuiltIn = true;
    p->BuiltInDescription = description;
    return p;
}

}  // namespace

// The descriptions repeat the thresholds as literal text, so a changed number must be changed in
// both places; the trail limits 0.08, 0.15 and 0.2 appear as 8%, 16% and 22%. The objects are
// shared and not const: a change made through one pointer shows for every holder.
const std::vector<std::shared_ptr<ScreeningProfile>>& ScreeningProfile::BuiltIns() {
    static const std::vector<std::shared_ptr<ScreeningProfile>> builtIns = {
        MakeBuiltIn("Perfect", "Perfect only", 0.08, 0.15, 30, 4, 1.25, 1.2, 1.15,
                    "Perfect only - reject stars over 8% longer than wide, stars 4% dimmer than the session's clear "
                    "frames or bright-star halos 1.15\u00D7 wider, stars 1.2\u00D7 softer than the session or "
                    "1.25\u00D7 than the rig's best, or below 30\u00B0 altitude. Strict; expect a high reject rate."),
        MakeBuiltIn("Balanced", "Balanced (default)", 0.15, 0.2, 20, 20, 1.6, 1.3, 1.2,
                    "Balanced (default) - reject oval stars (over 16% longer than wide), stars 20% dimmer than the "
                    "session's clear frames (cloud) or bright-star halos 1.2\u00D7 wider, stars 1.3\u00D7 softer "
                    "than the session or 1.6\u00D7 than the rig's best, or frames below 20\u00B0 altitude."),
        MakeBuiltIn("Permissive", "Permissive", 0.2, 0.35, 0, 30, 0, 1.5, 1.6,
                    "Permissive - reject only clear failures: stars over 22% longer than wide, stars 30% dimmer or "
                    "halos 1.6\u00D7 wider. The altitude and rig-softness checks are off."),
    };
    return builtIns;
}

// The thresholds start from the member defaults of the class.
std::shared_ptr<ScreeningProfile> ScreeningProfile::NewCustom() {
    auto p = std::make_shared<ScreeningProfile>();
    p->Name = "Custom";
    p->BuiltInLabel = "Custom (unsaved)";
    p->IsCustom = true;
    return p;
}

// The built-in texts and the two flags are left out, so a profile filled from JSON alone is shown
// by its Name and gets a composed description.
const RecordDescription<ScreeningProfile>& ScreeningProfile::JsonDescription() {
    static const RecordDescription<ScreeningProfile> description = [] {
        using R = ScreeningProfile;
        RecordDescription<R> d;
        d.Add("Name", &R::Name)
            .Add("Trail", &R::Trail)
            .Add("GlowWarning", &R::GlowWarning)
            .Add("MinAltitude", &R::MinAltitude)
            .Add("DimmerStarsPercent", &R::DimmerStarsPercent)
            .Add("RigSoftRatio", &R::RigSoftRatio)
            .Add("SessionFwhmRatio", &R::SessionFwhmRatio)
            .Add("HaloRatio", &R::HaloRatio)
            .Add("MaxFwhm", &R::MaxFwhm)
            .Add("MaxFwhmInPixels", &R::MaxFwhmInPixels);
        return d;
    }();
    return description;
}

}  // namespace halvora::app
