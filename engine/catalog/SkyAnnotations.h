#pragma once
// Everything drawn over a solved picture, in pixel coordinates of its projection: catalogue
// objects with outlines, named stars, the coordinate grid, constellation figures, the frame's own
// detected stars and the north/east compass. Also which marked objects stand out in a preview.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/ConstellationCatalog.h"
#include "catalog/ObjectKinds.h"
#include "frames/FitsImage.h"
#include "solve/PlateSolution.h"
#include "solve/Wcs.h"

namespace halvora::engine::catalog {

class SkyCatalog;

struct DsoMark {
    std::string Label;                  // designation, then the common name when there is one
    std::optional<std::string> Detail;  // the catalogue type
    double X = 0;
    double Y = 0;
    double SizePx = 0;  // major axis
    std::vector<PixelPoint> Outline;
    double Rank = 0;
    std::optional<double> Magnitude;
    double MajorArcmin = 1;  // 1 when the catalogue has no size
    std::optional<std::string> CommonName;

    ObjectFamily Family() const { return ObjectKinds::FamilyOf(Detail); }
    std::string TypeName() const { return ObjectKinds::NameOf(Detail); }
    bool operator==(const DsoMark&) const = default;
    std::string Describe() const;
};

struct StarMark {
    std::string Name;
    double X = 0;
    double Y = 0;
    double Magnitude = 0;
    bool operator==(const StarMark&) const = default;
    std::string Describe() const;
};

struct GridLine {
    std::vector<PixelPoint> Points;  // one visible run
    std::string Label;
    bool IsRightAscension = false;
    double LabelX = 0;  // the end of the run with the smaller x
    double LabelY = 0;
    bool operator==(const GridLine&) const = default;
    std::string Describe() const;
};

struct CompassVectors {
    double NorthX = 0;
    double NorthY = 0;
    double EastX = 0;
    double EastY = 0;
    bool operator==(const CompassVectors&) const = default;
    std::string Describe() const;
};

struct PreviewLuminance {
    std::vector<uint8_t> Pixels;  // one byte per cell, rows from the top
    int Width = 0;
    int Height = 0;
    int Reduction = 1;  // preview pixels per cell side
    bool operator==(const PreviewLuminance&) const = default;
    std::string Describe() const;
};

struct SkyAnnotations {
    int SensorWidth = 0;
    int SensorHeight = 0;
    std::vector<DsoMark> Objects;  // at most 40, highest Rank first
    std::vector<StarMark> Stars;   // brightest first
    std::vector<GridLine> Grid;    // declination lines first
    double GridStepDeg = 0;
    std::vector<ConstellationMark> Constellations;
    std::vector<PixelPoint> Detected;
    CompassVectors Compass;
    std::optional<solve::Wcs> Projection;  // none in the empty value

    // `catalogue` null takes the shared catalogue; `detected` null gives an empty list.
    static SkyAnnotations Build(const solve::PlateSolution& solution, const SkyCatalog* catalogue = nullptr,
                                const std::vector<PixelPoint>* detected = nullptr);
    // As Build, with the constellation figures given (tests, or callers holding their own).
    static SkyAnnotations Build(const solve::PlateSolution& solution, const SkyCatalog& catalogue,
                                const std::vector<ConstellationFigure>& figures,
                                const std::vector<PixelPoint>* detected);
    SkyAnnotations WithObjects(std::vector<DsoMark> objects) const;
    // The record text form; lists show their length.
    std::string Describe() const;

    static double LimitingMagnitude(double diagonalDeg);
    static double GridStep(double diagonalDeg);
    static std::string DecLabel(double decDeg);
    static std::string RaLabel(double raDeg);
    // The label of a right-ascension grid line: RaLabel, with the seconds of time when the
    // lines are closer than one minute of time (steps under 15′), so neighbours differ.
    static std::string RaGridLabel(double raDeg, double stepDeg);
    static std::vector<GridLine> BuildGrid(const solve::PlateSolution& solution, const solve::Wcs& projection,
                                           double stepDeg);

    bool operator==(const SkyAnnotations&) const = default;
};

class DsoVisibility {
public:
    // Mean of blue, green and red per cell of about max(width, height) / cellLimit preview pixels;
    // cells at the right and bottom edge average only the pixels that exist.
    static PreviewLuminance Luminance(const PreviewImage& preview, int cellLimit);
    // One flag per mark: whether it stands out against its surroundings (true when it cannot be
    // judged). `cellsPerPixel` turns frame pixels into luminance cells.
    static std::vector<bool> Visible(const PreviewLuminance& luminance, const std::vector<DsoMark>& marks,
                                     int sensorHeight, double cellsPerPixel);
};

}  // namespace halvora::engine::catalog
