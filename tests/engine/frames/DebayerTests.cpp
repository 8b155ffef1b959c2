/*
 * Checks the colour planes made from a Bayer mosaic against scenes whose true colours are known.
 * Mosaic samples a scene through a layout, and the bilinear tests ask for that scene back: exactly
 * everywhere when it is flat, and away from the edges when it is a ramp. Small hand-worked mosaics
 * fix the output sizes, the mirrored edges and the refusal of input that is too short. The last
 * test covers the sub-pixel offsets between the planes and the weights of the luminance.
 */
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "frames/Debayer.h"

using halvora::engine::BayerLayout;
using halvora::engine::Debayer;

namespace {

// A mosaic of a scene whose red, green and blue are given per pixel by functions.
template <typename R, typename G, typename B>
std::vector<float> Mosaic(int w, int h, const BayerLayout& l, R red, G green, B blue) {
    std::vector<float> m(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v;
            // Row and column parity pick the colour, and what is neither red nor blue is green,
            // two samples in each 2 by 2 cell. With layout {0, 1, 1, 0}, pixel (3, 2) is red and
            // pixel (2, 3) is blue.
            if (y % 2 == l.RedRow && x % 2 == l.RedCol) v = red(x, y);
            else if (y % 2 == l.BlueRow && x % 2 == l.BlueCol) v = blue(x, y);
            else v = green(x, y);
            m[size_t(y) * w + x] = v;
        }
    return m;
}

}  // namespace

TEST(Debayer, BilinearRestoresAFlatColourScene) {
    // The four places red can take in a cell, with blue always diagonally opposite.
    const BayerLayout layouts[] = {{0, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}};
    for (const BayerLayout& l : layouts) {
        const int w = 10, h = 8;
        const auto m = Mosaic(w, h, l, [](int, int) { return 100.0f; }, [](int, int) { return 50.0f; },
                              [](int, int) { return 10.0f; });
        const auto planes = Debayer::Bilinear(m, w, h, l);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            ASSERT_EQ(planes[0][i], 100.0f) << l.Describe() << " " << i;
            ASSERT_EQ(planes[1][i], 50.0f) << l.Describe() << " " << i;
            ASSERT_EQ(planes[2][i], 10.0f) << l.Describe() << " " << i;
        }
    }
}

TEST(Debayer, BilinearIsExactOnLinearRampsInside) {
    const BayerLayout l{0, 0, 1, 1};
    const int w = 12, h = 10;
    // On a ramp the mean of neighbours placed evenly around a pixel is the pixel's own value. Red
    // at (1, 1) comes from the corners 7, 13, 17 and 23, whose mean 15 is 3 + 5 + 7. Mirrored
    // edges break that balance, so the loops leave out the border.
    auto ramp = [](int x, int y) { return float(3 * x + 5 * y + 7); };
    const auto m = Mosaic(w, h, l, ramp, ramp, ramp);
    const auto planes = Debayer::Bilinear(m, w, h, l);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            for (int p = 0; p < 3; ++p) EXPECT_EQ(planes[size_t(p)][size_t(y) * w + x], ramp(x, y)) << p << x << y;
}

TEST(Debayer, BilinearSizeAndMirroredEdges) {
    const BayerLayout l{0, 0, 1, 1};
    // 5 × 3: the odd last column and row are ignored.
    std::vector<float> m(15);
    // Squares make each sample different and not linear, so a wrongly chosen neighbour changes the
    // mean.
    for (int i = 0; i < 15; ++i) m[size_t(i)] = float(i * i);
    const auto planes = Debayer::Bilinear(m, 5, 3, l);
    ASSERT_EQ(planes[0].size(), 8u);
    // Pixel (0, 0) is red; its left neighbour is column 1 and its upper one row 1.
    EXPECT_EQ(planes[0][0], m[0]);
    // That is (25 + 25 + 1 + 1) / 4 = 13: each missing neighbour is replaced by the one opposite.
    EXPECT_EQ(planes[1][0], (m[5] + m[5] + m[1] + m[1]) * 0.25f);
    // Pixel (3, 0) is green in the red row; its right neighbour is column W − 2 = 2.
    EXPECT_EQ(planes[0][3], (m[2] + m[2]) * 0.5f);
    // One output pixel per whole cell: 5 by 3 samples hold 2 by 1 cells.
    const auto half = Debayer::SuperPixel(m, 5, 3, l);
    EXPECT_EQ(half[0].size(), 2u);
}

TEST(Debayer, AMosaicShorterThanItsSizeIsRefused) {
    const BayerLayout l{0, 0, 1, 1};
    using Debayering = Debayer::Planes (*)(std::span<const float>, int32_t, int32_t, const BayerLayout&);
    for (const auto& [name, debayer] : {std::pair<const char*, Debayering>{"super pixel", &Debayer::SuperPixel},
                                        {"bilinear", &Debayer::Bilinear}}) {
        SCOPED_TRACE(name);
        // 6 × 4 needs 24 samples; one short is refused, the full mosaic is not.
        const std::vector<float> full(24, 1.0f);
        EXPECT_NO_THROW(debayer(full, 6, 4, l));
        const std::vector<float> shortOne(23, 1.0f);
        // Caught by hand instead of with EXPECT_THROW, so that the message can be compared too.
        try {
            debayer(shortOne, 6, 4, l);
            ADD_FAILURE() << "a short mosaic must be refused";
        } catch (const halvora::engine::ArgumentError& e) {
            EXPECT_STREQ(e.what(), "The mosaic holds fewer samples than its size says.");
        }
    }
}

TEST(Debayer, PlaneOffsetsAndLuminance) {
    const auto rggb = Debayer::PlaneOffsets(BayerLayout{0, 0, 1, 1}, false);
    ASSERT_EQ(rggb.size(), 3u);
    // Offsets are (x, y) from the cell's centre in units of a whole cell: a red sample in the
    // first column lies half a sample, a quarter of a cell, to the left. The two greens balance
    // out to zero.
    EXPECT_EQ(rggb[0], (std::pair<double, double>{-0.25, -0.25}));
    EXPECT_EQ(rggb[1], (std::pair<double, double>{0, 0}));
    EXPECT_EQ(rggb[2], (std::pair<double, double>{0.25, 0.25}));
    const auto grbg = Debayer::PlaneOffsets(BayerLayout{0, 1, 1, 0}, false);
    EXPECT_EQ(grbg[0], (std::pair<double, double>{0.25, -0.25}));
    EXPECT_EQ(Debayer::PlaneOffsets(BayerLayout{0, 0, 1, 1}, true).size(), 3u);
    EXPECT_EQ(Debayer::PlaneOffsets(std::nullopt, false).size(), 1u);

    // Expected is (4 + 2 * 2 + 8) / 4 = 4; a plain mean would give 4.67, so the values tell the
    // weights apart.
    Debayer::Planes planes;
    planes[0].assign(20000, 4.0f);
    planes[1].assign(20000, 2.0f);
    planes[2].assign(20000, 8.0f);
    const auto lum = Debayer::Luminance(planes);
    ASSERT_EQ(lum.size(), 20000u);
    EXPECT_EQ(lum.front(), 4.0f);
    EXPECT_EQ(lum.back(), 4.0f);
}
