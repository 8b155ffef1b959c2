// Star signal-to-noise per plane against synthetic planes with known star fluxes and noise.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/stacking/StarSnrOfPlanes.h"

using halvora::engine::Star;
using halvora::engine::stacking::StarSnrOfPlanes;

namespace {

constexpr int kWidth = 512, kHeight = 512;
constexpr double kSigmaPsf = 2.0;  // Gaussian star profile, px
constexpr double kSize = 6.0;      // footprint diameter handed over as the star's size

struct Field {
    std::vector<std::vector<float>> planes;
    std::vector<Star> stars;
};

// Sky 1000 with white noise of the given sigma per plane; a grid of equal stars of total flux `flux`.
Field MakeField(const std::vector<double>& sigmas, int starCount, double flux) {
    Field field;
    std::mt19937 rng(7);
    for (double sigma : sigmas) {
        std::normal_distribution<float> noise(0.0f, float(sigma));
        std::vector<float> plane(size_t(kWidth) * kHeight);
        for (float& v : plane) v = 1000.0f + noise(rng);
        field.planes.push_back(std::move(plane));
    }
    for (int i = 0; i < starCount; ++i) {
        Star s;
        s.X = 40 + (i % 8) * 58 + 0.3;
        s.Y = 40 + (i / 8) * 58 - 0.2;
        s.Flux = flux;
        s.Fwhm = kSize;
        field.stars.push_back(s);
        for (auto& plane : field.planes)
            for (int dy = -15; dy <= 15; ++dy)
                for (int dx = -15; dx <= 15; ++dx) {
                    const int x = int(std::lround(s.X)) + dx, y = int(std::lround(s.Y)) + dy;
                    const double rx = x - s.X, ry = y - s.Y;
                    plane[size_t(y) * kWidth + size_t(x)] += float(
                        flux / (2 * std::numbers::pi * kSigmaPsf * kSigmaPsf) *
                        std::exp(-(rx * rx + ry * ry) / (2 * kSigmaPsf * kSigmaPsf)));
                }
    }
    return field;
}

std::vector<std::span<const float>> Views(const Field& field) {
    std::vector<std::span<const float>> views;
    for (const auto& p : field.planes) views.emplace_back(p);
    return views;
}

// Flux inside the aperture of radius 1.2 × size over the noise of that many pixels.
double TrueSnr(double flux, double sigma) {
    const double r = 1.2 * kSize;
    const double enclosed = flux * (1 - std::exp(-r * r / (2 * kSigmaPsf * kSigmaPsf)));
    return enclosed / (std::sqrt(std::numbers::pi * r * r) * sigma);
}

}  // namespace

TEST(StarSnrOfPlanes, EachPlaneMatchesItsTrueRatio) {
    const std::vector<double> sigmas = {10, 20, 5};
    const Field field = MakeField(sigmas, 40, 1e5);
    const auto snr = StarSnrOfPlanes::Measure(Views(field), kWidth, kHeight, field.stars);
    ASSERT_EQ(snr.size(), 3u);
    for (size_t p = 0; p < 3; ++p) EXPECT_NEAR(snr[p] / TrueSnr(1e5, sigmas[p]), 1.0, 0.04) << "plane " << p;
}

TEST(StarSnrOfPlanes, UnmeasurablePlanesAndTooFewStarsGiveZero) {
    Field field = MakeField({10}, 20, 1e5);
    // A flat plane has no noise: its ratio stays 0.
    field.planes.push_back(std::vector<float>(size_t(kWidth) * kHeight, 1000.0f));
    auto snr = StarSnrOfPlanes::Measure(Views(field), kWidth, kHeight, field.stars);
    EXPECT_GT(snr[0], 0);
    EXPECT_EQ(snr[1], 0);

    // Eleven usable stars are too few; saturated, fluxless and sizeless stars do not count.
    std::vector<Star> few(field.stars.begin(), field.stars.begin() + 11);
    for (int i = 11; i < 20; ++i) {
        Star s = field.stars[size_t(i)];
        if (i % 3 == 0) s.Saturated = true;
        else if (i % 3 == 1) s.Flux = 0;
        else s.Fwhm = 0;
        few.push_back(s);
    }
    snr = StarSnrOfPlanes::Measure(Views(field), kWidth, kHeight, few);
    EXPECT_EQ(snr[0], 0);
    few.push_back(field.stars[11]);
    EXPECT_GT(StarSnrOfPlanes::Measure(Views(field), kWidth, kHeight, few)[0], 0);

    EXPECT_EQ(StarSnrOfPlanes::Measure(Views(field), 0, 0, field.stars), (std::vector<double>{0, 0}));
}
