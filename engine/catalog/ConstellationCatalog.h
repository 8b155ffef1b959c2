#pragma once
// The stick figures of the 88 constellations and their visible pieces in a solved picture.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Resources.h"
#include "solve/V3.h"
#include "solve/Wcs.h"

namespace halvora::engine::catalog {

using PixelPoint = std::array<double, 2>;  // (x, y)
using SkyPoint = std::array<double, 2>;    // (ra, dec) degrees

struct ConstellationFigure {
    std::string Abbreviation;
    std::string Name;
    std::vector<std::vector<SkyPoint>> Lines;  // each polyline has at least two points

    bool operator==(const ConstellationFigure&) const = default;
};

struct ConstellationMark {
    std::string Abbreviation;
    std::string Name;
    std::vector<std::vector<PixelPoint>> Lines;  // visible pieces, clipped to the frame
    std::vector<PixelPoint> Stars;               // vertices inside the frame
    PixelPoint LabelAt{};
    double Visible = 0;                          // share of the figure's angular length inside

    bool operator==(const ConstellationMark&) const = default;
    std::string Describe() const;
};

class ConstellationCatalog {
public:
    // Reads "Catalog.constellations.csv"; MissingKeyError "Missing embedded constellations.csv"
    // when absent.
    static std::vector<ConstellationFigure> Load();
    static std::vector<ConstellationFigure> Load(const ResourceFinder& find);
    static std::vector<ConstellationFigure> Parse(std::string_view text);

    // The process-wide figures, read once; a failed reading is remembered.
    static const std::vector<ConstellationFigure>& Figures();

    static std::vector<ConstellationMark> InFrame(const solve::Wcs& projection, int width, int height,
                                                  const solve::V3& centre, double radiusRad, double degreesPerPixel);
    static std::vector<ConstellationMark> InFrame(const std::vector<ConstellationFigure>& figures,
                                                  const solve::Wcs& projection, int width, int height,
                                                  const solve::V3& centre, double radiusRad, double degreesPerPixel);

    struct ClipResult {
        bool Any = false;
        PixelPoint Start{};
        PixelPoint End{};
        bool EndCut = false;
    };
    // Liang–Barsky clip of a segment against −0.5 … W − 0.5 by −0.5 … H − 0.5.
    static ClipResult Clip(int width, int height, double x0, double y0, double x1, double y1);
    static solve::V3 Slerp(const solve::V3& a, const solve::V3& b, double theta, double t);
};

}  // namespace halvora::engine::catalog
