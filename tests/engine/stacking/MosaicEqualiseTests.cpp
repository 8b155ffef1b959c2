// Overlap equalisation of warped panels: the photometric scale from the spread of the overlap's
// tile levels, the offset that brings the skies together, the overlap too narrow to compare, and
// the colour saturation from the spread of the overlap's chroma.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

constexpr int32_t kBox = 256;  // 16 × 16 tiles of 16 pixels

// A warped panel of one or three planes whose every pixel is weighted 1.
std::shared_ptr<WarpedPanel> Panel(int32_t x0, int planes, const std::function<float(int, int, int)>& value) {
    auto p = std::make_shared<WarpedPanel>();
    p->Panel = std::make_shared<MosaicPanel>();
    p->X0 = x0;
    p->Width = kBox;
    p->Height = kBox;
    p->Weight.assign(size_t(kBox) * kBox, 1.0f);
    p->Planes.assign(size_t(planes), std::vector<float>(size_t(kBox) * kBox));
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < kBox; ++y)
            for (int x = 0; x < kBox; ++x) p->Planes[size_t(c)][size_t(y) * kBox + x] = value(c, x, y);
    return p;
}

// 1000 on the even tiles of a checkerboard of 16-pixel tiles, 1000 + amplitude on the odd ones.
std::function<float(int, int, int)> Checkerboard(float amplitude) {
    return [amplitude](int, int x, int y) { return 1000.0f + (((x / 16 + y / 16) % 2) ? amplitude : 0.0f); };
}

// The checkerboard's amplitude in a panel, measured so that any plane of offset and tilt added to
// the panel cancels: an odd tile's pixel against the mean of its left and right neighbours'.
double AmplitudeOf(const WarpedPanel& p) {
    double sum = 0;
    int count = 0;
    for (int ty = 2; ty < 14; ++ty)
        for (int tx = 2; tx < 14; ++tx) {
            if ((tx + ty) % 2 == 0) continue;
            const int x = tx * 16 + 5, y = ty * 16 + 7;
            const auto at = [&](int xx) { return double(p.Planes[0][size_t(y) * kBox + xx]); };
            sum += at(x) - (at(x - 16) + at(x + 16)) / 2;
            ++count;
        }
    return sum / count;
}

// exp(x − mean x) of the two-panel system w (x0 − x1 − t)² + r x0² + r x1² + tie x0².
std::pair<double, double> TwoPanelFactors(double w, double t, double r, double tie) {
    const double a = r + tie + w, b = -w, d = r + w;  // M = [[a, b], [b, d]], rhs = [w t, −w t]
    const double det = a * d - b * b;
    const double x0 = (w * t * d - b * (-w * t)) / det, x1 = (a * (-w * t) - b * w * t) / det;
    const double mean = (x0 + x1) / 2;
    return {std::exp(x0 - mean), std::exp(x1 - mean)};
}

}  // namespace

TEST(MosaicEqualise, TileSpreadsSetEachPanelsScale) {
    // 256 tiles of the whole-box overlap weigh min(8, 256 / 32) = 8; the target is ln of the
    // spread ratio, clamped to 0.5 .. 2; the first panel is pinned by 2 more on its diagonal.
    const auto [g1, g2] = TwoPanelFactors(8, std::log(2.0), 0.15, 2);
    EXPECT_NEAR(g1, 1.406, 0.001);
    EXPECT_NEAR(g2, 0.711, 0.001);
    struct Case {
        float amplitude2;
    };
    for (const Case c : {Case{200}, Case{300}}) {
        const WarpedList panels{Panel(0, 1, Checkerboard(100)), Panel(0, 1, Checkerboard(c.amplitude2))};
        MosaicStitcher::EqualizeOverlapBackgrounds(panels, 0, kBox, kBox);
        EXPECT_NEAR(AmplitudeOf(*panels[0]) / 100, g1, 2e-4) << c.amplitude2;
        EXPECT_NEAR(AmplitudeOf(*panels[1]) / c.amplitude2, g2, 2e-4) << c.amplitude2;
        // The scale pivots on the panel's floor (its 20th percentile, the even tiles' 1000), and the
        // offsets that follow sum to about zero.
        const float even0 = panels[0]->Planes[0][size_t(20) * kBox + 20];
        const float even1 = panels[1]->Planes[0][size_t(20) * kBox + 20];
        EXPECT_NEAR((even0 + even1) / 2, 1000, 1.5) << c.amplitude2;
    }
}

TEST(MosaicEqualise, OffsetsBringTheSkiesTogetherOnlyAcrossAWideEnoughOverlap) {
    struct Case {
        int32_t secondX0;
        int32_t canvasWidth;
        bool equalised;
    };
    // Overlaps of 256 columns, of 9 (the last column 8 past the first: too narrow) and of 10.
    for (const Case c : {Case{0, kBox, true}, Case{247, 503, false}, Case{246, 502, true}}) {
        const WarpedList panels{Panel(0, 1, [](int, int, int) { return 1000.0f; }),
                                Panel(c.secondX0, 1, [](int, int, int) { return 1050.0f; })};
        MosaicStitcher::EqualizeOverlapBackgrounds(panels, 0, c.canvasWidth, kBox);
        const float a = panels[0]->Planes[0][size_t(100) * kBox + 250];
        const float b = panels[1]->Planes[0][size_t(100) * kBox + 3];
        if (c.equalised) {
            // The soft ties keep the sum of the offsets at zero: both meet half way.
            EXPECT_NEAR(a, 1025, 0.05) << c.secondX0;
            EXPECT_NEAR(b, 1025, 0.05) << c.secondX0;
        } else {
            EXPECT_EQ(a, 1000.0f) << c.secondX0;
            EXPECT_EQ(b, 1050.0f) << c.secondX0;
        }
    }
}

TEST(MosaicEqualise, ChromaSpreadSetsEachPanelsSaturation) {
    // Two fifths of the pixels are the grey sky of 100; the rest are stars of brightness a with a
    // colour c: red 100 + a (1 + c), green 100 + a, blue 100 + a (1 − c). The second panel's chroma
    // is three times the first's, a ratio used as 1.55.
    const auto star = [](float colour) {
        return [colour](int plane, int x, int y) {
            const int p = y * kBox + x;
            if (p % 5 < 2) return 100.0f;
            const float a = 10.0f + float(p % 50);
            return plane == 0 ? 100 + a * (1 + colour) : plane == 1 ? 100 + a : 100 + a * (1 - colour);
        };
    };
    const WarpedList panels{Panel(0, 3, star(0.2f)), Panel(0, 3, star(0.6f))};
    const WarpedList before{Panel(0, 3, star(0.2f)), Panel(0, 3, star(0.6f))};
    MosaicStitcher::EqualizeOverlapChromaAndSaturation(panels);
    // Every fourth row and column of the 256 × 256 overlap, three fifths of them stars: about 2460
    // samples weigh min(6, n / 256) = 6; the first panel is pinned by 1.5 more.
    const auto [f1, f2] = TwoPanelFactors(6, std::log(1.55), 0.25, 1.5);
    EXPECT_GT(f1, 1);
    EXPECT_LE(f1, 1.35);
    for (size_t k = 0; k < 2; ++k) {
        const WarpedPanel& in = *before[k];
        const WarpedPanel& out = *panels[k];
        const double factor = k == 0 ? f1 : f2;
        for (const int p : {2 * kBox + 7, 91 * kBox + 33, 200 * kBox + 203}) {
            ASSERT_GE(p % 5, 2);
            const double L = 0.2126 * (in.Planes[0][p] - 100) + 0.7152 * (in.Planes[1][p] - 100) +
                             0.0722 * (in.Planes[2][p] - 100);
            for (size_t c = 0; c < 3; ++c) {
                const double departure = in.Planes[c][p] - 100 - L;
                EXPECT_NEAR(out.Planes[c][p] - 100 - L, departure * factor, 2e-3 * std::fabs(departure) + 1e-3)
                    << "panel " << k << " plane " << c;
            }
        }
        // The grey sky stays where it is.
        for (size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out.Planes[c][0], 100.0f);
    }
}
