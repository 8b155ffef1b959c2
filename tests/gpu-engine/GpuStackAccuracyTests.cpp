// The GPU stack (PoCL standing in for an accelerator) against a noise-free truth
// (fixtures/stack_truth_frames.py): no false sky surface, white noise at every block scale, sky
// gradients that differ from frame to frame matched to the reference's, star fluxes and sizes kept,
// and the star colour balance by its own rule (the median ratio over the reference's brightest stars).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "GpuTestSupport.h"
#include "gpu-engine/GpuFrameStacker.h"
#include "gpu-engine/GpuHandOff.h"
#include "engine/stacking/FrameStacker.h"
#include "support/StackTruth.h"

namespace halvora::engine::gpu {
namespace {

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

// The reference's planes as the run measured its colour balance on them, with the plane skies it
// passed, and the gains it reported.
struct MeasuredReference {
    std::vector<std::vector<float>> Planes;
    std::vector<double> Skies, Gains;
    int32_t Width = 0, Height = 0;
};

MeasuredReference GpuReferenceOf(const StackTruth& t) {
    MeasuredReference m;
    GpuFrameStacker stacker(*Pocl());
    GpuStackOptions options;
    options.OnReferenceReady = [&](const std::vector<std::vector<float>>& planes, int32_t w, int32_t h,
                                   const std::vector<double>& gains, const std::vector<double>& skies) {
        m.Planes = planes;
        m.Width = w;
        m.Height = h;
        m.Gains = gains;
        m.Skies = skies;
    };
    const StackResult r = stacker.Stack(t.Frames, nullptr, &options, {}, {});
    EXPECT_EQ(r.ChannelGains, m.Gains);
    if (m.Gains.size() == 3) {
        char note[96];
        std::snprintf(note, sizeof note, "color balance from stars: red x%.2f, green x%.2f, blue x%.2f", m.Gains[0],
                      m.Gains[1], m.Gains[2]);
        EXPECT_NE(std::find(r.Notes.begin(), r.Notes.end(), note), r.Notes.end()) << note;
    }
    return m;
}

struct OracleOf {
    double Red = NAN, Blue = NAN;
    // The ratios three places below and above each median: how far a few stars more or less in the
    // set, or swapped, move it.
    std::array<double, 2> RedBand{NAN, NAN}, BlueBand{NAN, NAN};
};

// numpy's reading of the rule on those planes at the stars' true positions: the 100 brightest true
// stars in luminance (the detector's order, (R + 2G + B) / 4) whose circle of radius 4 (the
// aperture radius 8, halved for super-pixels) fits the plane, sky-subtracted circle sums, the upper
// medians of green/red and green/blue.
OracleOf OracleGains(const StackTruth& t, const MeasuredReference& m) {
    namespace fs = std::filesystem;
    const fs::path dir = t.Frames[0].parent_path();
    const fs::path planes = fs::temp_directory_path() / ("orvella-gains-" + std::to_string(::getpid()) + ".f32");
    {
        std::ofstream out(planes, std::ios::binary);
        for (const auto& p : m.Planes) out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size() * 4));
    }
    const fs::path script = fs::temp_directory_path() / ("orvella-gains-" + std::to_string(::getpid()) + ".py");
    std::ofstream(script) << std::setprecision(17) << "import numpy as np, sys\n"
                             "w, h = " << m.Width << ", " << m.Height << "\n"
                             "skies = [" << m.Skies[0] << ", " << m.Skies[1] << ", " << m.Skies[2] << "]\n"
                             "planes = np.fromfile('" << planes.string() << "', dtype='<f4').reshape(3, h, w).astype(np.float64)\n"
                             "stars = [tuple(map(float, l.split()[1:7])) for l in open('" << (dir / "truth.txt").string()
                          << "') if l.startswith('star')]\n"
                             "stars.sort(key=lambda s: -s[2] * (s[3] + 2 * s[4] + s[5]) / s[4])\n"
                             "radius, r = 4.0, 4\n"
                             "red, blue = [], []\n"
                             "for x, y, *_ in stars[:100]:\n"
                             "    cx, cy = int(np.rint(x)), int(np.rint(y))\n"
                             "    if cx - r < 0 or cy - r < 0 or cx + r >= w or cy + r >= h: continue\n"
                             "    yy, xx = np.mgrid[cy - r:cy + r + 1, cx - r:cx + r + 1]\n"
                             "    inside = (xx - x) ** 2 + (yy - y) ** 2 <= radius * radius\n"
                             "    s = [(p[cy - r:cy + r + 1, cx - r:cx + r + 1][inside] - k).sum() for p, k in zip(planes, skies)]\n"
                             "    if min(s) > 0: red.append(s[1] / s[0]); blue.append(s[1] / s[2])\n"
                             "red.sort(); blue.sort()\n"
                             "n = len(red) // 2\n"
                             "print(' '.join('%.9f' % v for v in (red[n], blue[n], red[n - 3], red[n + 3], blue[n - 3], blue[n + 3])))\n";
    const std::string command = "PYENV_VERSION=system '" + orvella::test::FixturePython() + "' '" + script.string() + "'";
    OracleOf gains;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf %lf %lf %lf %lf", &gains.Red, &gains.Blue, &gains.RedBand[0], &gains.RedBand[1],
                        &gains.BlueBand[0], &gains.BlueBand[1]) != 6)
            gains = {};
        ::pclose(pipe);
    }
    fs::remove(planes);
    fs::remove(script);
    return gains;
}

TEST(GpuStackAccuracy, StarColourGainsAreTheMedianRatiosOfTheReferenceStars) {
    REQUIRE_POCL();
    // Stars of random colours under three noise levels (at the highest the faintest stars sit at the
    // detection limit). The run measures at its own star centres and in its own brightness order,
    // the oracle at the true ones: a centre 0.1 px off moves a circle sum by far less than its
    // noise, but near the 100th place the two orders may swap a few stars, and each swap moves
    // the median by one place of the sorted ratios (about 1 % here, the colours spread by 0.4).
    // So the run's gains lie within three places of the oracle's medians.
    for (const char* noise : {"--sigma 10 --min-peak 60 --max-peak 400", "--sigma 20 --min-peak 30 --max-peak 200",
                              "--sigma 40 --min-peak 15 --max-peak 100"}) {
        const StackTruth t = StackTruth::Make(
            std::string("--colour --count 4 --width 512 --height 384 --stars 200 --margin 40 --seed 7 ") + noise);
        const MeasuredReference m = GpuReferenceOf(t);
        ASSERT_EQ(m.Gains.size(), 3u) << noise;
        ASSERT_EQ(m.Skies.size(), 3u) << noise;
        const OracleOf oracle = OracleGains(t, m);
        std::cout << noise << ": GPU gains " << m.Gains[0] << " / " << m.Gains[2] << ", the rule at the true stars "
                  << oracle.Red << " (" << oracle.RedBand[0] << " .. " << oracle.RedBand[1] << ") / " << oracle.Blue
                  << " (" << oracle.BlueBand[0] << " .. " << oracle.BlueBand[1] << ")\n";
        EXPECT_EQ(m.Gains[1], 1.0) << noise;
        EXPECT_GE(m.Gains[0], oracle.RedBand[0]) << noise;
        EXPECT_LE(m.Gains[0], oracle.RedBand[1]) << noise;
        EXPECT_GE(m.Gains[2], oracle.BlueBand[0]) << noise;
        EXPECT_LE(m.Gains[2], oracle.BlueBand[1]) << noise;
    }
}

TEST(GpuStackAccuracy, StarColourGainsOfGreyStarsAreNearOneOnBothPaths) {
    REQUIRE_POCL();
    // 10 raw RGGB frames whose 200 stars (FWHM 3 px) are all grey, on skies of 500, 600 and 450
    // ADU: the true gains are exactly 1. The two paths measure by rules of their own (the GPU's
    // median of fixed-circle ratios on the reference, the processor's trimmed mean over sized
    // apertures); each lands near 1, the GPU's as its rule reads that frame.
    const StackTruth t =
        StackTruth::Make("--colour --colour-spread 0 --count 10 --width 512 --height 384 --stars 200 --seed 1");
    const MeasuredReference gpu = GpuReferenceOf(t);
    const OracleOf oracle = OracleGains(t, gpu);
    stacking::StackOptions options;
    options.UseGpu = false;
    const stacking::StackResult cpu = stacking::FrameStacker::Stack(t.Frames, nullptr, &options, {}, {});
    ASSERT_EQ(gpu.Gains.size(), 3u);
    ASSERT_EQ(cpu.ChannelGains.size(), 3u);
    std::cout << "grey stars: GPU gains " << gpu.Gains[0] << " / " << gpu.Gains[2] << " (the rule at the true stars "
              << oracle.Red << " / " << oracle.Blue << "), processor " << cpu.ChannelGains[0] << " / "
              << cpu.ChannelGains[2] << "\n";
    // Grey stars give ratios that differ only by their noise, so the median moves little with the
    // set: the run's gains are the oracle's within 0.1 %.
    EXPECT_NEAR(gpu.Gains[0] / oracle.Red, 1.0, 0.001);
    EXPECT_NEAR(gpu.Gains[2] / oracle.Blue, 1.0, 0.001);
    EXPECT_NEAR(gpu.Gains[0], 1.0, 0.02);
    EXPECT_NEAR(gpu.Gains[2], 1.0, 0.02);
    // The processor's rule, with each star's own aperture, reads this frame 1.7 % / 2.6 % off.
    EXPECT_NEAR(cpu.ChannelGains[0], 1.0, 0.03);
    EXPECT_NEAR(cpu.ChannelGains[2], 1.0, 0.03);
}

}  // namespace
}  // namespace halvora::engine::gpu
