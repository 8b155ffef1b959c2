// The GPU stack (PoCL standing in for an accelerator) against a noise-free truth
// (fixtures/stack_truth_frames.py): no false sky surface, white noise at every block scale, sky
// gradients that differ from frame to frame matched to the reference's, star fluxes and sizes kept,
// and the same star colour balance as the processor path, both near the stars' true colours.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "GpuTestSupport.h"
#include "gpu-engine/GpuHandOff.h"
#include "engine/stacking/FrameStacker.h"
#include "support/MeasuredGainStars.h"
#include "support/StackTruth.h"

namespace halvora::engine::gpu {
namespace {

using orvella::test::MeasuredGainStars;
using orvella::test::StackTruth;
using testing::Pocl;

stacking::StackResult GpuStackOf(const StackTruth& t) {
    stacking::StackOptions options;
    options.UseGpu = false;
    return StackOnGpu(*Pocl(), t.Frames, nullptr, options, {}, {});
}

// Flat sky of 500 ADU, σ = 20, shifts of ±20 px and rotations of ±0.3°, 16-bit frames. Stars peak
// at 20 σ or more: each frame's scale is the median of its stars' flux ratios to the reference, and
// with stars down to 6 σ the noise of those ratios moves the scales (and so the stack's fluxes) by
// up to 1.5 % from one noise draw to the next, which would leave a 1 % flux check to chance.
const StackTruth& FlatSky() {
    static const StackTruth t = StackTruth::Make("--count 4 --width 2048 --height 1360 --min-peak 20 --seed 11");
    return t;
}

// Its stack, made once for the tests that read it.
const stacking::StackResult& FlatSkyStack() {
    static const stacking::StackResult r = GpuStackOf(FlatSky());
    return r;
}

TEST(GpuStackAccuracy, FlatSkyStaysFlatAndNoiseIsWhiteAtEveryScale) {
    REQUIRE_POCL();
    const StackTruth& t = FlatSky();
    const stacking::StackResult& r = FlatSkyStack();
    ASSERT_EQ(r.UsedFrames(), t.Count);
    const auto surface = t.FalseSurface(r.Planes[0]);
    std::cout << "false surface: rms " << surface.Rms << ", peak to peak " << surface.PeakToPeak << ", smooth part "
              << surface.SmoothRms << ", offset " << surface.Offset << " ADU\n";
    EXPECT_LT(surface.SmoothRms, 1.5 * t.ReferenceFloor());
    const double ideal = t.Sigma / std::sqrt(double(t.Count));
    for (int b : {4, 8, 16, 32, 64}) {
        const double noise = t.BlockNoise(r.Planes[0], b);
        std::cout << "block " << b << ": " << noise << " (ideal " << ideal << ")\n";
        EXPECT_NEAR(noise / ideal, 1.0, 0.10) << "block size " << b;
    }
}

TEST(GpuStackAccuracy, StarFluxAndSizeAreKept) {
    REQUIRE_POCL();
    const auto [flux, size] = FlatSky().StarFluxAndSize(FlatSkyStack().Planes[0], 20000);
    std::cout << "flux ratio " << flux << ", size ratio " << size << "\n";
    EXPECT_NEAR(flux, 1.0, 0.01);
    EXPECT_NEAR(size, 1.0, 0.05);
}

TEST(GpuStackAccuracy, SkyGradientsOfTheFramesAreMatchedToTheReference) {
    REQUIRE_POCL();
    // Each frame has a gradient of up to 40 ADU across it in a direction of its own, and its own level;
    // 40 stars, as the GPU detector lists too few of 20 faint ones to align every frame with.
    const StackTruth t =
        StackTruth::Make("--count 8 --width 768 --height 512 --gradient 40 --sky-step 6 --stars 40 --seed 5");
    const stacking::StackResult r = GpuStackOf(t);
    ASSERT_EQ(r.UsedFrames(), t.Count);
    const auto surface = t.FalseSurface(r.Planes[0]);
    std::cout << "with gradients: rms " << surface.Rms << ", smooth part " << surface.SmoothRms << " ADU\n";
    EXPECT_LT(surface.SmoothRms, 1.5 * t.ReferenceFloor());
}

TEST(GpuStackAccuracy, StarColourGainsMatchTheTruthAndTheProcessorPath) {
    REQUIRE_POCL();
    // The same stars (random colours averaging grey) under three noise levels; at the highest the
    // faintest stars sit at the detection limit, where the two engines' detectors list different ones.
    // Each path's truth is the true colours of the stars it measured its balance on.
    for (const char* noise : {"--sigma 10 --min-peak 60 --max-peak 400", "--sigma 20 --min-peak 30 --max-peak 200",
                              "--sigma 40 --min-peak 15 --max-peak 100"}) {
        const StackTruth t = StackTruth::Make(
            std::string("--colour --count 4 --width 512 --height 384 --stars 200 --margin 40 --seed 7 ") + noise);
        auto stackAndTruth = [&](bool gpuPath) {
            const MeasuredGainStars measured;
            stacking::StackOptions options;
            options.UseGpu = false;
            stacking::StackResult r =
                gpuPath ? GpuStackOf(t) : stacking::FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
            const auto calls = measured.Calls();
            EXPECT_EQ(calls.size(), 1u) << noise;
            const StackTruth::Gains truth = calls.size() == 1 ? t.GainsOver(calls[0]) : StackTruth::Gains{};
            EXPECT_EQ(truth.Matched, calls.empty() ? 0 : calls[0].size()) << noise;
            EXPECT_GE(truth.Matched, 24u) << noise;
            return std::pair{std::move(r), truth};
        };
        const auto [gpu, gpuTruth] = stackAndTruth(true);
        const auto [cpu, cpuTruth] = stackAndTruth(false);
        ASSERT_EQ(gpu.ChannelGains.size(), 3u);
        ASSERT_EQ(cpu.ChannelGains.size(), 3u);
        std::cout << noise << ": GPU gains " << gpu.ChannelGains[0] << " / " << gpu.ChannelGains[2] << " over "
                  << gpuTruth.Matched << " stars (their truth " << gpuTruth.Red << " / " << gpuTruth.Blue
                  << "), processor " << cpu.ChannelGains[0] << " / " << cpu.ChannelGains[2] << " over "
                  << cpuTruth.Matched << " (" << cpuTruth.Red << " / " << cpuTruth.Blue << ")\n";
        EXPECT_NEAR(gpu.ChannelGains[0] / gpuTruth.Red, 1.0, 0.02) << noise;
        EXPECT_NEAR(gpu.ChannelGains[2] / gpuTruth.Blue, 1.0, 0.02) << noise;
        EXPECT_NEAR(gpu.ChannelGains[0] / cpu.ChannelGains[0], 1.0, 0.01) << noise;
        EXPECT_NEAR(gpu.ChannelGains[2] / cpu.ChannelGains[2], 1.0, 0.01) << noise;
    }
}

TEST(GpuStackAccuracy, StarColourGainsOfGreyStarsAreOneOnBothPaths) {
    REQUIRE_POCL();
    // 10 raw RGGB frames whose 200 stars (FWHM 3 px) are all grey, on skies of 500, 600 and 450
    // ADU: the true gains are exactly 1. The cosmetic pass must not bias them (it takes the cores
    // of sharp stars for isolated defects one colour's pixel at a time).
    const StackTruth t =
        StackTruth::Make("--colour --colour-spread 0 --count 10 --width 512 --height 384 --stars 200 --seed 1");
    const stacking::StackResult gpu = GpuStackOf(t);
    stacking::StackOptions options;
    options.UseGpu = false;
    const stacking::StackResult cpu = stacking::FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
    ASSERT_EQ(gpu.ChannelGains.size(), 3u);
    ASSERT_EQ(cpu.ChannelGains.size(), 3u);
    std::cout << "grey stars: GPU gains " << gpu.ChannelGains[0] << " / " << gpu.ChannelGains[2] << ", processor "
              << cpu.ChannelGains[0] << " / " << cpu.ChannelGains[2] << "\n";
    EXPECT_NEAR(gpu.ChannelGains[0], 1.0, 0.015);
    EXPECT_NEAR(gpu.ChannelGains[2], 1.0, 0.015);
    EXPECT_NEAR(gpu.ChannelGains[0] / cpu.ChannelGains[0], 1.0, 0.005);
    EXPECT_NEAR(gpu.ChannelGains[2] / cpu.ChannelGains[2], 1.0, 0.005);
}

}  // namespace
}  // namespace halvora::engine::gpu
