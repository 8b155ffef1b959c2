#pragma once
// The user's choices for star colour calibration: the method, the camera's sensor, the filters and
// the white reference, and whether the sky background is brought to neutral while the gains are
// applied. Workflow files store the options and freshness stamps include their printed form.
#include <string>

#include "frames/HeaderMap.h"

namespace halvora::engine::edit {

enum class ColorCalibrationMode { Spcc = 0, Pcc = 1, StellarLocus = 2 };

enum class SpccSensorProfile {
    SonyImx571Bsi = 0,
    SonyImx294Bsi = 1,
    SonyImx585Starvis2 = 2,
    SonyImx183Bsi = 3,
    KodakKaf8300Ccd = 4,
    IdealPhotonCounter = 5,
};

enum class SpccFilterProfile { BroadbandLrgb = 0, AstrodonTruBalance = 1, BaaderOptolongLrgb = 2, SonyBayerOsc = 3 };

enum class SpccWhiteReference { G2vSun = 0, AverageSpiralGalaxy = 1, D65Daylight = 2, A0vVega = 3 };

// Member names; a value outside the members gives its number.
std::string ToString(ColorCalibrationMode mode);
std::string ToString(SpccSensorProfile sensor);
std::string ToString(SpccFilterProfile filters);
std::string ToString(SpccWhiteReference white);

struct SpccOptions {
    ColorCalibrationMode Mode = ColorCalibrationMode::Spcc;
    SpccSensorProfile Sensor = SpccSensorProfile::SonyImx571Bsi;
    SpccFilterProfile Filters = SpccFilterProfile::BroadbandLrgb;
    SpccWhiteReference WhiteReference = SpccWhiteReference::G2vSun;
    bool NeutralizeBackground = true;

    bool operator==(const SpccOptions&) const = default;
    // "SpccOptions { Mode = Spcc, Sensor = …, Filters = …, WhiteReference = …, NeutralizeBackground = True }"
    std::string ToString() const;
    // The options a frame's header suggests: the sensor from the camera name or pixel size, Bayer
    // filters for colour data. `header` may be null; `colourHint` says the data are known to be colour.
    static SpccOptions AutoDetect(const HeaderMap* header, bool colourHint);
};

}  // namespace halvora::engine::edit
