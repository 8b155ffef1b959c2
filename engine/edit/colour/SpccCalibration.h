#pragma once
// Catalogue colour calibration: the spectral model that predicts the red/green and blue/green
// signals of a star of a given Gaia BP−RP colour for a sensor, its filters and a white reference;
// the Gaia DR3 cone query of the VizieR service with its local cache; and the red and blue gain
// fits against catalogue stars or, without a catalogue, along the stellar locus.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/edit/colour/SpccOptions.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/colour/ColourCombine.h"

namespace halvora::engine::edit {

// The measured colour of one star: centroid (column, stored row), red and blue flux over green
// flux (sky removed), green flux. The stacking engine's colour balance makes the same record.
using StarColorSample = stacking::CatalogueColour::StarSample;

struct GaiaCatalogStar {
    double RaDeg = 0;
    double DecDeg = 0;
    double GMag = 0;
    double BpRp = 0;
    std::optional<double> TeffK;
    std::optional<double> EbpRp;
    bool operator==(const GaiaCatalogStar&) const = default;
    std::string ToString() const;
};

struct SpccStarMatch {
    double X = 0, Y = 0, BpRp = 0, MeasuredRg = 0, ExpectedRg = 0, MeasuredBg = 0, ExpectedBg = 0;
    bool operator==(const SpccStarMatch&) const = default;
    std::string ToString() const;
};

struct CatalogGainFit {
    bool Success = false;
    std::optional<std::vector<SpccStarMatch>> Matches;
    double RedGain = 0;
    double BlueGain = 0;
    double ScatterPercent = 0;
};

// Where the catalogue comes from. Start-up sets the mirrors (a build setting) and the cache folder
// (the local data folder's "gaia-cache"); tests point both at their own loopback server and folder.
struct GaiaCatalogSettings {
    // Base addresses of VizieR tab-separated query services, ending in "/viz-bin/asu-tsv", tried in order.
    std::vector<std::string> Mirrors;
    // The folder of cached replies; empty when there is none.
    std::filesystem::path CacheFolder;
    std::chrono::milliseconds MirrorTimeout{12000};   // one mirror's whole try
    std::chrono::milliseconds RequestTimeout{15000};  // the HTTP client's own limit per request
    bool operator==(const GaiaCatalogSettings&) const = default;
};

class SpccCalibration {
public:
    // Display names, in member order for pickers; a value outside the members gives its number.
    static std::string ModeName(ColorCalibrationMode mode);
    static std::string SensorName(SpccSensorProfile sensor);
    static std::string FilterName(SpccFilterProfile filters);
    static std::string WhiteReferenceName(SpccWhiteReference white);
    static double WhiteReferenceBpRp(SpccWhiteReference white);

    // Expected red/green and blue/green of a star of colour `bpRp`, relative to the white reference.
    static std::pair<double, double> ExpectedRatios(const SpccOptions& options, double bpRp);
    static double BpRpToColorTemperature(double bpRp);
    static std::array<double, 3> IntegratePassbands(SpccSensorProfile sensor, SpccFilterProfile filters,
                                                    double temperatureK);
    static double SensorQe(SpccSensorProfile sensor, double wavelengthNm);
    static std::array<double, 3> FilterTransmission(SpccFilterProfile filters, double wavelengthNm);
    static double BoxBand(double wavelengthNm, double low, double high, double edge);
    static double Gaussian(double wavelengthNm, double centre, double width, double peak);

    // The process-wide catalogue settings; safe to change and read from any thread.
    static void ConfigureGaia(GaiaCatalogSettings settings);
    static GaiaCatalogSettings GaiaSettings();

    // The Gaia DR3 stars of a cone, brightest first; empty when no mirror gave 8 stars or more.
    // Served from the cache when a reply to this very query holds 12 stars or more. Synchronous;
    // throws CancelledError when `stop` is requested.
    static std::vector<GaiaCatalogStar> FetchGaiaCone(double raDeg, double decDeg, double radiusDeg,
                                                      std::stop_token stop = {});
    // The query text appended to a mirror's address (radius already clamped).
    static std::string GaiaQuery(double raDeg, double decDeg, double radiusDeg);
    // The cache file of a cone, or none when there is no cache folder.
    static std::optional<std::filesystem::path> GetCachePath(double raDeg, double decDeg, double radiusDeg);
    static std::vector<GaiaCatalogStar> ParseVizieRTsv(std::string_view text);

    static CatalogGainFit FitCatalogGains(const std::vector<StarColorSample>& samples,
                                          const solve::PlateSolution& solution,
                                          const std::vector<GaiaCatalogStar>& stars, int32_t width, int32_t height,
                                          const SpccOptions& options);
    static std::pair<double, double> FitStellarLocusGains(const std::vector<StarColorSample>& samples,
                                                          const SpccOptions& options);
    // Tukey's biweight of `values` with the callers' weights; `scatter` gets their robust spread.
    static double RobustWeightedRatio(const std::vector<double>& values, const std::vector<double>& weights,
                                      double& scatter);
    static double TrimmedMean(const std::vector<double>& sorted, double fraction);

    // Cone radius for a solved field: 0.55 × its diagonal in degrees.
    static double ConeRadius(const solve::PlateSolution& solution);
};

}  // namespace halvora::engine::edit
