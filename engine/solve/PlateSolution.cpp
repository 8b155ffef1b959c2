#include "solve/PlateSolution.h"

#include <cmath>
#include <numbers>

#include "core/Error.h"
#include "core/Invariant.h"
#include "frames/WcsMatrix.h"

namespace halvora::engine::solve {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

std::optional<double> ReadNumber(const HeaderMap& header, std::string_view key) {
    const std::string* text = header.Find(key);
    if (!text) return std::nullopt;
    return core::ParseDouble(*text);
}

}  // namespace

bool PlateSolution::HasWcs() const {
    // A NaN element counts as not zero.
    return SensorWidth > 0 && (CdXX != 0 || CdXY != 0 || CdYX != 0 || CdYY != 0);
}

Wcs PlateSolution::ToWcs() const {
    return Wcs({{{CdXX, CdXY}, {CdYX, CdYY}}}, RaDeg * std::numbers::pi / 180, DecDeg * std::numbers::pi / 180,
               (SensorWidth - 1) * 0.5, (SensorHeight - 1) * 0.5);
}

std::vector<std::pair<std::string, std::string>> PlateSolution::ToFitsWcsCards(int bin) const {
    if (bin < 1) throw ArgumentError("The binning factor must be at least 1.");
    using core::FormatShortest;
    const double b = bin;
    return {
        {"CTYPE1", "RA---TAN"},
        {"CTYPE2", "DEC--TAN"},
        {"CRPIX1", FormatShortest((SensorWidth / bin - 1) * 0.5 + 1)},
        {"CRPIX2", FormatShortest((SensorHeight / bin - 1) * 0.5 + 1)},
        {"CRVAL1", FormatShortest(RaDeg)},
        {"CRVAL2", FormatShortest(DecDeg)},
        {"CD1_1", FormatShortest(CdXX * kDegreesPerRadian * b)},
        {"CD1_2", FormatShortest(CdXY * kDegreesPerRadian * b)},
        {"CD2_1", FormatShortest(CdYX * kDegreesPerRadian * b)},
        {"CD2_2", FormatShortest(CdYY * kDegreesPerRadian * b)},
        {"RADESYS", "ICRS"},
    };
}

std::optional<PlateSolution> PlateSolution::FromFitsHeader(const HeaderMap& header, int width, int height) {
    const std::optional<double> crval1 = ReadNumber(header, "CRVAL1"), crval2 = ReadNumber(header, "CRVAL2");
    // The matrix in any of the forms FITS allows: a solution written by another program (astropy
    // writes PC and CDELT) places a picture as well as one of ours.
    const std::optional<WcsMatrix> matrix = WcsMatrix::FromHeader(header);
    const std::optional<double> crpix1 = ReadNumber(header, "CRPIX1"), crpix2 = ReadNumber(header, "CRPIX2");
    if (!crval1 || !crval2 || !matrix || !crpix1 || !crpix2) return std::nullopt;
    // Only a reference pixel within one pixel of the centre: the solution then assumes the centre.
    // Written as "not within" so that a NaN reference pixel is refused too.
    if (!(std::fabs(*crpix1 - (width + 1) * 0.5) <= 1) || !(std::fabs(*crpix2 - (height + 1) * 0.5) <= 1))
        return std::nullopt;

    PlateSolution s;
    s.RaDeg = *crval1;
    s.DecDeg = *crval2;
    s.SensorWidth = width;
    s.SensorHeight = height;
    s.CdXX = matrix->Cd[0][0] * kRadiansPerDegree;
    s.CdXY = matrix->Cd[0][1] * kRadiansPerDegree;
    s.CdYX = matrix->Cd[1][0] * kRadiansPerDegree;
    s.CdYY = matrix->Cd[1][1] * kRadiansPerDegree;
    const Wcs w = s.ToWcs();
    s.PixelScaleArcsec = std::sqrt(std::fabs(w.Det())) * 180 / std::numbers::pi * 3600;
    s.RotationDeg = w.RotationDegrees();
    s.FovWidthDeg = width * s.PixelScaleArcsec / 3600;
    s.FovHeightDeg = height * s.PixelScaleArcsec / 3600;
    // A matrix that folds the picture onto a line (or holds no number) places nothing.
    if (!s.HasWcs() || !(std::isfinite(w.Det()) && w.Det() != 0)) return std::nullopt;
    return s;
}

}  // namespace halvora::engine::solve
