// Folding a sharp luminance stack into soft colour stacks of the same scene: the brightness comes
// from the luminance, the colour from the RGB, the sky sits on the RGB pedestal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/stacking/colour/ColourCombine.h"

using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

constexpr int kW = 256, kH = 256;
constexpr double kColour[3] = {1.2, 1.0, 0.6};  // the scene's colour, red, green, blue
constexpr double kSky[3] = {800, 1000, 700};
constexpr double kLumaOfColour = 0.2126 * 1.2 + 0.7152 * 1.0 + 0.0722 * 0.6;
constexpr double kLumScale = kLumaOfColour / 0.4;  // so the luminance scale to find is 0.4
constexpr double kSkyL = 500, kNoiseRgb = 3, kNoiseL = 2;

struct Point {
    int X, Y;
};
const Point kStars[] = {{60, 60}, {196, 60}, {60, 196}, {196, 196}, {128, 40}, {40, 128}};

// The scene as a sharp luminance stack sees it and as the softer colour stacks see it: the same
// nebula, and stars of the same flux spread wider (their peaks within the 2.2 times the folding
// may lift a pixel by).
std::vector<double> Scene(double starSigma) {
    std::vector<double> out(size_t(kW) * kH, 0.0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double r2 = (x - 128.0) * (x - 128.0) + (y - 128.0) * (y - 128.0);
            double v = 300 * std::exp(-r2 / (2 * 30.0 * 30.0));
            for (const Point& s : kStars) {
                const double d2 = (x - s.X) * (x - s.X) + (y - s.Y) * (y - s.Y);
                v += 2000 * (1.2 * 1.2) / (starSigma * starSigma) * std::exp(-d2 / (2 * starSigma * starSigma));
            }
            out[size_t(y) * kW + x] = v;
        }
    return out;
}

struct Stacks {
    std::vector<double> Sharp = Scene(1.2);
    std::vector<float> Rgb[3], L;
    Stacks() {
        const std::vector<double> soft = Scene(1.6);
        std::mt19937 rng(3);
        std::normal_distribution<double> n(0, 1);
        for (int c = 0; c < 3; ++c) {
            Rgb[c].resize(soft.size());
            for (size_t i = 0; i < soft.size(); ++i) Rgb[c][i] = float(kSky[c] + kColour[c] * soft[i] + kNoiseRgb * n(rng));
        }
        L.resize(Sharp.size());
        for (size_t i = 0; i < Sharp.size(); ++i) L[i] = float(kSkyL + kLumScale * Sharp[i] + kNoiseL * n(rng));
    }
};

double Luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
    ma /= double(a.size());
    mb /= double(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t At(int x, int y) { return size_t(y) * kW + size_t(x); }

}  // namespace

TEST(ColourLuminance, BrightnessFromTheLuminanceColourFromTheRgb) {
    const Stacks s;
    const auto [out, note] = ColourCombine::ApplyLuminance({s.Rgb[0], s.Rgb[1], s.Rgb[2]}, s.L, kW, kH);
    EXPECT_EQ(note, "Luminance folded into RGB (scale ×0.40).");
    for (const auto& plane : out) ASSERT_EQ(plane.size(), size_t(kW) * kH);

    // The sky sits on the middle RGB sky level.
    std::vector<double> corner[3];
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 22; ++x)
            for (int c = 0; c < 3; ++c) corner[c].push_back(out[size_t(c)][At(x, y)]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Median(corner[c]), kSky[0], 1.0) << c;

    // The picture's luminance above the sky follows the sharp scene; the colour stacks alone do not.
    std::vector<double> folded(s.Sharp.size()), soft(s.Sharp.size());
    for (size_t i = 0; i < s.Sharp.size(); ++i) {
        folded[i] = Luma(out[0][i], out[1][i], out[2][i]) - kSky[0];
        soft[i] = Luma(s.Rgb[0][i] - kSky[0], s.Rgb[1][i] - kSky[1], s.Rgb[2][i] - kSky[2]);
    }
    EXPECT_GT(Correlation(folded, s.Sharp), 0.995);
    EXPECT_LT(Correlation(soft, s.Sharp), 0.985);
    for (const Point& p : kStars) {
        const double truth = kLumaOfColour * s.Sharp[At(p.X, p.Y)];
        EXPECT_NEAR(folded[At(p.X, p.Y)], truth, 0.04 * truth) << p.X << "," << p.Y;
        EXPECT_LT(soft[At(p.X, p.Y)], 0.6 * truth);  // the colour stacks' stars are softer
    }

    // The nebula keeps its colour: red and blue against green in its bright core.
    std::vector<double> redToGreen, blueToGreen;
    for (int y = 118; y < 138; ++y)
        for (int x = 118; x < 138; ++x) {
            const double g = out[1][At(x, y)] - kSky[0];
            redToGreen.push_back((out[0][At(x, y)] - kSky[0]) / g);
            blueToGreen.push_back((out[2][At(x, y)] - kSky[0]) / g);
        }
    EXPECT_NEAR(Median(redToGreen), kColour[0], 0.03 * kColour[0]);
    EXPECT_NEAR(Median(blueToGreen), kColour[2], 0.03 * kColour[2]);
}

TEST(ColourLuminance, PixelsWithoutLuminanceOrWithoutColour) {
    Stacks s;
    // No luminance in one patch (the colour is kept, moved onto the pedestal), no colour in another.
    for (int y = 20; y < 40; ++y)
        for (int x = 200; x < 230; ++x) s.L[At(x, y)] = (x % 2) ? 0.0f : std::numeric_limits<float>::quiet_NaN();
    for (int y = 220; y < 240; ++y)
        for (int x = 100; x < 130; ++x)
            for (auto& plane : s.Rgb) plane[At(x, y)] = 0.0f;
    const auto [out, note] = ColourCombine::ApplyLuminance({s.Rgb[0], s.Rgb[1], s.Rgb[2]}, s.L, kW, kH);
    EXPECT_EQ(note, "Luminance folded into RGB (scale ×0.40).");
    for (int y = 20; y < 40; ++y)
        for (int x = 200; x < 230; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out[size_t(c)][At(x, y)] - s.Rgb[c][At(x, y)], kSky[0] - kSky[c], 1.0) << x << "," << y;
    for (int y = 220; y < 240; ++y)
        for (int x = 100; x < 130; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out[size_t(c)][At(x, y)], 0.0f);
}

// The same scene through the whole LRGB combination: the stars of the combined picture are as sharp
// as the luminance stack's, not as soft as the colour stacks'.
TEST(ColourLuminance, LrgbCombinationTakesTheDetailFromTheLuminance) {
    const Stacks s;
    const ColourCombine::Planes lrgb{{'R', s.Rgb[0]}, {'G', s.Rgb[1]}, {'B', s.Rgb[2]}, {'L', s.L}};
    const ColourCombine::Planes rgb{{'R', s.Rgb[0]}, {'G', s.Rgb[1]}, {'B', s.Rgb[2]}};
    const ColourCombineResult withL = ColourCombine::Combine(ColourPalette::Lrgb, lrgb, kW, kH, {}, nullptr, nullptr);
    const ColourCombineResult without = ColourCombine::Combine(ColourPalette::Rgb, rgb, kW, kH, {}, nullptr, nullptr);
    EXPECT_EQ(withL.Note, "no star balance (no stars)");
    auto lumaAbove = [](const ColourCombineResult& r, size_t i, size_t sky) {
        return Luma(r.Linear[0][i], r.Linear[1][i], r.Linear[2][i]) -
               Luma(r.Linear[0][sky], r.Linear[1][sky], r.Linear[2][sky]);
    };
    std::vector<double> folded(s.Sharp.size()), plain(s.Sharp.size());
    for (size_t i = 0; i < s.Sharp.size(); ++i) {
        folded[i] = Luma(withL.Linear[0][i], withL.Linear[1][i], withL.Linear[2][i]);
        plain[i] = Luma(without.Linear[0][i], without.Linear[1][i], without.Linear[2][i]);
    }
    EXPECT_GT(Correlation(folded, s.Sharp), 0.99);
    EXPECT_LT(Correlation(plain, s.Sharp), 0.985);
    // Peak over the flank two pixels out: a sharp star drops much faster.
    for (const Point& p : kStars) {
        const size_t peak = At(p.X, p.Y), flank = At(p.X + 2, p.Y);
        const double sharp = s.Sharp[flank] / s.Sharp[peak];
        EXPECT_NEAR(lumaAbove(withL, flank, At(p.X + 9, p.Y)) / lumaAbove(withL, peak, At(p.X + 9, p.Y)), sharp, 0.08);
        EXPECT_GT(lumaAbove(without, flank, At(p.X + 9, p.Y)) / lumaAbove(without, peak, At(p.X + 9, p.Y)), 0.4);
    }
}
