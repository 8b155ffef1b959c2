// Wavelet noise reduction on planted skies and a starfield.py field whose stars and noise are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/Error.h"
#include "engine/edit/WaveletDenoise.h"
#include "engine/measure/StarfieldFixture.h"

namespace halvora::engine::edit {
namespace {

// Builds three planes with levels 0.3, 0.2 and 0.25, each rising by nearly 0.1 from left to right
// under noise of sigma 0.01. One generator runs on through the planes, so their noise differs from
// plane to plane, while the same seed repeats the same picture.
LayerPlanes NoisyColour(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    LayerPlanes planes;
    for (float level : {0.3f, 0.2f, 0.25f}) {
        auto plane = std::make_shared<Plane>(size_t(w) * size_t(h));
        for (size_t i = 0; i < plane->size(); ++i)
            (*plane)[i] = level + 0.1f * float(i % size_t(w)) / float(w) + noise(rng);
        planes.push_back(plane);
    }
    return planes;
}

DenoiseOptions Strength(double s) {
    DenoiseOptions o;
    o.Strength = s;
    return o;
}

TEST(WaveletDenoiseTests, StrengthZeroIsTheIdentityForGreyAndColour) {
    // Odd sizes, so neither side divides evenly by the doubling layer spacing.
    const int32_t w = 97, h = 61;
    const LayerPlanes colour = NoisyColour(w, h, 3);
    const LayerPlanes out = WaveletDenoise::Apply(colour, w, h, Strength(0));
    ASSERT_EQ(3u, out.size());
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < out[p]->size(); ++i) ASSERT_NEAR((*colour[p])[i], (*out[p])[i], 2e-6) << p << " " << i;
    std::vector<double> reports;
    const LayerPlanes grey = WaveletDenoise::Apply({colour[1]}, w, h, Strength(0), [&](double f) { reports.push_back(f); });
    ASSERT_EQ(1u, grey.size());
    for (size_t i = 0; i < grey[0]->size(); ++i) ASSERT_NEAR((*colour[1])[i], (*grey[0])[i], 2e-6);
    EXPECT_EQ(std::vector<double>{1.0}, reports);  // a grey picture reports only at the end
}

TEST(WaveletDenoiseTests, SoftThreshold) {
    // The magnitude shrinks by the threshold and the sign stays: 0.05 becomes 0.03 and -0.05
    // becomes -0.03. In the last case 0.015 lies under 0.02 and must give exactly zero.
    EXPECT_NEAR(0.03, WaveletDenoise::SoftThreshold(0.05, 0.02), 1e-15);
    EXPECT_NEAR(-0.03, WaveletDenoise::SoftThreshold(-0.05, 0.02), 1e-15);
    EXPECT_EQ(0.0, WaveletDenoise::SoftThreshold(0.015, 0.02));
}

// The four amounts are fine luminance, coarse luminance, fine colour and coarse colour. Each
// option gets its own value here, so the result shows which one filled each slot.
TEST(WaveletDenoiseTests, AmountTable) {
    DenoiseOptions o;
    o.Strength = 0.1;
    o.HfIntensity = 0.2;
    o.LfIntensity = 0.3;
    o.HfColor = 0.4;
    o.LfColor = 0.5;
    using A = WaveletDenoise::Amounts;
    // With both switches off, Strength fills all four slots and the other values are ignored.
    EXPECT_EQ((A{0.1, 0.1, 0.1, 0.1}), WaveletDenoise::AmountsOf(o));
    o.SeparateFrequency = true;
    EXPECT_EQ((A{0.2, 0.3, 0.2, 0.3}), WaveletDenoise::AmountsOf(o));
    o.SeparateColor = true;
    EXPECT_EQ((A{0.2, 0.3, 0.4, 0.5}), WaveletDenoise::AmountsOf(o));
    // With colour alone separated, the fine-scale values also serve the coarse slots: 0.2 for
    // luminance and 0.4 for colour. LfIntensity and LfColor play no part.
    o.SeparateFrequency = false;
    EXPECT_EQ((A{0.2, 0.2, 0.4, 0.4}), WaveletDenoise::AmountsOf(o));
}

TEST(WaveletDenoiseTests, AmountsAreClampedAndLuminanceScalesFourAndEightUntouched) {
    const int32_t w = 80, h = 64;
    // Copies the first plane, since the picture that owns it is a temporary gone at the end of
    // this statement.
    const Plane plane = *NoisyColour(w, h, 5)[0];
    // 1.7 acts as 1, a negative amount as 0.
    EXPECT_EQ(WaveletDenoise::Denoise(plane, w, h, {1, 1, 0, 0}, nullptr),
              WaveletDenoise::Denoise(plane, w, h, {1.7, 1, -0.4, 0}, nullptr));
    // A grey picture: out − in is only the shrinkage of the two finest layers, bounded by their
    // thresholds; layers 4 and 8 pass whole.
    const Plane x1 = WaveletDenoise::AtrousSmooth(plane, w, h, 1);
    // Smooths x1 rather than the original, so the differences telescope: plane = x2 + (x1 - x2) +
    // (plane - x1). Without shrinkage the sum would return the input.
    const Plane x2 = WaveletDenoise::AtrousSmooth(x1, w, h, 2);
    // At strength 1 a layer's threshold is three times its own noise, measured between the two
    // smoothings that bound the layer.
    const double t1 = 3 * WaveletDenoise::LayerNoise(plane, x1), t2 = 3 * WaveletDenoise::LayerNoise(x1, x2);
    const Plane out = *WaveletDenoise::Apply({std::make_shared<Plane>(plane)}, w, h, Strength(1))[0];
    for (size_t i = 0; i < plane.size(); ++i) {
        const double d1 = double(plane[i]) - x1[i], d2 = double(x1[i]) - x2[i];
        const double expected = double(x2[i]) + WaveletDenoise::SoftThreshold(d1, t1) +
                                WaveletDenoise::SoftThreshold(d2, t2);
        // The expected value is computed in double and the result is stored as float, hence a
        // tolerance instead of equality.
        ASSERT_NEAR(expected, out[i], 1e-5) << i;
    }
}

TEST(WaveletDenoiseTests, ZeroPixelsStayZeroAndCountForNothing) {
    const int32_t w = 64, h = 48;
    // The ten leftmost columns are set to zero in all three planes, so those pixels carry no data
    // in any channel.
    LayerPlanes planes = NoisyColour(w, h, 9);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 10; ++x)
            for (auto& p : planes) (*p)[size_t(y) * size_t(w) + size_t(x)] = 0;
    const LayerPlanes out = WaveletDenoise::Apply(planes, w, h, Strength(1));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 10; ++x)
            for (auto& p : out) ASSERT_EQ(0.0f, (*p)[size_t(y) * size_t(w) + size_t(x)]);
    // The mask holds 1 where a pixel is to be ignored, here the same ten columns. The rest,
    // columns 10 to 63 of the 0.2 plane, average 0.2 + 0.1 * 36.5 / 64, about 0.257.
    std::vector<uint8_t> empty(planes[1]->size(), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 10; ++x) empty[size_t(y) * size_t(w) + size_t(x)] = 1;
    EXPECT_NEAR(0.25, WaveletDenoise::SkyOf(*planes[1], empty).first, 0.02);  // zeros left out
    // Fifteen pixels are too few for an estimate: level and noise both come back as zero although
    // every pixel is 1.
    EXPECT_EQ(std::make_pair(0.0, 0.0), WaveletDenoise::SkyOf(Plane(15, 1.0f), {}));
}

TEST(WaveletDenoiseTests, CancelledBeforeTheFirstLayer) {
    std::stop_source source;
    // The stop is requested before Apply is called, so the token it receives is already set and no
    // timing is involved.
    source.request_stop();
    const LayerPlanes planes = NoisyColour(32, 32, 1);
    EXPECT_THROW(WaveletDenoise::Apply(planes, 32, 32, Strength(0.5), {}, source.get_token()), CancelledError);
}

// Standard deviation of the pixels farther than 12 px from every planted star.
double SkyNoise(const Plane& plane, int32_t w, int32_t h, const nlohmann::json& stars) {
    // The mask covers a 25 by 25 pixel square around each star, clipped to the frame, so the
    // corners reach about 17 px out.
    std::vector<uint8_t> near(plane.size());
    for (const auto& s : stars) {
        const int32_t cx = int32_t(s["x"].get<double>()), cy = int32_t(s["y"].get<double>());
        for (int32_t y = std::max(0, cy - 12); y <= std::min(h - 1, cy + 12); ++y)
            for (int32_t x = std::max(0, cx - 12); x <= std::min(w - 1, cx + 12); ++x)
                near[size_t(y) * size_t(w) + size_t(x)] = 1;
    }
    // The sums are doubles because squares of values near 1000 over some 80,000 pixels reach about
    // 8e10, where a float would lose the small variance that the subtraction below must recover.
    double sum = 0, sum2 = 0;
    size_t n = 0;
    for (size_t i = 0; i < plane.size(); ++i)
        if (!near[i]) sum += plane[i], sum2 += double(plane[i]) * plane[i], ++n;
    const double mean = sum / double(n);
    return std::sqrt(sum2 / double(n) - mean * mean);
}

// Aperture flux within 8 px, sky from the median of the 12…16 px ring.
double Flux(const Plane& plane, int32_t w, double cx, double cy) {
    // The loops read 16 px to every side of the centre without checking bounds, so callers must
    // pass stars at least that far from the edges.
    std::vector<float> ring;
    double sum = 0;
    int n = 0;
    for (int32_t y = int32_t(cy) - 16; y <= int32_t(cy) + 16; ++y)
        for (int32_t x = int32_t(cx) - 16; x <= int32_t(cx) + 16; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            const float v = plane[size_t(y) * size_t(w) + size_t(x)];
            if (d <= 8) sum += v, ++n;
            else if (d >= 12 && d <= 16) ring.push_back(v);
        }
    // Only the middle element has to be in place, so a partial sort is enough. A median keeps a
    // few neighbouring star pixels in the ring from raising the sky level.
    std::nth_element(ring.begin(), ring.begin() + std::ptrdiff_t(ring.size() / 2), ring.end());
    // The sky level is per pixel, so it is taken off once for each of the n pixels summed in the
    // aperture.
    return sum - n * double(ring[ring.size() / 2]);
}

TEST(WaveletDenoiseTests, HalfStrengthLowersSkyNoiseAndKeepsBrightStarFluxes) {
    const auto& field = testing::LoadStarfield("--width 320 --height 256 --stars 40 --bitpix -32 --sky 1000 --seed 11");
    const int32_t w = field.Image.Width, h = field.Image.Height;
    LayerPlanes planes;
    // The three planes are scaled copies of one image, so their noise is fully correlated and the
    // stars have a slight red tint.
    for (float scale : {1.1f, 1.0f, 0.9f}) {
        auto plane = std::make_shared<Plane>(field.Image.Pixels.size());
        for (size_t i = 0; i < plane->size(); ++i) (*plane)[i] = scale * field.Image.Pixels[i];
        planes.push_back(plane);
    }
    const LayerPlanes out = WaveletDenoise::Apply(planes, w, h, Strength(0.5));
    const auto& stars = field.Truth["stars"];
    for (size_t p = 0; p < 3; ++p) {
        const double before = SkyNoise(*planes[p], w, h, stars), after = SkyNoise(*out[p], w, h, stars);
        // At half strength the noise away from the stars must drop by more than a fifth in every
        // channel.
        EXPECT_LT(after, 0.8 * before) << p;
    }
    std::vector<std::pair<double, std::pair<double, double>>> bright;
    for (const auto& s : stars) {
        const double x = s["x"], y = s["y"];
        // The 20 px margin keeps the 16 px window of Flux inside the plane.
        if (x > 20 && y > 20 && x < w - 20 && y < h - 20) bright.push_back({s["peak"].get<double>(), {x, y}});
    }
    // Sorting through reverse iterators puts the highest peak first, so the resize below keeps the
    // brightest stars. Its min stops it from padding a shorter list with blank entries.
    std::sort(bright.rbegin(), bright.rend());
    bright.resize(std::min<size_t>(8, bright.size()));
    ASSERT_GE(bright.size(), 5u);
    // Fluxes on the luminance: colour differences are shrunk at coarse scales too, so a tinted star
    // may shift its colour slightly, but its brightness stays.
    auto luminance = [&](const LayerPlanes& source) {
        Plane lum(source[0]->size());
        for (size_t i = 0; i < lum.size(); ++i) lum[i] = EditLayer::Luminance(source, i);
        return lum;
    };
    const Plane lumIn = luminance(planes), lumOut = luminance(out);
    for (const auto& [peak, at] : bright) {
        // Both fluxes are taken at the planted position, so the ratio reflects the change in
        // brightness and not a shift in a measured centre.
        const double f0 = Flux(lumIn, w, at.first, at.second), f1 = Flux(lumOut, w, at.first, at.second);
        EXPECT_NEAR(1.0, f1 / f0, 0.02) << "star at " << at.first << "," << at.second;
    }
}

}  // namespace
}  // namespace halvora::engine::edit
