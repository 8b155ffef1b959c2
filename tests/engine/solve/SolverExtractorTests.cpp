#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "solve/SolverExtractor.h"

using namespace halvora::engine::solve;

namespace {

struct TrueStar {
    double X, Y, Flux;
};

// A 16-bit frame: sky with a gentle gradient, Gaussian stars, Gaussian read noise, clipped at 65535.
std::vector<uint16_t> Render(int w, int h, const std::vector<TrueStar>& stars, double sky, double noise,
                             double psfSigma, uint64_t seed) {
    std::vector<double> img(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img[static_cast<size_t>(y) * w + x] = sky + 0.05 * x - 0.03 * y;
    const int reach = static_cast<int>(std::ceil(5 * psfSigma));
    for (const TrueStar& s : stars) {
        const double norm = s.Flux / (2 * M_PI * psfSigma * psfSigma);
        for (int y = std::max(0, int(s.Y) - reach); y <= std::min(h - 1, int(s.Y) + reach); ++y)
            for (int x = std::max(0, int(s.X) - reach); x <= std::min(w - 1, int(s.X) + reach); ++x) {
                const double dx = x - s.X, dy = y - s.Y;
                img[static_cast<size_t>(y) * w + x] += norm * std::exp(-(dx * dx + dy * dy) / (2 * psfSigma * psfSigma));
            }
    }
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0, noise);
    std::vector<uint16_t> out(img.size());
    for (size_t i = 0; i < img.size(); ++i) out[i] = static_cast<uint16_t>(std::clamp(img[i] + g(rng), 0.0, 65535.0));
    return out;
}

}  // namespace

TEST(SolverExtractor, RefusesUnusableInput) {
    std::vector<uint16_t> px(15 * 20, 100);
    EXPECT_FALSE(SolverExtractor::Extract(px, 15, 20, 200, 64, 5));
    std::vector<uint16_t> shortArray(16 * 16 - 1, 100);
    EXPECT_FALSE(SolverExtractor::Extract(shortArray, 16, 16, 200, 64, 5));
    std::vector<uint16_t> ok(16 * 16, 100);
    EXPECT_TRUE(SolverExtractor::Extract(ok, 16, 16, 200, 64, 5));
}

TEST(SolverExtractor, FindsRenderedStarsAtTheirPositions) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    const int w = 640, h = 480;
    std::vector<TrueStar> stars;
    for (int i = 0; i < 60; ++i) stars.push_back({20 + u(rng) * (w - 40), 20 + u(rng) * (h - 40), 3000 + 60000 * u(rng)});
    auto px = Render(w, h, stars, 1000, 8, 1.6, 1);
    auto result = SolverExtractor::Extract(px, w, h, 200, 64, 5);
    ASSERT_TRUE(result);
    // Sky per full-resolution pixel and noise per pixel (binned noise is twice the pixel noise).
    EXPECT_NEAR(result->Background, 1000 + 0.05 * w / 2 - 0.03 * h / 2, 15);
    EXPECT_NEAR(result->Noise, 8, 2);
    int found = 0;
    for (const TrueStar& s : stars) {
        bool isolated = true;
        for (const TrueStar& o : stars)
            if (&o != &s && std::hypot(o.X - s.X, o.Y - s.Y) < 20) isolated = false;
        if (!isolated) continue;
        double best = 1e9;
        for (const SolveStar& e : result->ByFlux) best = std::min(best, std::hypot(e.X - s.X, e.Y - s.Y));
        EXPECT_LT(best, 0.35) << s.X << "," << s.Y;
        ++found;
    }
    EXPECT_GT(found, 30);
    EXPECT_LE(result->ByFlux.size(), stars.size());
    // Ranked by flux, brightest first; the brightest detection is the brightest true star.
    for (size_t i = 1; i < result->ByFlux.size(); ++i) EXPECT_GE(result->ByFlux[i - 1].Flux, result->ByFlux[i].Flux);
    for (size_t i = 1; i < result->ByPeak.size(); ++i) EXPECT_GE(result->ByPeak[i - 1].Flux, result->ByPeak[i].Flux);
    // The star limit caps both lists.
    auto few = SolverExtractor::Extract(px, w, h, 10, 64, 5);
    EXPECT_EQ(few->ByFlux.size(), 10u);
    EXPECT_EQ(few->ByPeak.size(), 10u);
    auto none = SolverExtractor::Extract(px, w, h, 0, 64, 5);
    EXPECT_TRUE(none->ByFlux.empty());
    EXPECT_TRUE(none->ByPeak.empty());
}

TEST(SolverExtractor, EmptySkyHasNoStarsButASkyLevel) {
    auto px = Render(200, 160, {}, 500, 5, 1.5, 2);
    for (float sigma : {5.0f, NAN}) {
        auto r = SolverExtractor::Extract(px, 200, 160, 200, 64, sigma);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->ByFlux.empty());
        EXPECT_TRUE(r->ByPeak.empty());
        EXPECT_NEAR(r->Background, 500 + 0.05 * 100 - 0.03 * 80, 5);
        EXPECT_GT(r->Noise, 0);
    }
    // A tile size of 1 behaves as 4 rather than failing.
    EXPECT_TRUE(SolverExtractor::Extract(px, 200, 160, 200, 1, 5));
}

TEST(SolverExtractor, SaturatedStarsRankFirstAndCloseStarsAreOne) {
    const int w = 300, h = 200;
    std::vector<TrueStar> stars{{60, 60, 5e6}, {200, 120, 40000}, {240, 60, 20000},
                                {100, 150, 30000}, {104, 151, 25000}};  // the last two overlap
    auto px = Render(w, h, stars, 800, 6, 1.5, 3);
    auto r = SolverExtractor::Extract(px, w, h, 200, 64, 5);
    ASSERT_TRUE(r);
    ASSERT_GE(r->ByFlux.size(), 3u);
    EXPECT_NEAR(r->ByFlux[0].X, 60, 0.5);
    EXPECT_NEAR(r->ByFlux[0].Y, 60, 0.5);
    EXPECT_GT(r->ByFlux[0].Flux, r->ByFlux[1].Flux);
    int nearPair = 0;
    for (const SolveStar& s : r->ByFlux)
        if (std::hypot(s.X - 102, s.Y - 150.5) < 6) ++nearPair;
    EXPECT_EQ(nearPair, 1);
}

TEST(SolverExtractor, PlateauGivesOnePeakAndHotPixelsAreNoPeaks) {
    const int w = 64, h = 64;
    std::vector<uint16_t> px(w * h, 100);
    // A two-binned-pixel plateau of equal maxima (binned (10,10) and (11,10)) with a little shoulder.
    for (int y = 18; y < 24; ++y)
        for (int x = 18; x < 26; ++x) px[y * w + x] = 300;
    for (int y = 20; y < 22; ++y)
        for (int x = 20; x < 24; ++x) px[y * w + x] = 2000;
    px[50 * w + 50] = 60000;  // a lone hot pixel
    auto r = SolverExtractor::Extract(px, w, h, 200, 8, 5);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ByFlux.size(), 1u);
    // Full-resolution centre of the 4 × 2 block of pixels 20 … 23, 20 … 21.
    EXPECT_NEAR(r->ByFlux[0].X, 21.5, 0.1);
    EXPECT_NEAR(r->ByFlux[0].Y, 20.5, 0.1);
}

TEST(SolverExtractor, Statistics) {
    std::vector<float> even{4, 1, 3, 2};
    EXPECT_EQ(SolverExtractor::Median(even), 3);  // upper middle
    std::vector<float> empty;
    EXPECT_EQ(SolverExtractor::Median(empty), 0);
    std::vector<float> withOutlier{10, 11, 9, 10, 10, 12, 8, 1000}, scratch;
    EXPECT_EQ(SolverExtractor::ClippedMedian(withOutlier, scratch), 10);
    EXPECT_EQ(withOutlier.size(), 7u);
    // One node: constant; two: a straight line, extended beyond; curves pass through their nodes.
    EXPECT_EQ(SolverExtractor::Interp(1, [](int) { return 7.0f; }, 3.5f), 7.0f);
    auto line = [](int k) { return 2.0f + 3.0f * k; };
    for (float x : {-1.0f, 0.0f, 0.25f, 1.0f, 2.5f}) EXPECT_NEAR(SolverExtractor::Interp(2, line, x), 2 + 3 * x, 1e-5);
    auto square = [](int k) { return float(k * k); };
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(SolverExtractor::Interp(5, square, float(k)), k * k, 1e-4);
    // Quadratic data is reproduced between nodes away from the ends, and extrapolated at the ends.
    EXPECT_NEAR(SolverExtractor::Interp(5, square, 1.5f), 2.25, 1e-4);
    EXPECT_NEAR(SolverExtractor::Interp(5, square, -0.5f), 0.25, 1e-4);
    EXPECT_NEAR(SolverExtractor::Interp(5, square, 4.5f), 20.25, 1e-4);
}

TEST(SolverExtractor, SelectKeepsIsolatedCandidates) {
    using C = SolverExtractor::Candidate;
    std::vector<C> list{{10, 10, 5, false, 3, 1}, {12, 10, 4, false, 1, 1}, {13, 10, 3, false, 1, 1},
                        {30, 30, 2, false, 2, 1}};
    auto kept = SolverExtractor::Select(list, 10);
    // The second lies 2 from the first (closer than R = 3): dropped. The third lies exactly 3 away:
    // a distance of at least the larger radius is kept.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].X, 10);
    EXPECT_EQ(kept[1].X, 13);
    EXPECT_EQ(kept[2].X, 30);
    EXPECT_EQ(SolverExtractor::Select(list, 1).size(), 1u);
}

namespace {

// Sets binned pixel (bx, by) of a full-resolution picture to the sum `value` over its four pixels.
void SetBinned(std::vector<uint16_t>& px, int w, int bx, int by, int value) {
    const int q = value / 4, r = value % 4;
    const size_t at[4] = {size_t(2 * by) * w + 2 * bx, size_t(2 * by) * w + 2 * bx + 1,
                          size_t(2 * by + 1) * w + 2 * bx, size_t(2 * by + 1) * w + 2 * bx + 1};
    for (int k = 0; k < 4; ++k) px[at[k]] = uint16_t(q + (k < r ? 1 : 0));
}

}  // namespace

TEST(SolverExtractor, APeakWithOneNeighbourAboveTheCutNeedsTwiceTheMargin) {
    // A flat sky of 100 per pixel (400 binned, noise floored at 1): with sigma 5 the cut is 405. A
    // peak with exactly two pixels of its 3 x 3 block above the cut must exceed 400 + 2 x 5 = 410;
    // with three above, the cut alone is enough.
    const struct {
        int peak, neighboursAbove;
        bool kept;
    } cases[] = {{409, 1, false}, {411, 1, true}, {409, 2, true}, {406, 2, true}, {405, 2, false}};
    for (const auto& c : cases) {
        const int w = 64, h = 64;
        std::vector<uint16_t> px(size_t(w) * h, 100);
        px[size_t(50) * w + 50] = 60000;  // a lone hot pixel sets the saturation level far above
        SetBinned(px, w, 16, 16, c.peak);
        SetBinned(px, w, 17, 16, 406);
        if (c.neighboursAbove == 2) SetBinned(px, w, 16, 17, 406);
        const auto r = SolverExtractor::Extract(px, w, h, 200, 8, 5);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ByFlux.size(), c.kept ? 1u : 0u) << c.peak << " with " << c.neighboursAbove;
    }
}

TEST(SolverExtractor, ANegativeSigmaActsAsZero) {
    auto px = Render(200, 160, {{60, 60, 20000}, {140, 100, 8000}}, 500, 5, 1.5, 4);
    const auto zero = SolverExtractor::Extract(px, 200, 160, 500, 64, 0);
    const auto negative = SolverExtractor::Extract(px, 200, 160, 500, 64, -3);
    const auto small = SolverExtractor::Extract(px, 200, 160, 500, 64, 0.5f);
    ASSERT_TRUE(zero && negative && small);
    EXPECT_EQ(*negative, *zero);
    EXPECT_NE(*small, *zero);  // the sigma matters for this picture
}

TEST(SolverExtractor, WhenEveryCandidateIsSaturatedTheirFluxesAreNotRaised) {
    // The same two saturated stars alone and beside an unsaturated one: saturated fluxes are raised by
    // the brightest unsaturated flux, which is 0 when there is none.
    const int w = 320, h = 200;
    const std::vector<TrueStar> saturated{{60, 60, 5e6}, {200, 140, 4e6}};
    std::vector<TrueStar> mixed = saturated;
    mixed.push_back({260, 40, 30000});
    const auto alone = SolverExtractor::Extract(Render(w, h, saturated, 800, 0, 1.5, 5), w, h, 200, 64, 5);
    const auto beside = SolverExtractor::Extract(Render(w, h, mixed, 800, 0, 1.5, 5), w, h, 200, 64, 5);
    ASSERT_TRUE(alone && beside);
    ASSERT_EQ(alone->ByFlux.size(), 2u);
    ASSERT_EQ(beside->ByFlux.size(), 3u);
    const double brightest = beside->ByFlux[2].Flux;  // the unsaturated star ranks last
    EXPECT_NEAR(beside->ByFlux[2].X, 260, 0.5);
    EXPECT_GT(brightest, 0);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(alone->ByFlux[i].X, beside->ByFlux[i].X, 1e-9);
        EXPECT_NEAR(alone->ByFlux[i].Flux + brightest, beside->ByFlux[i].Flux, 1e-6 * beside->ByFlux[i].Flux);
    }
}

TEST(SolverExtractor, TheSkyLevelIsCorrectedForTheCurvatureBetweenTiles) {
    // 8 x 2 tiles of 64 binned pixels. Within each tile the sky is a line (slope c - 3 per pixel),
    // and the tile centres' levels A follow a parabola: second differences of 128 per pixel, 512
    // binned. Each tile level is lowered by 512 / 24 binned, so the sky level (a quarter of the
    // median tile level) is the median centre level, 1000 - 320, less 21.33 / 4 = 5.33.
    const int w = 1024, h = 256;
    std::vector<uint16_t> px(size_t(w) * h);
    std::vector<int> a(8, 0);
    for (int c = 1; c < 8; ++c) a[size_t(c)] = a[size_t(c - 1)] + 64 * ((c - 4) + (c - 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = x / 128;
            px[size_t(y) * w + x] = uint16_t(1000 + a[size_t(c)] + (c - 3) * (x - 128 * c - 64));
        }
    const auto r = SolverExtractor::Extract(px, w, h, 200, 64, 5);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->Background, 680 - 512.0 / 24 / 4, 1.5);
}
