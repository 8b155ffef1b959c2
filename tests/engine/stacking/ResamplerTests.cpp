/*
 * Checks resampling of float planes with six Lanczos weights per axis, from the kernel and weight
 * tables up to whole planes compared bit for bit. Seeded planes mostly go through ResampleAll,
 * which turns a forward transform into an output-to-source map with SourceOf and lets ResampleRows
 * fill an output of equal size; two tests call Row directly to choose row, start column and count.
 * Where equality is exact, the expected sums repeat the same order of float operations, since
 * another grouping could round differently. NaN stands for a pixel without a value. The StackAlign
 * tests cover the identity threshold and the change of zeros into NaN.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/stacking/Resampler.h"
#include "engine/stacking/StackAlign.h"

using halvora::engine::stacking::Resampler;
using halvora::engine::stacking::SimilarityTransform;
using halvora::engine::stacking::StackAlign;

namespace {

// As a margin this switches the undershoot guard off: no pixel can exceed the sum plus infinity.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The seed makes the plane repeatable, and values from 100 to 200 keep zeros out, which
// StackAlign::Resample would turn into NaN.
std::vector<float> RandomPlane(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(100, 200);
    std::vector<float> plane(size_t(w) * h);
    for (float& v : plane) v = u(rng);
    return plane;
}

SimilarityTransform Shift(double dx, double dy) { return SimilarityTransform::FromMatrix(1, 0, 0, 1, dx, dy); }

// `t` moves input to output, so a shift of +0.4 makes output x read source x − 0.4.
std::vector<float> ResampleAll(const std::vector<float>& plane, int w, int h, const SimilarityTransform& t,
                               float margin = kInf) {
    std::vector<float> out(plane.size());
    Resampler::ResampleRows(plane, w, h, Resampler::SourceOf(t, 0, 0), out, 0, 0, w, h, margin);
    return out;
}

}  // namespace

TEST(Resampler, KernelMatchesLanczos3AtKnownPoints) {
    EXPECT_EQ(Resampler::Lanczos3(0), 1.0);
    EXPECT_EQ(Resampler::Lanczos3(3), 0.0);
    EXPECT_EQ(Resampler::Lanczos3(-3.5), 0.0);
    // 3·sin(π/2)·sin(π/6)/(π/2)² = 6/π²
    EXPECT_NEAR(Resampler::Lanczos3(0.5), 6 / (std::numbers::pi * std::numbers::pi), 1e-15);
    const auto kernel = Resampler::KernelTable();
    // 6 · 1024 + 1 entries run from −3 to 3 in steps of 1/1024, both ends included, which puts the
    // centre at 3 · 1024 = 3072.
    ASSERT_EQ(kernel.size(), 6145u);
    EXPECT_EQ(kernel[3072], 1.0f);
    EXPECT_EQ(kernel[0], 0.0f);
    EXPECT_EQ(kernel[6144], 0.0f);
}

TEST(Resampler, EveryPhaseSumsToOne) {
    // 1025 phases of six weights. Phase 1024 is needed because a fraction just below one can round
    // up to a whole pixel.
    ASSERT_EQ(Resampler::WeightTable().size(), 6150u);
    for (int p = 0; p <= 1024; ++p) {
        double sum = 0;
        for (float w : Resampler::WeightsOf(p)) sum += w;
        EXPECT_NEAR(sum, 1.0, 2e-7) << "phase " << p;
    }
    // Phase 0 is the exact sample itself.
    const auto zero = Resampler::WeightsOf(0);
    // Weight j belongs to source pixel floor − 2 + j, so the sample itself has index 2.
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(zero[size_t(j)], j == 2 ? 1.0f : 0.0f, 1e-12);
    // The half position is symmetric.
    const auto half = Resampler::WeightsOf(512);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(half[size_t(j)], half[size_t(5 - j)]);
}

TEST(Resampler, IdentityIsExactInsideWithNanBorders) {
    const int w = 23, h = 17;
    const auto plane = RandomPlane(w, h, 3);
    const auto out = ResampleAll(plane, w, h, SimilarityTransform::Identity());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = out[size_t(y) * w + x];
            // The support runs from floor − 2 to floor + 3 and must fit even where its outer
            // weights are zero. With w = 23, x = 19 still reads up to column 22, while x = 20
            // would need column 23.
            const bool border = x < 2 || y < 2 || x >= w - 3 || y >= h - 3;
            if (border) EXPECT_TRUE(std::isnan(v)) << x << "," << y;
            else EXPECT_EQ(v, plane[size_t(y) * w + x]) << x << "," << y;
        }
}

TEST(Resampler, ConstantPlaneStaysConstantUnderSubPixelMotion) {
    const int w = 40, h = 30;
    std::vector<float> plane(size_t(w) * h, 250.0f);
    const double a = 0.3 * std::numbers::pi / 180;
    const auto t = SimilarityTransform::FromMatrix(std::cos(a), -std::sin(a), std::sin(a), std::cos(a), 0.37, -0.61);
    const auto out = ResampleAll(plane, w, h, t);
    int finite = 0;
    for (float v : out)
        if (!std::isnan(v)) {
            ++finite;
            EXPECT_NEAR(v, 250.0f, 250 * 1e-6);
        }
    // Without this bound an output made wholly of NaN would pass the loop above.
    EXPECT_GT(finite, (w - 6) * (h - 6) / 2);
}

TEST(Resampler, PhaseRoundingTiesToEven) {
    const int w = 12, h = 12;
    const auto plane = RandomPlane(w, h, 5);
    auto sampleAt = [&](double fx) {
        SimilarityTransform map = SimilarityTransform::Identity();
        map.Br = fx;  // output x = 5 reads source x = 5 + fx
        std::vector<float> out(1);
        Resampler::Row(plane, w, h, map, 5, 5, 1, out, kInf, 0);
        return out[0];
    };
    // The window stays at pixels 3 to 8 even for phase 1024, where the weight moves to pixel 6
    // instead of the window moving. The row weights are those of phase 0, as the map has no shift
    // in y.
    auto byPhase = [&](int phase) {
        const auto wx = Resampler::WeightsOf(phase);
        float sum = 0;
        for (int j = 0; j < 6; ++j) {
            const float* row = plane.data() + size_t(5 - 2 + j) * w + (5 - 2);
            float r = wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3];
            r += wx[4] * row[4];
            r += wx[5] * row[5];
            sum += (j == 2 ? 1.0f : 0.0f) * r;
        }
        return sum;
    };
    // 1023.5 goes to the even 1024 and 1022.5 to the even 1022. Rounding halves up would pass the
    // first check but give 1023 in the second.
    EXPECT_EQ(sampleAt(1023.5 / 1024), byPhase(1024));
    EXPECT_EQ(sampleAt(1022.5 / 1024), byPhase(1022));
    EXPECT_NE(byPhase(1024), byPhase(1023));
}

TEST(Resampler, OneNanBlanksASixBySixPatch) {
    const int w = 30, h = 30;
    auto plane = RandomPlane(w, h, 9);
    plane[size_t(15) * w + 15] = std::numeric_limits<float>::quiet_NaN();
    const auto out = ResampleAll(plane, w, h, Shift(0.4, 0.4));
    // Output x reads source x − 0.4: floor = x − 1; support x − 3 … x + 2 covers 15 for x = 13 … 18.
    int blanks = 0;
    // These bounds stay clear of the blank border, so the planted pixel is the only source of NaN
    // here.
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 25; ++x) {
            const bool inPatch = x >= 13 && x <= 18 && y >= 13 && y <= 18;
            EXPECT_EQ(std::isnan(out[size_t(y) * w + x]), inPatch) << x << "," << y;
            blanks += inPatch;
        }
    EXPECT_EQ(blanks, 36);
}

TEST(Resampler, UndershootGuardTakesTheBilinearValueBesideABrightStar) {
    const int w = 20, h = 20;
    std::vector<float> plane(size_t(w) * h, 100.0f);
    // A 2 × 2 core of 1000 inside a ring of 20000: the negative lobes pull the Lanczos value
    // between the four core pixels far below all of them.
    for (int y = 8; y <= 11; ++y)
        for (int x = 8; x <= 11; ++x)
            plane[size_t(y) * w + x] = (y == 9 || y == 10) && (x == 9 || x == 10) ? 1000.0f : 20000.0f;
    const auto t = Shift(-0.5, -0.5);  // output (x, y) reads source (x + 0.5, y + 0.5)
    const auto free = ResampleAll(plane, w, h, t);
    const auto guarded = ResampleAll(plane, w, h, t, 5.0f);
    // Output (9, 9) sits at source (9.5, 9.5), between the four bright pixels.
    const float bilinear = 1000.0f;
    EXPECT_LT(free[size_t(9) * w + 9] + 5.0f, bilinear);
    EXPECT_FLOAT_EQ(guarded[size_t(9) * w + 9], bilinear);
    // Far away the guard changes nothing.
    EXPECT_EQ(free[size_t(3) * w + 15], guarded[size_t(3) * w + 15]);
}

TEST(StackAlign, IdentityTest) {
    // Both shifts have 0.2 as their larger component, so that alone can't decide; their lengths
    // are about 0.22 and 0.28.
    EXPECT_TRUE(StackAlign::IsIdentity(Shift(0.2, 0.1)));
    EXPECT_FALSE(StackAlign::IsIdentity(Shift(0.2, 0.2)));
    EXPECT_FALSE(StackAlign::IsIdentity(SimilarityTransform::FromMatrix(1.001, 0, 0, 1.001, 0, 0)));
}

TEST(StackAlign, ResampleTurnsZerosIntoNanInTheCallersPlanes) {
    const int w = 16, h = 16;
    std::vector<std::vector<float>> planes{RandomPlane(w, h, 1), RandomPlane(w, h, 2)};
    planes[0][size_t(8) * w + 8] = 0.0f;
    // Negative zero compares equal to zero, so it must be blanked too.
    planes[1][size_t(3) * w + 3] = -0.0f;
    const auto out = StackAlign::Resample(planes, w, h, SimilarityTransform::Identity());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(std::isnan(planes[0][size_t(8) * w + 8]));
    EXPECT_TRUE(std::isnan(planes[1][size_t(3) * w + 3]));
    EXPECT_TRUE(std::isnan(out[0][size_t(8) * w + 8]));
    // The support here starts at column and row 8, beyond the blank at (3, 3).
    EXPECT_EQ(out[1][size_t(10) * w + 10], planes[1][size_t(10) * w + 10]);
    std::vector<std::vector<float>> wrong{std::vector<float>(5)};
    EXPECT_THROW(StackAlign::Resample(wrong, w, h, SimilarityTransform::Identity()), std::exception);
}

TEST(Resampler, RowsGiveThePerPixelSumsBitForBit) {
    // Rows are resampled several pixels at a time; each must still be the 6 x 6 sum taken in the
    // order below (rows of six products, then the rows weighted), under rotations, beside blanks and
    // at the guard, and at every start column and row length.
    const int w = 61, h = 47;
    std::vector<float> plane = RandomPlane(w, h, 9);
    plane[size_t(20) * w + 30] = std::numeric_limits<float>::quiet_NaN();
    // A small, very bright block gives the negative lobes enough weight to bring the guard into
    // play.
    for (int y = 30; y < 33; ++y)
        for (int x = 12; x < 15; ++x) plane[size_t(y) * w + x] = 30000.0f;
    const auto weights = Resampler::WeightTable();
    auto expected = [&](const SimilarityTransform& map, int x, int y, float margin) {
        const double sx = map.M00() * x + map.M01() * y + map.Br, sy = map.M10() * x + map.M11() * y + map.Bi;
        const double fx0 = std::floor(sx), fy0 = std::floor(sy);
        // Written as a negation so that a NaN coordinate, for which every comparison is false,
        // also ends up blank.
        if (!(fx0 >= 2 && fy0 >= 2 && fx0 + 3 < w && fy0 + 3 < h)) return std::numeric_limits<float>::quiet_NaN();
        const int ix = int(fx0), iy = int(fy0);
        const float* wx = weights.data() + size_t(std::nearbyint((sx - ix) * 1024.0)) * 6;
        const float* wy = weights.data() + size_t(std::nearbyint((sy - iy) * 1024.0)) * 6;
        float sum = 0.0f;
        for (int j = 0; j < 6; ++j) {
            const float* r = plane.data() + size_t(iy - 2 + j) * w + (ix - 2);
            float row = wx[0] * r[0] + wx[1] * r[1] + wx[2] * r[2] + wx[3] * r[3];
            row += wx[4] * r[4];
            row += wx[5] * r[5];
            sum += wy[j] * row;
        }
        const float* c = plane.data() + size_t(iy) * w + ix;
        const float t = sum + margin;
        // All four neighbours must exceed the sum by more than the margin. A NaN sum fails these
        // comparisons and is returned as it is.
        if (c[0] > t && c[1] > t && c[w] > t && c[w + 1] > t) {
            // The bilinear value uses the true fractions, not the phases rounded to 1/1024.
            const float fx = float(sx - ix), fy = float(sy - iy);
            const float top = c[0] + (c[1] - c[0]) * fx, bottom = c[w] + (c[w + 1] - c[w]) * fx;
            return top + (bottom - top) * fy;
        }
        return sum;
    };
    for (double angle : {0.0, 0.3, -2.0}) {
        const double a = angle * std::numbers::pi / 180;
        const auto map = Resampler::SourceOf(
            SimilarityTransform::FromMatrix(std::cos(a), -std::sin(a), std::sin(a), std::cos(a), 1.37, -0.61), 0, 0);
        for (int x0 : {0, 3}) {
            // Rows of 60 and 57 pixels: 57 is odd, so whatever even number of pixels is taken at a
            // time, some are left over at the end.
            const int count = w - x0 - 1;
            std::vector<float> out(size_t(count) * h);
            // The last argument is where the row begins in `out`, which is packed with `count`
            // pixels per row.
            for (int y = 0; y < h; ++y) Resampler::Row(plane, w, h, map, y, x0, count, out, 50.0f, int64_t(y) * count);
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < count; ++i) {
                    const float want = expected(map, x0 + i, y, 50.0f), got = out[size_t(y) * count + i];
                    // NaN never equals itself, so blanks are tested apart; the other pixels are
                    // compared as bits, which also tells −0 from +0.
                    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << angle << " " << x0 + i << "," << y;
                    else EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
                             << angle << " " << x0 + i << "," << y;
                }
        }
    }
}
