// The sky levels of the tiles the differential sky fit uses: the accelerator kernel against the
// processor's reference bit for bit, and what the clipped mean keeps out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "GpuTestSupport.h"
#include "gpu-engine/Stage4BackgroundAndWeighting.h"

namespace halvora::engine::gpu {
namespace {

using testing::ToDevice;

std::vector<float> SkyTiles(GpuDeviceContext& c, const std::vector<float>& plane, int32_t w, int32_t h, int32_t t) {
    Stage4BackgroundAndWeighting stage(c);
    DeviceFloats in = ToDevice(c, plane);
    return stage.ComputeSkyTiles(c.Stream(0), in, w, h, t);
}

std::vector<float> Noise(size_t n, uint32_t seed, float sky, float sigma) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(sky, sigma);
    std::vector<float> plane(n);
    for (float& v : plane) v = normal(random);
    return plane;
}

TEST(SkyTiles, AcceleratorMatchesTheProcessorBitForBit) {
    REQUIRE_POCL();
    struct Case {
        int32_t w, h, t;
    };
    for (const Case& c : {Case{300, 200, 128}, Case{128, 128, 128}, Case{37, 23, 16}, Case{1000, 130, 64}}) {
        std::vector<float> plane = Noise(size_t(c.w) * size_t(c.h), uint32_t(c.w + c.h), 500, 20);
        plane[5] = 60000;  // a hot pixel
        // A NaN on the sample grid (the tile's first pixel) of the last tile.
        const int32_t x0 = (c.w - 1) / c.t * c.t, y0 = (c.h - 1) / c.t * c.t;
        plane[size_t(y0) * size_t(c.w) + size_t(x0)] = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> gpu = SkyTiles(*testing::Pocl(), plane, c.w, c.h, c.t);
        const std::vector<float> cpu = SkyTiles(testing::Processor(), plane, c.w, c.h, c.t);
        EXPECT_EQ(testing::MaxUlp(gpu, cpu), 0) << c.w << "x" << c.h << " tiles of " << c.t;
        EXPECT_TRUE(std::isnan(cpu.back()));
    }
}

TEST(SkyTiles, LevelIsTheMeanOfTheSkyWithoutStarsAndFlatTilesKeepTheirMedian) {
    const int32_t w = 256, h = 128;
    std::vector<float> plane = Noise(size_t(w) * size_t(h), 3, 500, 20);
    double sum = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 128; ++x) sum += plane[size_t(y) * w + x];
    const double mean = sum / (128.0 * h);
    // A bright star in the left tile: its core lies far outside the clipping window.
    for (int32_t y = 60; y < 66; ++y)
        for (int32_t x = 60; x < 66; ++x) plane[size_t(y) * w + x] += 5000;
    // The right tile is flat.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 128; x < w; ++x) plane[size_t(y) * w + x] = 321.5f;
    const std::vector<float> levels = SkyTiles(testing::Processor(), plane, w, h, 128);
    ASSERT_EQ(levels.size(), 2u);
    // Clipping at 3 sigma drops 0.27 % of the noise too, symmetrically: the level stays within a
    // fraction of the mean's own noise (20 / 128 = 0.16).
    EXPECT_NEAR(levels[0], mean, 0.05);
    EXPECT_EQ(levels[1], 321.5f);
}

}  // namespace
}  // namespace halvora::engine::gpu
