#pragma once
// The record of one frame after screening: file, header facts, measurements, network score,
// plate solution and verdict. Member order and names are also those of the scan cache's JSON
// object; see ToJson for which members are stored.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frames/HeaderMap.h"
#include "measure/FieldShape.h"
#include "measure/Grid.h"
#include "measure/Star.h"

namespace halvora::engine {

namespace solve {
class PlateSolution;
}

// Classes of issue a finding belongs to (flags).
enum class IssueClass : int32_t {
    None = 0,
    Roundness = 1,
    Soft = 2,
    Clouds = 4,
    BrightSky = 8,
    All = 15,
    LowAltitude = 16,
};

constexpr IssueClass operator|(IssueClass a, IssueClass b) {
    return static_cast<IssueClass>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr IssueClass operator&(IssueClass a, IssueClass b) {
    return static_cast<IssueClass>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}
constexpr bool HasFlag(IssueClass value, IssueClass flag) { return (value & flag) == flag; }

// Values marked "rounded" are rounded half to even by whoever sets them (see FrameAnalyzer).
struct FrameResult {
    std::string Path;                               //  1
    int32_t NStars = 0;                             //  2
    int32_t UnsaturatedStars = 0;                   //  3
    double MedianFwhm = 0;                          //  4 px, 0.01
    std::optional<double> PsfFwhm;                  //  5 px, 0.01
    std::optional<double> MoffatFwhm;               //  6 px, 0.001
    std::optional<double> MoffatEccentricity;       //  7 0.001
    int32_t AnalysisBin = 1;                        //  8
    bool Measured = false;                          //  9
    double MedianHfr = 0;                           // 10 px, 0.01
    double HfrStDev = 0;                            // 11 px, 0.01
    int32_t HfrStars = 0;                           // 12
    double CoherentEllip = 0;                       // 13 0.001
    std::optional<double> PixelScale;               // 14 arcsec per analysed pixel, 0.0001
    double StarFwhm() const;                        // 15 computed, not stored
    std::optional<double> FwhmArcsec() const;       // 16 computed, written only
    double TrailAngle = 0;                          // 17 degrees [0, 180), 0.1
    std::optional<double> GhostStrength;            // 18
    int32_t GhostDx = 0;                            // 19
    int32_t GhostDy = 0;                            // 20
    std::optional<double> SmearEllip;               // 21
    double SmearAngle = 0;                          // 22
    std::optional<double> SmearNoise;               // 23
    std::optional<double> TailShift;                // 24
    double TailDx = 0;                              // 25 0.01
    double TailDy = 0;                              // 26 0.01
    std::optional<double> StreakExcess;             // 27
    std::optional<double> StreakZ;                  // 28
    double StreakDx = 0;                            // 29
    double StreakDy = 0;                            // 30
    int32_t StreakLength = 0;                       // 31
    std::optional<std::vector<double>> ShapeSignature;  // 32
    std::optional<double> ShapeNoise;               // 33
    std::optional<double> ShapeDeviation;           // 34
    std::optional<double> WingShare;                // 35
    std::optional<double> WingRatio;                // 36
    std::shared_ptr<FieldShape> Field;              // 37
    double WEllipMedian = 0;                        // 38 0.001
    std::optional<double> FieldRotation;            // 39 0.001
    int32_t NShapeStars = 0;                        // 40
    double SkyLevel = 0;                            // 41 0.1
    std::optional<double> Pedestal;                 // 42
    double SkyNoise = 0;                            // 43 0.01
    std::optional<std::string> Error;               // 44 "Kind: message" of a failed read or measure
    std::optional<std::string> Instrument;          // 45
    std::optional<std::string> Object;              // 46
    std::optional<std::string> Filter;              // 47
    std::optional<std::string> ExpTime;             // 48
    std::optional<std::string> DateObs;             // 49
    std::optional<std::string> PierSide;            // 50
    std::optional<double> Altitude;                 // 51 degrees, 0.1
    std::optional<double> Airmass;                  // 52 0.001 when computed
    std::shared_ptr<solve::PlateSolution> Plate;    // 53
    std::optional<std::string> PlateVersion;        // 54
    std::optional<std::string> ImageType;           // 55
    int32_t Width = 0;                              // 56
    int32_t Height = 0;                             // 57
    std::optional<int32_t> BitDepth;                // 58
    HeaderMap Header;                               // 59 not stored
    std::string Verdict = "unknown";                // 60
    std::vector<std::string> Reasons;               // 61
    IssueClass RejectedFor = IssueClass::None;      // 62 not stored
    bool Unusable = false;                          // 63 not stored
    int64_t FileSize = 0;                           // 64 not stored
    std::vector<std::string> Warnings;              // 65
    std::optional<double> FwhmRatio;                // 66 0.01
    std::optional<double> HaloSpread;               // 67
    std::optional<double> HaloRatio;                // 68
    std::optional<double> HaloGlow;                 // 69
    std::optional<double> HaloGlowRatio;            // 70
    std::optional<double> RigFwhmRatio;             // 71
    std::optional<double> StarRatio;                // 72 0.01
    std::optional<double> CloudGlow;                // 73
    std::optional<double> Transparency;             // 74
    std::optional<double> TransparencyLoss;         // 75
    std::optional<double> SkyRatio;                 // 76
    std::optional<double> SkyNoiseRatio;            // 77
    std::optional<double> SkyBrightness() const;    // 78 computed, not stored
    int32_t SessionSize = 0;                        // 79
    bool SessionUnchecked = false;                  // 80
    bool CloudUnchecked = false;                    // 81
    double BackgroundNoise = 0;                     // 82 not rounded
    double StarSnr() const;                         // 83 computed (cached once found), not stored
    std::optional<double> CnnBadFraction;           // 84
    std::optional<double> CnnMeanBadProb;           // 85
    int32_t CnnPatches = 0;                         // 86
    std::optional<std::string> CnnVerdict;          // 87
    std::optional<std::string> CnnModel;            // 88
    int32_t CnnStretch = 0;                         // 89
    std::vector<Star> Stars;                        // 90 not stored here (the cache keeps them apart)
    std::shared_ptr<Grid> BackgroundMap;            // 91 not stored
    bool IsLightFrame() const;                      // 92 computed, written only

    // Keeps the n stars of highest Flux, brightest first (stable for equal fluxes), when there
    // are more than n.
    void KeepBrightestStars(int n);

    // The scan cache's JSON object: stored members in declaration order, absent values as null.
    nlohmann::ordered_json ToJson() const;
    // Reads an object written by ToJson. Members that are missing keep their defaults; a member
    // of the wrong type throws InvalidDataError with one sentence.
    static FrameResult FromJson(const nlohmann::ordered_json& json);

    // How a plate solution is written and read, installed by the plate-solving module; without
    // it "Plate" is written as null and ignored when read.
    struct PlateCodec {
        std::function<nlohmann::ordered_json(const solve::PlateSolution&)> Write;
        std::function<std::shared_ptr<solve::PlateSolution>(const nlohmann::ordered_json&)> Read;
    };
    static void SetPlateCodec(PlateCodec codec);

private:
    // StarSnr once found; read and written atomically so concurrent readers are safe.
    mutable double starSnr_ = 0;
    mutable bool hasStarSnr_ = false;
};

}  // namespace halvora::engine
