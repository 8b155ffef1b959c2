#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/Error.h"
#include "core/NanOrder.h"
#include "engine/stacking/FrameStacker.h"

using halvora::engine::FitsImage;
using halvora::engine::Star;
using halvora::engine::BayerLayout;
using halvora::engine::stacking::FrameStacker;
using halvora::engine::stacking::RegistrationResult;
using halvora::engine::stacking::SimilarityTransform;
using halvora::engine::stacking::SkyPolynomial2D;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> Flat(int w, int h, float v) { return std::vector<float>(size_t(w) * h, v); }

// A Gaussian star of the given total flux on a flat background.
void AddStar(std::vector<float>& plane, int w, int h, double cx, double cy, double flux, double sigma) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            plane[size_t(y) * w + x] += float(flux * std::exp(-d2 / (2 * sigma * sigma)) / (2 * std::numbers::pi * sigma * sigma));
        }
}

// The scan's rule written out pixel by pixel: the eight neighbours at distance `s` sorted (NaN
// first), their median, the deviation from it, sigma from the median of the absolute deviations,
// and the hot and cold tests, all decided on the untouched plane. Sigma is floored at 1.
std::vector<float> CleanedPixelByPixel(const std::vector<float>& plane, int w, int h, int s, double k) {
    std::vector<float> out = plane;
    const double t = std::max(4.0, k);
    const int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1}, dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    for (int y = s; y < h - s; ++y)
        for (int x = s; x < w - s; ++x) {
            const double v = plane[size_t(y) * w + x];
            if (std::isnan(v)) continue;
            double n[8], a[8];
            for (int j = 0; j < 8; ++j) n[j] = plane[size_t(y + s * dy[j]) * w + x + s * dx[j]];
            std::sort(n, n + 8, halvora::engine::core::NanFirstLess{});
            const double med = (n[3] + n[4]) / 2, dev = v - med;
            if (!(std::fabs(dev) > t)) continue;
            for (int j = 0; j < 8; ++j) a[j] = std::fabs(n[j] - med);
            std::sort(a, a + 8, halvora::engine::core::NanFirstLess{});
            const double sigma = std::max((a[3] + a[4]) * 0.7413, 1.0);
            const bool hot = dev > k * sigma && n[6] - med < std::max(3.5 * sigma, 0.12 * dev);
            const bool cold = -dev > k * sigma && med - n[1] < std::max(3.5 * sigma, 0.12 * std::fabs(dev));
            if (hot || cold) out[size_t(y) * w + x] = float(med);
        }
    return out;
}

}  // namespace

TEST(FramePreparation, DefectScanFollowsItsRuleAtEveryPixel) {
    // Whole-number noise (ties at the median), fractional noise at two scales, and noise so low that
    // the floor of 1 and the 4-ADU minimum decide; each with hot and cold pixels, pairs, blanks and
    // values placed just around the thresholds. The scan's quick sweep may only pass pixels on to
    // the full test, never settle one the rule would replace.
    const int w = 700, h = 40;
    struct Noise {
        double level, sigma;
        bool whole;
    };
    for (const Noise& noise : {Noise{500, 20, true}, Noise{500, 20, false}, Noise{0.02, 0.001, false},
                               Noise{30000, 3, false}, Noise{100, 0.4, true}})
        for (int step : {1, 2}) {
            std::mt19937 rng(11 + step);
            std::normal_distribution<double> sky(noise.level, noise.sigma);
            std::uniform_real_distribution<double> u(0, 1);
            std::vector<float> plane(size_t(w) * h);
            for (float& v : plane) v = float(noise.whole ? std::round(sky(rng)) : sky(rng));
            for (int i = 0; i < 600; ++i) {
                const size_t at = size_t(rng() % plane.size());
                const double kick = noise.sigma * (3 + 10 * u(rng)) + 4 * u(rng) + 2;
                plane[at] = float(plane[at] + (i % 2 ? kick : -kick));
                if (i % 7 == 0 && at + 1 < plane.size()) plane[at + 1] = plane[at];
                if (i % 29 == 0) plane[at] = kNaN;
            }
            const std::vector<float> expected = CleanedPixelByPixel(plane, w, h, step, 6.0);
            ASSERT_NE(std::memcmp(expected.data(), plane.data(), plane.size() * sizeof(float)), 0);
            std::vector<float> scanned = plane;
            FrameStacker::CleanIsolatedDefectsCpu(scanned, w, h, step, 6.0);
            size_t differ = 0;
            for (size_t i = 0; i < plane.size(); ++i)
                if (std::memcmp(&scanned[i], &expected[i], sizeof(float)) != 0) ++differ;
            EXPECT_EQ(differ, 0u) << noise.level << " " << noise.sigma << " step " << step;
        }
}

TEST(FramePreparation, IsolatedDefectsTable) {
    const int w = 15, h = 9;
    struct Case {
        std::vector<int> bright;     // columns of 5000 pixels on row 4
        std::vector<float> expected;  // their values afterwards
    };
    const Case cases[] = {{{7}, {100}}, {{6, 7}, {100, 100}}, {{6, 7, 8}, {100, 5000, 100}}};
    for (const Case& c : cases) {
        auto plane = Flat(w, h, 100);
        for (int x : c.bright) plane[size_t(4) * w + x] = 5000;
        FrameStacker::CleanIsolatedDefectsCpu(plane, w, h, 1, 6.0);
        for (size_t i = 0; i < c.bright.size(); ++i) EXPECT_EQ(plane[size_t(4) * w + c.bright[i]], c.expected[i]);
    }
    // Four above the neighbours' median is never replaced; a cold pixel is.
    auto plane = Flat(w, h, 100);
    plane[size_t(4) * w + 4] = 104;
    plane[size_t(4) * w + 10] = 0;
    FrameStacker::CleanIsolatedDefectsCpu(plane, w, h, 1, 6.0);
    EXPECT_EQ(plane[size_t(4) * w + 4], 104);
    EXPECT_EQ(plane[size_t(4) * w + 10], 100);
    // Too small for step 2.
    auto tiny = std::vector<float>{1, 1, 1, 1, 9000, 1, 1, 1, 1};
    const auto copy = tiny;
    FrameStacker::CleanIsolatedDefectsCpu(tiny, 3, 3, 2, 6.0);
    EXPECT_EQ(tiny, copy);
}

namespace {

// Sky 500 with whole-number Gaussian noise of sigma 20, as a camera's frames hold it.
std::vector<float> NoisySky(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> sky(500, 20);
    std::vector<float> plane(size_t(w) * h);
    for (float& v : plane) v = float(std::round(sky(rng)));
    return plane;
}

// Prepares the plane as a mono frame or as an RGGB mosaic; returns the defect scan's replacements
// and leaves the cleaned plane (or mosaic) in `plane`.
std::vector<FrameStacker::DefectFix> PrepareAndClean(std::vector<float>& plane, int w, int h, bool mosaic) {
    FitsImage image;
    if (mosaic) {
        image.RawWidth = w;
        image.RawMosaic = plane;
        image.Header.Set("BAYERPAT", "RGGB");
    } else {
        image.Width = w;
        image.Height = h;
        image.Pixels = plane;
    }
    std::optional<BayerLayout> layout;
    std::optional<std::vector<FrameStacker::DefectFix>> fixes;
    auto loaded = FrameStacker::Prepare(image, mosaic, nullptr, layout, nullptr, false, &fixes);
    plane = mosaic ? *image.RawMosaic : loaded.Detect.Pixels;
    return fixes ? *fixes : std::vector<FrameStacker::DefectFix>{};
}

}  // namespace

TEST(FramePreparation, PreparingAFrameCleansItByTheRuleOnItsNeighboursAlone) {
    // A mono frame and an RGGB mosaic of sky 500 with noise 20: preparing cleans them exactly as the
    // rule judges each pixel on its eight neighbours (of one colour on a mosaic), sigma floored at 1.
    const int w = 400, h = 300;
    for (bool mosaic : {false, true}) {
        const int s = mosaic ? 2 : 1;
        std::vector<float> plane = NoisySky(w, h, mosaic ? 3 : 2);
        // Hot and cold pixels well clear of the noise, a pair of neighbours (of one colour on a
        // mosaic) and a run of three, whose middle has two bright neighbours and stays.
        struct Defect {
            int x, y;
            float value;
            bool replaced;
        };
        const Defect defects[] = {{40, 40, 5000, true},      {80, 60, 800, true},         {120, 80, 200, true},
                                  {160, 100, 0, true},       {200, 120, 5000, true},      {200 + s, 120, 5000, true},
                                  {240, 160, 5000, true},    {240 + s, 160, 5000, false}, {240 + 2 * s, 160, 5000, true},
                                  {280, 200, 650, true}};
        for (const Defect& d : defects) plane[size_t(d.y) * w + d.x] = d.value;
        const std::vector<float> expected = CleanedPixelByPixel(plane, w, h, s, 6.0);
        std::vector<float> cleaned = plane;
        const auto found = PrepareAndClean(cleaned, w, h, mosaic);
        size_t differ = 0, changed = 0;
        for (size_t i = 0; i < plane.size(); ++i) {
            differ += std::memcmp(&cleaned[i], &expected[i], sizeof(float)) != 0;
            changed += std::memcmp(&plane[i], &expected[i], sizeof(float)) != 0;
        }
        EXPECT_EQ(differ, 0u) << "mosaic " << mosaic;
        EXPECT_EQ(found.size(), changed) << "mosaic " << mosaic;
        for (const Defect& d : defects) {
            const float v = cleaned[size_t(d.y) * w + d.x];
            if (d.replaced) EXPECT_NEAR(v, 500, 60) << d.x << "," << d.y << " mosaic " << mosaic;
            else EXPECT_EQ(v, d.value) << d.x << "," << d.y << " mosaic " << mosaic;
        }
    }
}

TEST(FramePreparation, EffectiveFwhm) {
    std::vector<Star> stars(4);
    for (Star& s : stars) s.Fwhm = 3, s.Ellipticity = 0.2;
    EXPECT_EQ(FrameStacker::MeasureEffectiveFwhm(stars), 0);
    stars.resize(7, stars[0]);
    EXPECT_DOUBLE_EQ(FrameStacker::MeasureEffectiveFwhm(stars), 3 / 0.9);
    for (Star& s : stars) s.Saturated = true;
    EXPECT_EQ(FrameStacker::MeasureEffectiveFwhm(stars), 0);
}

TEST(FramePreparation, ApertureMeasuresAPlantedStar) {
    const int w = 80, h = 80;
    auto plane = Flat(w, h, 200);
    AddStar(plane, w, h, 40.3, 39.6, 50000, 1.5);
    EXPECT_NEAR(FrameStacker::Aperture(plane, w, h, 40.3, 39.6, 8), 50000, 250);
    // Too near the edge (9 + r pixels) or touching a NaN: not measurable.
    EXPECT_TRUE(std::isnan(FrameStacker::Aperture(plane, w, h, 12, 40, 4)));
    plane[size_t(40) * w + 52] = kNaN;
    EXPECT_TRUE(std::isnan(FrameStacker::Aperture(plane, w, h, 40.3, 39.6, 4)));
}

TEST(FramePreparation, ApertureRatioNeedsEightStars) {
    const int w = 400, h = 100;
    auto frame = Flat(w, h, 100);
    FrameStacker::ReferenceFluxes reference;
    RegistrationResult registration;
    registration.FluxRatio = 3.5;
    for (int i = 0; i < 8; ++i) {
        const double x = 30 + 45 * i, y = 50;
        AddStar(frame, w, h, x, y, 10000, 1.2);
        reference[{x + 1, y}] = 20000;
        registration.Matches.push_back({x, y, x + 1, y});
    }
    RegistrationResult seven = registration;
    seven.Matches.resize(7);
    EXPECT_EQ(FrameStacker::ApertureRatio(reference, frame, w, h, seven, 5), 3.5);
    EXPECT_NEAR(FrameStacker::ApertureRatio(reference, frame, w, h, registration, 5), 2.0, 0.03);
}

TEST(FramePreparation, SkyLevelTilesAndNormalising) {
    const int w = 300, h = 260;
    auto plane = Flat(w, h, 500);
    EXPECT_EQ(FrameStacker::SkyLevel(plane, w, h), 500);
    EXPECT_EQ(FrameStacker::SkyLevel(Flat(4, 4, kNaN), 4, 4), 0);

    auto tiles = FrameStacker::ComputeTileMediansCpu(plane, w, h, 128);
    EXPECT_EQ(tiles.Rows, 3);
    EXPECT_EQ(tiles.Cols, 3);
    EXPECT_EQ(tiles.Medians[0], 500);
    // A tile whose 256 samples hold only 127 finite values has no median.
    auto sparse = Flat(128, 128, kNaN);
    int kept = 0;
    for (int j = 0; j < 16 && kept < 127; ++j)
        for (int k = 0; k < 16 && kept < 127; ++k, ++kept) sparse[size_t(j * 8) * 128 + k * 8] = 1;
    EXPECT_TRUE(std::isnan(FrameStacker::ComputeTileMediansCpu(sparse, 128, 128, 128).Medians[0]));
    sparse[size_t(15 * 8) * 128 + 15 * 8] = 1;
    EXPECT_EQ(FrameStacker::ComputeTileMediansCpu(sparse, 128, 128, 128).Medians[0], 1);

    // Without normalize the reference's sky is taken off and the scale is left alone.
    FrameStacker::Prepared state;
    state.PlaneSky = {480};
    state.Scale = 2;
    std::vector<float> copy = plane;
    std::vector<std::span<float>> spans{copy};
    const double referenceSky[] = {450};
    FrameStacker::Normalise(spans, w, h, state, referenceSky, false);
    EXPECT_EQ(copy[7], 50);
    copy = plane;
    spans = {copy};
    FrameStacker::Normalise(spans, w, h, state, referenceSky, true);
    EXPECT_EQ(copy[7], 40);
}

TEST(FramePreparation, NormalisingTileByTileGivesTheSameFrameAndTiles) {
    // Partial tiles at the right and bottom, a blank patch that leaves one tile too few samples,
    // and a second plane with a sky of its own.
    const int w = 300, h = 170, t = 64;
    std::mt19937 rng(4);
    std::normal_distribution<float> sky(480, 15);
    std::vector<float> plane(size_t(w) * h);
    for (float& v : plane) v = sky(rng);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) plane[size_t(y) * w + x] = kNaN;
    FrameStacker::Prepared state;
    state.PlaneSky = {478.25, 455.5};
    state.Scale = 1.0137;
    for (size_t p = 0; p < 2; ++p) {
        std::vector<float> apart = plane, together = plane;
        const std::vector<std::span<float>> spans{apart};
        FrameStacker::Prepared one = state;
        one.PlaneSky = {state.PlaneSky[p]};
        FrameStacker::Normalise(spans, w, h, one, {}, true);
        const auto tiles = FrameStacker::ComputeTileMediansCpu(apart, w, h, t);
        const auto fused = FrameStacker::NormaliseWithTileMedians(together, w, h, t, state, p);
        EXPECT_EQ(std::memcmp(apart.data(), together.data(), apart.size() * sizeof(float)), 0) << p;
        ASSERT_EQ(tiles.Medians.size(), fused.Medians.size());
        EXPECT_EQ(tiles.Rows, fused.Rows);
        EXPECT_EQ(tiles.Cols, fused.Cols);
        EXPECT_TRUE(std::isnan(fused.Medians[0]));
        EXPECT_EQ(std::memcmp(tiles.Medians.data(), fused.Medians.data(), tiles.Medians.size() * sizeof(float)), 0);
    }
}

TEST(FramePreparation, MappedReferenceTilesAndSkySurface) {
    const int w = 512, h = 384, t = 128;
    std::vector<float> plane(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[size_t(y) * w + x] = float(x + 2 * y);
    const auto tiles = FrameStacker::ComputeTileMediansCpu(plane, w, h, t);
    const auto same = FrameStacker::MapRefTileMediansToFrame(tiles.Medians, tiles.Rows, tiles.Cols, t, w, h,
                                                             SimilarityTransform::Identity());
    for (size_t i = 0; i < same.size(); ++i) EXPECT_FLOAT_EQ(same[i], tiles.Medians[i]);
    // A frame shifted so far that its tile centres fall outside the reference gets NaN there.
    const auto shifted = FrameStacker::MapRefTileMediansToFrame(tiles.Medians, tiles.Rows, tiles.Cols, t, w, h,
                                                                SimilarityTransform::FromMatrix(1, 0, 0, 1, 400, 0));
    EXPECT_TRUE(std::isnan(shifted[1]));
    EXPECT_FALSE(std::isnan(shifted[0]));

    auto poly = SkyPolynomial2D::Zero(w, h);
    poly.C0 = 10;
    poly.C1 = 4;  // z = 10 + 4u: 6 at x = 0, 14 at the last column
    auto copy = Flat(w, h, 100);
    FrameStacker::SubtractSkyPolyCpu(copy, w, h, poly);
    EXPECT_FLOAT_EQ(copy[0], 94);
    EXPECT_FLOAT_EQ(copy[size_t(w) - 1], 86);
    auto untouched = Flat(w, h, 100);
    FrameStacker::SubtractSkyPolyCpu(untouched, w, h, SkyPolynomial2D::Zero(w, h));
    EXPECT_EQ(untouched[0], 100);
}

TEST(FramePreparation, PrepareMonoAndMosaic) {
    FitsImage mono;
    mono.Width = 20;
    mono.Height = 10;
    mono.Pixels = Flat(20, 10, 300);
    mono.Pixels[55] = 9000;  // an isolated hot pixel
    std::optional<BayerLayout> layout;
    auto loaded = FrameStacker::Prepare(mono, false, nullptr, layout, nullptr, false);
    EXPECT_EQ(loaded.PlaneCount(), 1u);
    EXPECT_EQ(loaded.Plane(0)[55], 300);
    EXPECT_EQ(&loaded.Plane(0), &loaded.Detect.Pixels);

    FitsImage colour;
    colour.RawWidth = 20;
    colour.RawMosaic = Flat(20, 12, 100);
    std::vector<std::string> notes;
    try {
        FrameStacker::Prepare(colour, true, nullptr, layout, &notes, false);
        FAIL() << "a mosaic without a pattern was prepared";
    } catch (const halvora::engine::NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "a raw color mosaic with no Bayer pattern in its header");
    }
    colour.Header.Set("BAYERPAT", "RGGB");
    auto half = FrameStacker::Prepare(colour, true, nullptr, layout, &notes, false);
    ASSERT_TRUE(layout);
    EXPECT_EQ(half.PlaneCount(), 3u);
    EXPECT_EQ(half.Width, 10);
    EXPECT_EQ(half.Height, 6);
    EXPECT_EQ(half.Luminance().size(), 60u);
    auto full = FrameStacker::Prepare(colour, true, nullptr, layout, &notes, true);
    EXPECT_EQ(full.Width, 20);
    EXPECT_EQ(full.Height, 12);
}
