#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/edit/StretchLevels.h"
#include "frames/StretchBlend.h"

using halvora::engine::Stretch;
using halvora::engine::edit::StretchLevels;

namespace {

// The prepared curve must give exactly the frame module's results.
TEST(StretchLevels, MatchStretchExactly) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sky(50, 2000);
    std::normal_distribution<float> noise(0, 30);
    std::vector<float> pixels(20000);
    for (float& v : pixels) v = sky(rng) * 0.05f + 500 + noise(rng);
    for (int i = 0; i < 100; ++i) pixels[size_t(i) * 197] = 60000;
    std::vector<Stretch::Curve> curves = {
        Stretch::Build(pixels, 200, 100, 1, true, 0.12, -2.8, 1),
        Stretch::Build(pixels, 200, 100, 1, false, 0.2, -2.0, 0.9),
        Stretch::Build(pixels, 200, 100, 1, true, 0.3, -1.0, 0.5, 480, 25, 2),
        Stretch::Curve{1, 0.05, 0.3, 0.95, 0.14, 0.02, 0, 0},   // a fixed curve without toe
        Stretch::Curve{2, 0.01, 0.5, 1, 0.02, 0.001, 300, 0},   // stars: hyperbolic, no toe
        Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0},
    };
    std::uniform_real_distribution<double> value(-100, 70000);
    for (const Stretch::Curve& c : curves) {
        const StretchLevels levels(c);
        const double scale = c.DataMax > 100 ? 1.0 : c.DataMax / 70000.0;
        for (int i = 0; i < 20000; ++i) {
            const double v = value(rng) * scale;
            ASSERT_EQ(levels.Level(v), Stretch::Level(c, v)) << v;
            const double r = value(rng) * scale, g = value(rng) * scale, b = value(rng) * scale;
            for (double keep : {0.0, 0.55}) {
                for (double soft : {0.0, 0.65}) {
                    const auto a = levels.LevelRgb(r, g, b, keep, soft, 1.1, 0.9, 0.8);
                    const auto e = Stretch::LevelRgb(c, r, g, b, keep, soft, 1.1, 0.9, 0.8);
                    ASSERT_EQ(a.R, e.R);
                    ASSERT_EQ(a.G, e.G);
                    ASSERT_EQ(a.B, e.B);
                }
            }
        }
    }
}

}  // namespace

namespace {

// The row form against Level itself: every curve shape the renders use (the midtones curve with and
// without its toe, the hyperbolic curve with its ends or its toe, steep and gentle, with a
// midtones transfer over it, the identity) and the curves whose constants leave single precision,
// over a sweep of values and the edge values. An output step of a 16-bit picture is 1.5e-5.
TEST(StretchLevels, RowsMatchLevelWithinAFractionOfAnOutputStep) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<Stretch::Curve> curves = {
        Stretch::Curve{1, 0.05, 0.3, 0.95, 0.14, 0.02, 0, 0},          // midtones, no toe
        Stretch::Curve{60000, 0.008, 0.12, 1, 0.01, 0.0005, 0, 0.02},  // midtones with a toe
        Stretch::Curve{2, 0.01, 0.5, 1, 0.02, 0.001, 300, 0},          // hyperbolic, no toe
        Stretch::Curve{1, 0.049, 0.5, 1, 0.05, 0.002, 2500, 0.004},    // hyperbolic with a toe, steep
        Stretch::Curve{1, 0.02, 0.5, 1, 0.03, 0.002, 4, 0.2},          // gentle, with a toe
        Stretch::Curve{1, 0.02, 0.35, 0.9, 0.03, 0.002, 80, 0.01},     // a midtones transfer over it
        Stretch::Curve{1, 0.0001, 0.5, 0.0002, 0.00015, 1e-6, 1e5, 0}, // a narrow range, very steep
        Stretch::Curve{1, 0.02, 0.5, 1, 0.03, 0.002, 1e-14, 0},        // the identity hyperbolic
        Stretch::Curve{1, 0.02, 0.5, 1, 0.03, 0.002, 0.01, 0.3},       // too gentle for floats
        Stretch::Curve{1e-35, 0, 0.5, 1, 0, 0, 0, 0},                  // a data range below floats
        Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0},
    };
    const double tiny = std::numeric_limits<double>::denorm_min();
    for (const Stretch::Curve& c : curves) {
        const StretchLevels levels(c);
        std::vector<double> values = {0, -0.0, 1, -1, tiny, 1e-300, 1e-30, 1e30, 1e300, -1e300, inf, -inf, nan,
                                      c.DataMax, c.Black * c.DataMax, c.White * c.DataMax,
                                      std::nextafter(c.Black * c.DataMax, inf), (c.Black + c.Toe) * c.DataMax,
                                      c.Median * c.DataMax};
        for (int i = 0; i <= 20000; ++i) values.push_back(c.DataMax * (-0.01 + 1.02 * i / 20000.0));
        for (int i = 0; i <= 2000; ++i) {
            values.push_back(c.DataMax * (c.Black + (c.White - c.Black) * std::pow(10.0, -8 + 8.0 * i / 2000)));
        }
        std::vector<float> fromDoubles(values.size()), fromFloats(values.size());
        std::vector<float> asFloats(values.begin(), values.end());
        levels.LevelRow(values.data(), fromDoubles.data(), values.size());
        levels.LevelRow(asFloats.data(), fromFloats.data(), asFloats.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const double expected = levels.Level(values[i]);
            ASSERT_NEAR(fromDoubles[i], expected, 2e-6) << "value " << values[i] << " beta " << c.Beta;
            ASSERT_NEAR(fromFloats[i], levels.Level(asFloats[i]), 2e-6) << "value " << asFloats[i] << " beta " << c.Beta;
            ASSERT_FALSE(std::isnan(fromDoubles[i]));
        }
    }
}

// The row form of LevelRgb against LevelRgb, with and without the lift and the core tint.
TEST(StretchLevels, RgbRowsMatchLevelRgb) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-0.01, 1.2);
    std::uniform_real_distribution<double> faint(0.045, 0.06);
    const Stretch::Curve c{1, 0.049, 0.5, 1, 0.05, 0.002, 2500, 0.004};
    const StretchLevels levels(c);
    const size_t n = 3000;
    std::vector<double> r(n), g(n), b(n);
    std::vector<float> tint(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const bool bright = i % 3 == 0;
        r[i] = bright ? value(rng) : faint(rng), g[i] = bright ? value(rng) : faint(rng), b[i] = bright ? value(rng) : faint(rng);
        for (int k = 0; k < 3; ++k) tint[i * 3 + k] = 0.7f + 0.2f * k + 0.0001f * static_cast<float>(i % 7);
    }
    // Pixels whose channels stand well clear of the sky while their luminance barely does: the
    // lift divides the luminance's level above the sky's by its data above the sky.
    for (size_t i = 100; i < 400; ++i) {
        const double excess = 0.002 + 0.0002 * static_cast<double>(i % 50), above = 1e-9 * static_cast<double>(i % 13);
        r[i] = b[i] = c.Median + excess;
        g[i] = c.Median + (above - (0.2126 + 0.0722) * excess) / 0.7152;
    }
    r[5] = g[5] = b[5] = 0;
    r[7] = std::numeric_limits<double>::quiet_NaN();
    for (double keep : {0.0, 0.55}) {
        for (double soft : {0.0, 0.65}) {
            for (bool withTint : {false, true}) {
                std::vector<double> R(n), G(n), B(n);
                levels.LevelRgbRow(r.data(), g.data(), b.data(), n, keep, soft, withTint ? tint.data() : nullptr,
                                   R.data(), G.data(), B.data());
                for (size_t i = 0; i < n; ++i) {
                    const double tr = withTint ? tint[i * 3] : 1, tg = withTint ? tint[i * 3 + 1] : 1,
                                 tb = withTint ? tint[i * 3 + 2] : 1;
                    const auto e = levels.LevelRgb(r[i], g[i], b[i], keep, soft, tr, tg, tb);
                    ASSERT_NEAR(R[i], e.R, 4e-6) << i;
                    ASSERT_NEAR(G[i], e.G, 4e-6) << i;
                    ASSERT_NEAR(B[i], e.B, 4e-6) << i;
                }
            }
        }
    }
}


// Without a core tint the lift runs in vector lanes: it must give, bit for bit, the per-pixel blend
// of the row's own channel and luminance levels, on faint sky, bright pixels that take the
// highlight compression, pixels whose channels stand clear of the sky while their luminance barely
// does, black, NaN, and curves with and without a measured noise.
TEST(StretchLevels, RgbRowsLiftAsThePerPixelBlendDoes) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> value(-0.01, 1.2), faint(0.045, 0.07);
    for (const Stretch::Curve& c : {Stretch::Curve{1, 0.049, 0.5, 1, 0.05, 0.002, 2500, 0.004},
                                    Stretch::Curve{2, 0.02, 0.3, 1, 0.03, 0, 0, 0}}) {
        const StretchLevels levels(c);
        const size_t n = 2000;
        std::vector<double> r(n), g(n), b(n);
        for (size_t i = 0; i < n; ++i) {
            const bool bright = i % 4 == 0;
            r[i] = (bright ? value(rng) : faint(rng)) * c.DataMax, g[i] = (bright ? value(rng) : faint(rng)) * c.DataMax;
            b[i] = (bright ? value(rng) : faint(rng)) * c.DataMax;
        }
        for (size_t i = 100; i < 200; ++i) {
            const double excess = 0.002 + 0.0002 * static_cast<double>(i % 50);
            r[i] = b[i] = c.Median * c.DataMax + excess;
            g[i] = c.Median * c.DataMax + (1e-9 * static_cast<double>(i % 13) - (0.2126 + 0.0722) * excess) / 0.7152;
        }
        r[5] = g[5] = b[5] = 0;
        r[7] = std::numeric_limits<double>::quiet_NaN();
        std::vector<float> lr(n), lg(n), lb(n), ly(n);
        std::vector<double> y(n);
        for (size_t i = 0; i < n; ++i) y[i] = 0.2126 * r[i] + 0.7152 * g[i] + 0.0722 * b[i];
        levels.LevelRow(r.data(), lr.data(), n);
        levels.LevelRow(g.data(), lg.data(), n);
        levels.LevelRow(b.data(), lb.data(), n);
        levels.LevelRow(y.data(), ly.data(), n);
        const double sky = levels.Sky();
        for (double keep : {0.3, 0.55, 1.0}) {
            std::vector<double> R(n), G(n), B(n);
            levels.LevelRgbRow(r.data(), g.data(), b.data(), n, keep, 0, nullptr, R.data(), G.data(), B.data());
            size_t lifted = 0;
            for (size_t i = 0; i < n; ++i) {
                Stretch::Rgb e{lr[i], lg[i], lb[i]};
                if (halvora::engine::stretch_detail::SkySignalToNoise(c, r[i], g[i], b[i], y[i], sky) > 0.25) {
                    const double s = y[i] - sky;
                    const double excess = std::max({std::fabs(r[i] - sky), std::fabs(g[i] - sky), std::fabs(b[i] - sky)});
                    const double L = s > 0.25 * excess ? static_cast<double>(ly[i]) : levels.Level(y[i]);
                    e = halvora::engine::stretch_detail::BlendTowardLuminance(
                        c, r[i], g[i], b[i], lr[i], lg[i], lb[i], y[i], L, sky, keep, 0, 1, 1, 1,
                        [&] { return levels.SkyLevel(); });
                    lifted += e.R != lr[i];
                }
                ASSERT_EQ(R[i], e.R) << i;
                ASSERT_EQ(G[i], e.G) << i;
                ASSERT_EQ(B[i], e.B) << i;
            }
            EXPECT_GT(lifted, n / 10);  // the lift has work to do
        }
    }
}

}  // namespace
