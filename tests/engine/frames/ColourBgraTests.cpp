// The colour picture's bytes, which a processor with four-lane double vectors makes four pixels at
// a time, equal each pixel's own: Stretch::LevelRgb with the picture's lift, then the saturation
// push around the luminance. The table covers the sky, bright stars (the highlight roll-off),
// clipped, NaN, infinite, negative and huge values, midtones curves with and without a toe, with a
// noise figure or without, a midtone of one half, gains and skies, and widths the lanes do not divide.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "frames/ColourRender.h"
#include "frames/Stretch.h"

using namespace halvora::engine;

namespace {

// Each pixel on its own, as the picture states it.
void PixelBytes(const Stretch::Curve& curve, double r, double g, double b, uint8_t* o) {
    const Stretch::Rgb l = Stretch::LevelRgb(curve, r, g, b, 0.55, 0, 1, 1, 1);
    const double Y = 0.2126 * l.R + 0.7152 * l.G + 0.0722 * l.B;
    const auto byte = [&](double c) {
        const double v = std::nearbyint(((c - Y) * 1.18 + Y) * 255.0);
        return v >= 0 ? uint8_t(std::min(v, 255.0)) : uint8_t(0);
    };
    o[0] = byte(l.B);
    o[1] = byte(l.G);
    o[2] = byte(l.R);
    o[3] = 255;
}

std::vector<float> Planes(int w, int h, unsigned seed, bool odd) {
    const size_t n = size_t(w) * size_t(h);
    std::mt19937 rng(seed);
    std::normal_distribution<float> sky(1000, 30);
    std::uniform_real_distribution<float> bright(1000, 16000);
    std::uniform_int_distribution<size_t> at(0, 3 * n - 1);
    std::vector<float> all(3 * n);
    for (float& v : all) v = sky(rng);
    for (size_t s = 0; s < n / 5 + 1; ++s) all[at(rng)] = bright(rng);
    for (size_t i = 0; i < all.size(); i += 97) all[i] = 16383.75f;
    if (odd) {
        for (size_t i = 5; i < all.size(); i += 53) all[i] = std::numeric_limits<float>::quiet_NaN();
        for (size_t i = 11; i < all.size(); i += 71) all[i] = std::numeric_limits<float>::infinity();
        for (size_t i = 17; i < all.size(); i += 89) all[i] = -300;
        for (size_t i = 23; i < all.size(); i += 101) all[i] = 3e38f;
    }
    return all;
}

}  // namespace

TEST(ColourBgra, PicturesEqualEachPixelsOwnBytes) {
    struct Shape {
        int W, H;
        bool Odd;
    };
    const Shape shapes[] = {{3, 2, false}, {13, 7, true}, {301, 40, false}, {301, 40, true}};
    struct Balance {
        std::vector<double> Gains, Skies;
    };
    const Balance balances[] = {{{1, 1, 1}, {0, 0, 0}}, {{1.3, 1, 0.85}, {990, 1000, 1010}}};
    for (const Shape& shape : shapes) {
        const size_t n = size_t(shape.W) * size_t(shape.H);
        const std::vector<float> all = Planes(shape.W, shape.H, unsigned(shape.W + shape.Odd), shape.Odd);
        const std::vector<std::span<const float>> planes = {
            {all.data(), n}, {all.data() + n, n}, {all.data() + 2 * n, n}};
        for (const Balance& balance : balances) {
            std::vector<Stretch::Curve> curves;
            for (int preset = 0; preset < 3; ++preset)
                curves.push_back(ColourRender::Curve(planes, shape.W, shape.H, 1, balance.Gains, balance.Skies, preset));
            for (double toe : {0.0, 0.3})
                for (double midtone : {0.2, 0.5})
                    for (double noise : {0.0, 0.002}) {
                        Stretch::Curve c;
                        c.DataMax = 16383.75;
                        c.Black = 0.055;
                        c.Midtone = midtone;
                        c.White = 0.9;
                        c.Median = 0.061;
                        c.Noise = noise;
                        c.Toe = toe;
                        curves.push_back(c);
                    }
            const float pedestal = float(balance.Skies[1]);
            for (size_t ci = 0; ci < curves.size(); ++ci) {
                const Stretch::Curve& curve = curves[ci];
                const std::vector<uint8_t> picture =
                    ColourRender::ToBgra(planes, shape.W, shape.H, curve, balance.Gains, balance.Skies);
                ASSERT_EQ(picture.size(), n * 4);
                int differing = 0;
                for (size_t i = 0; i < n; ++i) {
                    float v[3];
                    for (size_t p = 0; p < 3; ++p)
                        v[p] = (planes[p][i] - float(balance.Skies[p])) * float(balance.Gains[p]) + pedestal;
                    uint8_t expected[4];
                    PixelBytes(curve, v[0], v[1], v[2], expected);
                    for (int k = 0; k < 4; ++k) differing += expected[k] != picture[i * 4 + size_t(k)];
                }
                EXPECT_EQ(differing, 0) << shape.W << "x" << shape.H << (shape.Odd ? " with odd values" : "")
                                        << ", gains " << balance.Gains[0] << ", curve " << ci;
            }
        }
    }
}
