#pragma once
// How star size and shape change across the field of a frame and of a night: sensor tilt,
// field curvature, or an even field.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/FieldShape.h"
#include "measure/Star.h"

namespace halvora::engine {

// Per-cell FWHM in pixels with its one-paragraph description.
struct FwhmMap {
    std::vector<double> Cells;  // NaN for a cell with fewer than 3 stars
    std::string Text;
    double Median = 0;
    int Cols = 0;
    int Rows = 0;
    bool Even = true;
    std::optional<double> PixelScale;
};

// A night's optics, combined from its frames' field shapes.
struct FieldOptics {
    FwhmMap Map;
    std::vector<double> E1;
    std::vector<double> E2;
    double Tilt = 0;
    double TiltAngle = 0;
    double Edges = 0;
    double Radial = 0;
    double CenterEllip = 0;
    int Frames = 0;
    bool TiltConfirmed = false;
    bool EdgesConfirmed = false;
    bool RadialConfirmed = false;
};

// Stacked star profile of one of the 3 × 3 regions of a frame.
struct RegionProfile {
    PreviewImage Profile;
    int StarCount = 0;
    double MedianEllip = 0;  // NaN when the region has no measured star
    double MedianFwhm = 0;
};

class FieldMapper {
public:
    struct Shape {
        double Tilt = 0;
        double Edges = 0;
        double Angle = 0;
        bool Round = false;
        bool operator==(const Shape&) const = default;
        // "Shape { Tilt = …, Edges = …, Angle = …, Round = True }"
        std::string Describe() const;
    };

    // Stars that are unsaturated with a positive AdaptiveFwhm and a WeightedEllip, in input order.
    static std::vector<Star> Measured(std::span<const Star> stars);
    static std::optional<FieldShape> ShapeOf(std::span<const Star> stars, int width, int height, int cols);
    static std::optional<FwhmMap> Map(std::span<const Star> stars, int width, int height,
                                      std::optional<double> pixelScale, int cols);
    static std::vector<double> CellValues(std::span<const Star> stars, int width, int height, int cols, int rows);
    static std::optional<Shape> Fit(std::span<const double> cells, int cols, int rows, double scale);
    // Gauss–Jordan on copies of a (row-major n × n) and b; nullopt when singular.
    static std::optional<std::vector<double>> Solve(std::vector<std::vector<double>> a, std::vector<double> b);
    static std::pair<std::string, bool> Describe(const std::optional<Shape>& fit,
                                                 const std::pair<std::optional<Shape>, std::optional<Shape>>& halves);
    static std::optional<FieldOptics> Combine(std::span<const FieldShape> shapes, std::optional<double> pixelScale,
                                              int minFrames, double scale);
    static std::string Side(double angle);
    static std::vector<RegionProfile> Regions(const FitsImage& image, std::span<const Star> stars, int radius,
                                              int zoom);

    // Grid rows for a frame of the given size: round(cols·H/W), at least 2.
    static int RowsFor(int width, int height, int cols);
};

// Star ellipticity ↔ the elongation percentage shown to users.
class Elongation {
public:
    static double Percent(double ellipticity);
    static double Ellipticity(double percent);
};

class Select {
public:
    // Both reorder `values`.
    static float NthElement(std::span<float> values, int n);
    static double Percentile(std::span<float> values, double p);
};

}  // namespace halvora::engine
