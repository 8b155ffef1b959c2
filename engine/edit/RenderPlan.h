#pragma once
// What a render needs of one layer, made once before the bands run: the stretch fit, lookup
// tables with the curves, contrast and star tightness folded in, and the clamped look values.
// The band renderers read it without locks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/edit/LayerLook.h"
#include "engine/edit/StretchLevels.h"
#include "frames/Stretch.h"

namespace halvora::engine::edit {

// The planes a band reads: binned planes (rows top first) or full planes (rows bottom first).
struct LayerView {
    std::vector<const float*> Planes;
    int32_t Width = 0;
    int32_t Height = 0;
    bool BottomFirst = false;
    bool Present = true;

    bool IsColour() const { return Planes.size() == 3; }
    // Index of display pixel (x, y).
    size_t IndexOf(int32_t x, int32_t y) const {
        const int32_t row = BottomFirst ? Height - 1 - y : y;
        return static_cast<size_t>(row) * static_cast<size_t>(Width) + static_cast<size_t>(x);
    }
};

inline double Smooth(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x * x * (3 - 2 * x)); }
inline double Lum(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

constexpr int kLutSteps = 4096;

class Plan {
public:
    using Lut = std::vector<float>;

    Stretch::Curve StretchFit;
    StretchLevels Levels;  // StretchFit, ready for per-pixel use
    Lut MasterLut;
    std::array<Lut, 3> ChannelLuts;
    std::optional<std::array<double, 6>> LumBySector;
    std::optional<std::array<double, 6>> HueBySector;
    std::optional<std::array<double, 3>> ColourGains;
    std::optional<std::array<Stretch::Curve, 3>> ChannelFits;
    std::optional<std::array<StretchLevels, 3>> ChannelLevels;  // set with ChannelFits
    std::shared_ptr<const std::vector<float>> ToneMask;
    std::shared_ptr<const std::vector<float>> CoreTint;
    double Saturation = 1;
    std::array<double, 6> SatBySector{1, 1, 1, 1, 1, 1};
    double ColorKeep = 0;
    double CoreSoftness = 0;
    double HighlightCompress = 0;
    double ChannelStretch = 0;
    double ScnrAmount = 0;
    double Shadows = 0, Highlights = 0, DarkStructures = 0, FineDetail = 0;
    double HaloMagenta = 0;
    double StarReduce = 0;
    bool HasSectorSat = false;
    bool IsColour = false;
    bool IsLinearSky = false;
    bool ScnrMaximum = false;
    bool KeepBrightness = true;
    bool ScnrMagenta = false;
    bool StarReduceHalo = true;
    // Tables that map every step to itself: looking them up only clamps and rounds to float.
    bool MasterIsIdentity = false;
    std::array<bool, 3> ChannelIsIdentity{false, false, false};

    static Plan Of(const Stretch::Curve& fit, const LayerLook& look, int planeCount, LayerKind kind);
    static std::array<double, 3> BalanceGains(double temperature, double tint);
    // Inline: the band renderer reads six tables per pixel.
    static float Lookup(const Lut& table, double x) { return Lookup(table.data(), table.size(), x); }
    // The same over n steps at table, with the end step a selection, so a row loop vectorises.
    static float Lookup(const float* table, size_t n, double x) {
        x = std::isnan(x) ? 0.0 : std::min(std::max(x, 0.0), 1.0);
        const double p = static_cast<double>(n - 1) * x;
        const size_t last = n - 1, step = static_cast<size_t>(p);
        const size_t i = std::min(step, last > 0 ? last - 1 : 0), j = std::min(i + 1, last);
        const float inner = static_cast<float>(table[i] + (table[j] - table[i]) * (p - static_cast<double>(i)));
        return step < last ? inner : table[last];
    }
    // Lookup in an identity table, without reading it: the interpolation there is exact (and
    // never gives -0, hence the + 0).
    static float Pass(double x) {
        return static_cast<float>((std::isnan(x) ? 0.0 : std::min(std::max(x, 0.0), 1.0)) + 0.0);
    }
    // Lookup, or Pass when the table is known to be the identity.
    static float Lookup(const Lut& table, bool identity, double x) { return identity ? Pass(x) : Lookup(table, x); }
    static bool IsIdentity(const Lut& table);
};

// Hue in sectors 0–6 (red 0, yellow 1, green 2, cyan 3, blue 4, magenta 5); c = max − min.
double HueOf(double r, double g, double b, double c, double max);
double SectorSat(int sector, const Plan& plan);
double HueSaturationMultiplier(const Plan& plan, double r, double g, double b);
double HueReach(const std::array<double, 6>& values, double r, double g, double b);
double HueOffset(const std::array<double, 6>& values, double r, double g, double b);
// Turns the hue by shift sectors, keeping the luminance and staying in gamut.
std::array<double, 3> TurnHue(double r, double g, double b, double shift);

// The band renderer's hue steps a row at a time in vector lanes, with the same values as the
// per-pixel forms: HueSaturationMultiplier of each pixel; the hue's own luminance (HueReach,
// weighted by chroma and, over a linear sky, by brightness above the sky level K over Wd) applied
// in place; and each pixel's hue turn (HueOffset, weighted alike), 0 where the pixel has too little
// colour to turn.
void HueSaturationRow(const Plan& plan, const double* r, const double* g, const double* b, double* out, size_t n);
void HueLuminanceRow(const std::array<double, 6>& values, bool linearSky, double K, double Wd, double* r, double* g,
                     double* b, size_t n);
void HueTurnRow(const std::array<double, 6>& values, bool linearSky, double K, double Wd, const double* r,
                const double* g, const double* b, double* turn, size_t n);

// Plan::Lookup of n values in place, a row at a time in vector lanes: the same values.
void LookupRow(const float* table, size_t size, double* x, size_t n);

// A colour layer's values before its colour steps (saturation, the hue steps, SCNR, halos), which
// only the look's colour settings change: 3 floats a pixel and whether the pixel is black, at the
// band's first pixel. A band either keeps them (Kept false: written) or starts from them (Kept true).
struct BandBase {
    float* Values = nullptr;
    unsigned char* Black = nullptr;
    bool Kept = false;
};

// Renders rows × width display pixels from (x0, y0) of the view into output (3 floats per
// pixel); ratioMask and the plan's CoreTint are read at ratioOffset + row × width + column.
// base (for a colour plan only) is written, or read instead of the steps before the colour ones.
void RenderBand(const LayerView& view, const Plan& plan, int32_t x0, int32_t y0, int32_t width, int32_t rows,
                float* output, const float* ratioMask, size_t ratioOffset, const BandBase* base = nullptr);

// How the two layers of a band are put together.
struct Composition {
    bool StarsOnly = false;
    double Opacity = 1;  // the stars look's
};

// Display values (3 a pixel) to blue, green, red and opaque bytes: clamped to 0–1, NaN as 0,
// rounded with halves to even.
void ToBgraRow(const float* rgb, uint8_t* bytes, size_t pixelCount);
// The same to 16-bit words, of all three values a pixel or (channels 1) of the first.
void ToWordsRow(const float* rgb, uint16_t* words, size_t pixelCount, int channels);

// The stars band's values screen-blended over the sky band's (over black when sky is null).
void ScreenBlend(const float* sky, const float* stars, double opacity, size_t values, float* output);

// Sky band, then the stars band screen-blended over it (over black when StarsOnly).
void ComposeBand(const LayerView& skyView, const Plan& skyPlan, const LayerView* starsView, const Plan* starsPlan,
                 const Composition& composition, int32_t x0, int32_t y0, int32_t width, int32_t rows, float* skyBuffer,
                 float* starsBuffer, float* output, const float* skyMask, size_t ratioOffset, const float* starsMask);

}  // namespace halvora::engine::edit
