#pragma once
// Where a frame or picture points on the sky: centre, scale, rotation, field, and the CD matrix of
// a TAN projection whose reference pixel is the centre of a SensorWidth × SensorHeight picture.
// Converts to a Wcs and to and from the FITS WCS cards.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frames/HeaderMap.h"
#include "solve/Wcs.h"

namespace halvora::engine::solve {

class PlateSolution {
public:
    double RaDeg = 0;
    double DecDeg = 0;
    double PixelScaleArcsec = 0;
    double RotationDeg = 0;
    double FovWidthDeg = 0;
    double FovHeightDeg = 0;
    int32_t Matched = 0;
    int32_t SensorWidth = 0;
    int32_t SensorHeight = 0;
    double CdXX = 0;  // radians per pixel, the layout of Wcs::Cd and of CD1_1 … CD2_2
    double CdXY = 0;
    double CdYX = 0;
    double CdYY = 0;

    bool HasWcs() const;
    Wcs ToWcs() const;

    // The eleven cards in their order (keyword, value text; the writer quotes the two texts).
    // `bin`: how many times smaller the receiving picture is than the sensor size.
    std::vector<std::pair<std::string, std::string>> ToFitsWcsCards(int bin) const;

    // The solution of a header whose matrix (in any FITS form: CD, PC and CDELT, CDELT and CROTA2)
    // and centred reference pixel describe a width × height picture; nullopt for missing or
    // unreadable cards, an off-centre reference pixel or a singular matrix.
    static std::optional<PlateSolution> FromFitsHeader(const HeaderMap& header, int width, int height);

    bool operator==(const PlateSolution&) const = default;
};

}  // namespace halvora::engine::solve
