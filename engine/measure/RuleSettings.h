#pragma once
// Thresholds of every screening rule, with their defaults. Built afresh for each judging run and
// only read while the rules run. A field marked "off when ≤ 0" switches its rule off.
#include <cstdint>

#include "measure/FrameResult.h"

namespace halvora::engine {

class RuleSettings {
public:
    double TrailThreshold = 0.15;       // coherent ellipticity above which stars are trailed
    double SharpTrailFactor = 1.15;     // trailed frames whose long axis stays under this × usual FWHM stay good
    double MinGhostStrength = 0.01;     // least GhostStrength that reports double stars
    double MinSmearMargin = 0.045;      // least excess of the faint light's ellipticity over the cores'
    double MinTailShift = 0.15;         // least TailShift (in FWHM) that reports tailed stars
    double MinStreakZ = 20.0;           // off when ≤ 0
    double MinStreakExcess = 0.0005;    // share of a star's peak
    double MaxShapeDeviation = 0.4;     // off when ≤ 0
    double MaxWingRatio = 3.0;          // off when ≤ 0
    double CloudThreshold = 0.2;        // CloudGlow above which a warning is given
    double SessionFwhmRatio = 1.3;      // FwhmRatio above which stars are bloated
    double MinStarRatio = 0.5;          // StarRatio below which a frame has few stars
    double MaxSkyBrightness = 2.0;      // SkyBrightness above which the sky is bright
    double BrightSkyStarRatio = 0.65;   // StarRatio below which a moderately bright frame has few stars
    double DimmerStarsFraction = 0.2;   // off when ≤ 0
    double HaloRatioLimit = 1.2;        // off when ≤ 0 (both halo rules)
    double BrightSkyLevel = 1.5;        // SkyBrightness above which a bright sky explains few stars
    double FloorFactor = 0.6;           // instrument floor = 10th percentile of the rig's FWHM × this
    double MinAltitude = 20.0;          // degrees; off when ≤ 0
    double SoftFwhmArcsec = 6.5;        // FwhmArcsec above which soft stars are warned about
    double MaxFwhm = 0;                 // the user's FWHM limit; off when ≤ 0
    double SoftPixelScale = 2.0;        // soft-stars warning only at this pixel scale or finer
    double RigSoftRatio = 1.6;          // off when ≤ 0 (no rig baselines)
    double FocusDriftRatio = 1.15;      // off when ≤ 0
    IssueClass RejectFor = IssueClass::All;  // classes whose findings make a frame bad
    int32_t MinSessionFrames = 5;       // least frames for any session-relative rule
    int32_t MinRigFrames = 20;          // least usable frames for a rig baseline
    int32_t MinFilterFrames = 10;       // least frames of one filter for a filter factor
    int32_t MinDriftRun = 3;            // least consecutive soft frames for focus drift; off when < 1
    bool MaxFwhmInPixels = false;       // MaxFwhm in pixels (true) or arcseconds (false)

    RuleSettings() = default;
};

}  // namespace halvora::engine
