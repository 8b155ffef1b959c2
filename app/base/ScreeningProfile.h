#pragma once
// A named set of screening thresholds: the three built-in profiles and the user's saved ones.
// Profiles are shared by reference (std::shared_ptr); two are the same only when they are the
// same object.
#include <memory>
#include <string>
#include <vector>

#include "base/SettingsJson.h"
#include "core/Invariant.h"

namespace halvora::app {

class ScreeningProfile {
public:
    NullableString Name = std::string();
    double Trail = 0.15;               // ellipticity limit (a² − b²) / (a² + b²)
    double GlowWarning = 0.2;          // sky-glow limit
    double MinAltitude = 20;           // degrees; 0 or less: no limit
    double DimmerStarsPercent = 20;
    double RigSoftRatio = 1.6;         // 0 or less switches the check off
    double SessionFwhmRatio = 1.3;
    double HaloRatio = 1.3;
    double MaxFwhm = 0;                // 0 or less: none
    bool MaxFwhmInPixels = false;
    // Never stored in the settings file.
    bool IsBuiltIn = false;
    bool IsCustom = false;
    NullableString BuiltInDescription;
    NullableString BuiltInLabel;

    // The built-in label when there is one, else the name.
    std::string Label() const;
    // The fixed text of a built-in or the unsaved entry, or one composed from the thresholds with
    // numbers in `culture` (the user's locale).
    std::string Description(const engine::core::NumberCulture& culture) const;
    std::string Description() const { return Description(CurrentCulture()); }

    // "Perfect", "Balanced", "Permissive": the same three objects on every call.
    static const std::vector<std::shared_ptr<ScreeningProfile>>& BuiltIns();
    // The unsaved entry that stands for thresholds changed by hand.
    static std::shared_ptr<ScreeningProfile> NewCustom();

    // Decimal separator of the process locale (the application sets it from the user's choice).
    static engine::core::NumberCulture CurrentCulture();

    static const RecordDescription<ScreeningProfile>& JsonDescription();
};

// How much longer than wide a star of ellipticity e is, in percent (e clamped to 0..0.99).
double ElongationPercent(double ellipticity);

}  // namespace halvora::app
