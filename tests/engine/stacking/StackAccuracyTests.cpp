// The processor stack against a noise-free truth (fixtures/stack_truth_frames.py): a flat sky stays
// flat, block sums are as noisy as white noise allows at every scale, a sky gradient that differs
// from frame to frame is matched to the reference's, star fluxes and sizes are kept, and the colour
// balance measured on the stars matches their true colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <iostream>

#include "engine/stacking/FrameStacker.h"
#include "support/ColourGainOracle.h"
#include "support/MeasuredGainStars.h"
#include "support/StackTruth.h"

using namespace halvora::engine::stacking;
using orvella::test::MeasuredGainStars;
using orvella::test::StackTruth;

namespace {

StackResult StackOf(const StackTruth& t) {
    StackOptions options;
    options.UseGpu = false;
    return FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
}

// Flat sky of 500 ADU, σ = 20, shifts of ±20 px and rotations of ±0.3°, 16-bit frames.
const StackTruth& FlatSky() {
    static const StackTruth t = StackTruth::Make("--count 16 --width 1536 --height 1024 --seed 3");
    return t;
}

// Its stack, made once for the tests that read it.
const StackResult& FlatSkyStack() {
    static const StackResult r = StackOf(FlatSky());
    return r;
}

TEST(StackAccuracy, FlatSkyStaysFlatAndNoiseIsWhiteAtEveryScale) {
    const StackTruth& t = FlatSky();
    const StackResult& r = FlatSkyStack();
    ASSERT_EQ(r.UsedFrames(), t.Count);
    const std::vector<float>& stack = r.Planes[0];
    const auto surface = t.FalseSurface(stack);
    std::cout << "false surface: rms " << surface.Rms << ", peak to peak " << surface.PeakToPeak << ", smooth part "
              << surface.SmoothRms << ", offset " << surface.Offset << " ADU\n";
    // On a flat sky the only smooth surface is the tiles' noise seen through the sky fit. A tile's
    // level is the clipped mean of its 128 x 128 pixels (noise sigma / 128); a fitted surface of five
    // noise terms passes twice its expected rms by chance once in about 800 (chi-square, 5 degrees).
    const double expected = t.SkyFitSmoothRms(t.Sigma / 128, 128);
    std::cout << "expected smooth part from the tiles' noise: " << expected << " ADU\n";
    EXPECT_LT(surface.SmoothRms, 2 * expected);
    const double ideal = t.Sigma / std::sqrt(double(t.Count));
    for (int b : {4, 8, 16, 32, 64}) {
        const double noise = t.BlockNoise(stack, b);
        std::cout << "block " << b << ": " << noise << " (ideal " << ideal << ")\n";
        EXPECT_NEAR(noise / ideal, 1.0, 0.10) << "block size " << b;
    }
}

TEST(StackAccuracy, StarFluxAndSizeAreKept) {
    const StackTruth& t = FlatSky();
    const StackResult& r = FlatSkyStack();
    const auto [flux, size] = t.StarFluxAndSize(r.Planes[0], 20000);
    std::cout << "flux ratio " << flux << ", size ratio " << size << "\n";
    EXPECT_NEAR(flux, 1.0, 0.01);
    EXPECT_NEAR(size, 1.0, 0.05);
}

TEST(StackAccuracy, SkyGradientsOfTheFramesAreMatchedToTheReference) {
    // Each frame has a gradient of up to 40 ADU across it in a direction of its own, and its own level.
    const StackTruth t = StackTruth::Make("--count 8 --width 768 --height 512 --gradient 40 --sky-step 6 --seed 5");
    const StackResult r = StackOf(t);
    ASSERT_EQ(r.UsedFrames(), t.Count);
    const auto surface = t.FalseSurface(r.Planes[0]);
    std::cout << "with gradients: rms " << surface.Rms << ", smooth part " << surface.SmoothRms << " ADU\n";
    EXPECT_LT(surface.SmoothRms, 1.5 * t.ReferenceFloor());
}

TEST(StackAccuracy, StarColourGainsMatchTheStarsTrueColours) {
    // The same stars (peaks of 600 to 4000 ADU, random colours averaging grey) under three noise
    // levels. The truth is the true colours of the stars the balance was measured on: with colours
    // spread ±40 %, a trimmed mean over any other set of stars differs by a few per cent.
    for (const char* noise : {"--sigma 10 --min-peak 60 --max-peak 400", "--sigma 20 --min-peak 30 --max-peak 200",
                              "--sigma 40 --min-peak 15 --max-peak 100"}) {
        const StackTruth t = StackTruth::Make(std::string("--colour --count 4 --width 512 --height 384 --stars 200 "
                                                          "--margin 40 --seed 7 ") + noise);
        const MeasuredGainStars measured;
        const StackResult r = StackOf(t);
        ASSERT_EQ(r.ChannelGains.size(), 3u);
        const auto calls = measured.Calls();
        ASSERT_EQ(calls.size(), 1u) << noise;
        const StackTruth::Gains truth = t.GainsOver(calls[0].Measured);
        EXPECT_EQ(truth.Matched, calls[0].Measured.size()) << noise;  // every measured star is a true one
        ASSERT_GE(truth.Matched, 24u) << noise;
        std::cout << noise << ": gains " << r.ChannelGains[0] << " / " << r.ChannelGains[2] << " over "
                  << truth.Matched << " stars (their truth " << truth.Red << " / " << truth.Blue << ", all stars' "
                  << t.RedGain << " / " << t.BlueGain << ")\n";
        EXPECT_NEAR(r.ChannelGains[0] / truth.Red, 1.0, 0.02) << noise;
        EXPECT_NEAR(r.ChannelGains[2] / truth.Blue, 1.0, 0.02) << noise;
    }
}

TEST(StackAccuracy, StarColourGainsOfGreyStarsAreOne) {
    // 10 raw RGGB frames whose 200 stars (FWHM 3 px) are all grey, on skies of 500, 600 and 450
    // ADU: the true gains are exactly 1. The red and blue planes (one pixel of a cell each) are
    // noisier than green (two): a sky level read low in the noise would put them percents apart.
    const StackTruth t =
        StackTruth::Make("--colour --colour-spread 0 --count 10 --width 512 --height 384 --stars 200 --seed 1");
    const StackResult r = StackOf(t);
    ASSERT_EQ(r.ChannelGains.size(), 3u);
    std::cout << "grey stars: gains " << r.ChannelGains[0] << " / " << r.ChannelGains[2] << "\n";
    EXPECT_NEAR(r.ChannelGains[0], 1.0, 0.03);
    EXPECT_NEAR(r.ChannelGains[2], 1.0, 0.03);
}

TEST(StackAccuracy, StarColourGainsAreMeasuredOnTheReferenceAsPrepared) {
    // The balance is measured once, on the reference's planes as calibrated, cleaned of isolated
    // defects and debayered, with its detected stars and half the aperture radius (super-pixels),
    // by the rule that tests/fixtures/colour_gain_oracle.py computes from its description.
    const StackTruth t =
        StackTruth::Make("--colour --colour-spread 0 --count 4 --width 512 --height 384 --stars 200 --seed 1");
    const MeasuredGainStars measured;
    const StackResult r = StackOf(t);
    const auto calls = measured.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const orvella::test::GainMeasure& m = calls[0];
    EXPECT_EQ(m.Gains, r.ChannelGains);
    EXPECT_EQ(m.SmallestRadius, StackOptions().ApertureRadius / 2);
    EXPECT_GE(m.Stars.size(), 100u);
    EXPECT_GE(m.Measured.size(), 12u);

    auto opened = FrameStacker::Open(t.Frames[0], false);
    std::optional<halvora::engine::BayerLayout> layout;
    FrameStacker::Loaded prepared = FrameStacker::Prepare(opened.Image, opened.Mosaic, nullptr, layout, nullptr, false);
    ASSERT_EQ(prepared.PlaneCount(), 3u);
    ASSERT_EQ(m.Planes.size(), 3u);
    for (size_t p = 0; p < 3; ++p) EXPECT_TRUE(m.Planes[p] == prepared.ColourPlanes[p]) << "plane " << p;

    std::vector<std::span<const float>> views(m.Planes.begin(), m.Planes.end());
    const auto oracle = orvella::test::ColourGainOracle(views, m.Width, m.Height, m.Stars, m.SmallestRadius);
    EXPECT_EQ(oracle.Stars, m.Measured.size());
    ASSERT_EQ(r.ChannelGains.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(r.ChannelGains[k], oracle.Gains[k], 1e-9) << k;
}

TEST(StackAccuracy, TheRejectionPassGivesTheSameStackFromKeptFramesAsFromPreparingThemAgain) {
    const StackTruth t = StackTruth::Make("--count 6 --width 320 --height 240 --stars 40 --seed 2");
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("orvella-kept-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    StackOptions options;
    options.UseGpu = false;
    options.ScratchFolder = scratch;
    const StackResult kept = FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
    EXPECT_TRUE(std::filesystem::is_empty(scratch));  // the kept frames went with the run
    options.ScratchFolder = "/proc/no-such-folder";    // nothing can be kept: every frame is prepared again
    const StackResult again = FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
    ASSERT_EQ(kept.Planes.size(), again.Planes.size());
    EXPECT_EQ(std::memcmp(kept.Planes[0].data(), again.Planes[0].data(), kept.Planes[0].size() * sizeof(float)), 0);
    int64_t rejected = 0;
    for (size_t i = 0; i < kept.Frames.size(); ++i) {
        EXPECT_EQ(kept.Frames[i].RejectedPixels, again.Frames[i].RejectedPixels);
        rejected += kept.Frames[i].RejectedPixels;
    }
    EXPECT_GT(rejected, 0);
    std::filesystem::remove_all(scratch);
}

TEST(StackAccuracy, AKeptFramesBudgetChangesNotOneBitOfTheStack) {
    // Some frames kept and the others prepared again give the very stack that preparing all of them
    // again gives; the rejection pass prepares frames exactly when the budget left some out.
    const StackTruth t = StackTruth::Make("--count 6 --width 320 --height 240 --stars 40 --seed 4");
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("orvella-budget-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    StackOptions options;
    options.UseGpu = false;
    options.ScratchFolder = "/proc/no-such-folder";
    const StackResult again = FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
    ASSERT_EQ(again.UsedFrames(), t.Count);
    EXPECT_TRUE(again.Timings.count("2 calibrate+normalise"));
    const int64_t frameBytes = int64_t(320) * 240 * int64_t(sizeof(float));
    const struct {
        int64_t budget;
        bool preparesAgain;
    } cases[] = {{0, true}, {frameBytes - 1, true}, {frameBytes, true}, {3 * frameBytes + 5, true},
                 {6 * frameBytes, false}, {int64_t(1) << 40, false}};
    for (const auto& c : cases) {
        options.ScratchFolder = scratch;
        options.KeptFramesBudget = c.budget;
        const StackResult r = FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
        EXPECT_TRUE(std::filesystem::is_empty(scratch)) << c.budget;
        ASSERT_EQ(r.Planes.size(), again.Planes.size()) << c.budget;
        EXPECT_EQ(std::memcmp(r.Planes[0].data(), again.Planes[0].data(), r.Planes[0].size() * sizeof(float)), 0)
            << c.budget;
        for (size_t i = 0; i < r.Frames.size(); ++i)
            EXPECT_EQ(r.Frames[i].RejectedPixels, again.Frames[i].RejectedPixels) << c.budget << " frame " << i;
        EXPECT_EQ(r.Timings.count("2 calibrate+normalise") == 1, c.preparesAgain) << c.budget;
    }
    std::filesystem::remove_all(scratch);
}

}  // namespace
