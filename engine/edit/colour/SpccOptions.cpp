/*
 * Turns the calibration choices into text and proposes a set of them from a frame's header. The
 * enum printers share one lookup by number, and the struct's printed form is put together from
 * them. The header guess tries the camera name and the pixel size branch by branch, so the order
 * of the branches decides when several would fit.
 */
#include "engine/edit/colour/SpccOptions.h"

#include <array>
#include <cmath>
#include <string_view>

#include "core/Invariant.h"
#include "core/Text.h"

namespace halvora::engine::edit {

namespace {

// Each array handed in must list the names in the enum's numeric order; a number beyond it is
// printed as digits.
template <typename E, size_t N>
std::string NameOf(E value, const std::array<const char*, N>& names) {
    const int i = static_cast<int>(value);
    if (i >= 0 && size_t(i) < N) return names[size_t(i)];
    return std::to_string(i);
}

// A substring test, so "585" is found anywhere inside a longer camera name.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
    return core::ToLowerInvariant(text).find(core::ToLowerInvariant(part)) != std::string::npos;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts)
        if (ContainsIgnoreCase(text, p)) return true;
    return false;
}

}  // namespace

std::string ToString(ColorCalibrationMode mode) {
    return NameOf(mode, std::array{"Spcc", "Pcc", "StellarLocus"});
}
std::string ToString(SpccSensorProfile sensor) {
    return NameOf(sensor, std::array{"SonyImx571Bsi", "SonyImx294Bsi", "SonyImx585Starvis2", "SonyImx183Bsi",
                                     "KodakKaf8300Ccd", "IdealPhotonCounter"});
}
std::string ToString(SpccFilterProfile filters) {
    return NameOf(filters, std::array{"BroadbandLrgb", "AstrodonTruBalance", "BaaderOptolongLrgb", "SonyBayerOsc"});
}
std::string ToString(SpccWhiteReference white) {
    return NameOf(white, std::array{"G2vSun", "AverageSpiralGalaxy", "D65Daylight", "A0vVega"});
}

// The edit:: prefix is needed because inside the struct the member ToString hides the free
// functions of that name.
std::string SpccOptions::ToString() const {
    return "SpccOptions { Mode = " + edit::ToString(Mode) + ", Sensor = " + edit::ToString(Sensor) +
           ", Filters = " + edit::ToString(Filters) + ", WhiteReference = " + edit::ToString(WhiteReference) +
           ", NeutralizeBackground = " + (NeutralizeBackground ? "True" : "False") + " }";
}

// Sets only the sensor and the filters; the mode, the white reference and the background choice
// keep their defaults. Without a header only the filters are chosen.
SpccOptions SpccOptions::AutoDetect(const HeaderMap* header, bool colourHint) {
    SpccOptions options;
    if (!header) {
        options.Filters = colourHint ? SpccFilterProfile::SonyBayerOsc : SpccFilterProfile::BroadbandLrgb;
        return options;
    }
    const std::string instrument = header->ValueOr("INSTRUME");
    // The presence of either card is enough; its value is not read.
    const bool colour = colourHint || header->Contains("BAYERPAT") || header->Contains("COLORTYP");
    // Zero means unknown. It matches none of the size tests below, the 2.95 limit having its own
    // check for that.
    double pixel = 0;
    if (const std::string* text = header->Find("XPIXSZ")) {
        const std::optional<double> parsed = core::ParseDouble(*text);
        if (parsed && std::isfinite(*parsed)) pixel = *parsed;
    }
    // The first match wins. These names come first because a small pixel would otherwise choose
    // for them: 2.9 with an unrecognised name ends in the `pixel <= 2.95` branch.
    if (ContainsAny(instrument, {"585", "678"}))
        options.Sensor = SpccSensorProfile::SonyImx585Starvis2;
    else if (ContainsAny(instrument, {"294", "410", "2400"}) || std::fabs(pixel - 4.63) < 0.08 ||
             std::fabs(pixel - 5.94) < 0.1)
        options.Sensor = SpccSensorProfile::SonyImx294Bsi;
    else if (ContainsAny(instrument, {"183", "178", "290"}) || (pixel > 0 && pixel <= 2.95))
        options.Sensor = SpccSensorProfile::SonyImx183Bsi;
    else if (ContainsAny(instrument, {"8300", "16200"}) || std::fabs(pixel - 5.4) < 0.08)
        options.Sensor = SpccSensorProfile::KodakKaf8300Ccd;
    else
        options.Sensor = SpccSensorProfile::SonyImx571Bsi;
    options.Filters = colour ? SpccFilterProfile::SonyBayerOsc : SpccFilterProfile::BroadbandLrgb;
    return options;
}

}  // namespace halvora::engine::edit
