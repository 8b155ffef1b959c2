#include <gtest/gtest.h>

#include <random>

#include "edit/StretchLevels.h"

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
