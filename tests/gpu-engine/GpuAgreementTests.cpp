// Where the processor and GPU stacking paths share a rule they must agree: the reference frame
// calibrated with the same prepared masters, cleaned of isolated defects and debayered, and the
// stack of the same frames as the stack panel measures it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "GpuTestSupport.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/StackedFile.h"
#include "frames/FitsReader.h"
#include "gpu-engine/GpuFrameStacker.h"
#include "gpu-engine/GpuHandOff.h"
#include "measure/FrameAnalyzer.h"
#include "support/StackTruth.h"

namespace halvora::engine::gpu {
namespace {

namespace fs = std::filesystem;
using orvella::test::StackTruth;
using testing::Pocl;

// Eight raw RGGB frames of a colour field behind a vignetted flat with a dust ring (colour cells
// 0.8 / 1 / 1 / 0.6) and a dark of 500 ADU with 600 hot pixels, and the two masters.
struct Night {
    fs::path Dir;
    std::vector<fs::path> Frames;
};

// Removes a folder when the test program ends.
struct FolderRemoval {
    fs::path Dir;
    ~FolderRemoval() {
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
};

const Night& CalibratedNight() {
    static const Night night = [] {
        const StackTruth t = StackTruth::Make("--colour --count 8 --width 384 --height 256 --stars 120 --seed 5");
        Night n;
        n.Dir = fs::temp_directory_path() / ("orvella-agreement-" + std::to_string(::getpid()));
        fs::remove_all(n.Dir);
        fs::create_directories(n.Dir);
        for (const auto& f : t.Frames) {
            fs::copy_file(f, n.Dir / f.filename());
            n.Frames.push_back(n.Dir / f.filename());
        }
        const fs::path script = n.Dir / "masters.py";
        std::ofstream(script)
            << "import glob, sys, numpy as np\n"
               "from astropy.io import fits\n"
               "d = sys.argv[1]\n"
               "frames = sorted(glob.glob(d + '/frame_*.fits'))\n"
               "H, W = fits.getdata(frames[0]).shape\n"
               "yy, xx = np.mgrid[0:H, 0:W]\n"
               "r = np.hypot(xx - W / 2, yy - H / 2) / np.hypot(W / 2, H / 2)\n"
               "flat = (1 - 0.35 * r * r) * (1 - 0.15 * np.exp(-((np.hypot(xx - 0.3 * W, yy - 0.4 * H) - 40) / 5) ** 2))\n"
               "cell = np.ones((H, W)); cell[0::2, 0::2] = 0.8; cell[1::2, 1::2] = 0.6\n"
               "rng = np.random.default_rng(9)\n"
               "dark = np.full(H * W, 500.0); hot = rng.choice(H * W, 600, replace=False)\n"
               "dark[hot] = rng.uniform(2000, 20000, hot.size); dark = dark.reshape(H, W)\n"
               "fits.PrimaryHDU((20000 * cell * flat).astype(np.float32), header=fits.Header([('BAYERPAT', 'RGGB')]))"
               ".writeto(d + '/master_flat.fits')\n"
               "fits.PrimaryHDU(dark.astype(np.float32), header=fits.Header([('BAYERPAT', 'RGGB'), ('EXPTIME', 60.0)]))"
               ".writeto(d + '/master_dark.fits')\n"
               "for f in frames:\n"
               "    h = fits.getheader(f); raw = fits.getdata(f).astype(np.float64)\n"
               "    out = np.clip(np.rint(raw * flat + dark + rng.normal(0, 2, raw.shape)), 0, 65535)\n"
               "    fits.PrimaryHDU(out.astype(np.uint16), header=fits.Header([(k, h[k]) for k in ('EXPTIME', 'OBJECT', 'BAYERPAT')]))"
               ".writeto(f, overwrite=True)\n";
        const std::string command =
            "PYENV_VERSION=system '" + orvella::test::FixturePython() + "' '" + script.string() + "' '" + n.Dir.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the masters script failed");
        return n;
    }();
    static const FolderRemoval removal{night.Dir};
    return night;
}

stacking::CalibrationMasters MastersOf(const Night& n) {
    return stacking::CalibrationMasters::Load(n.Dir / "master_dark.fits", {}, n.Dir / "master_flat.fits", 60.0, {});
}

TEST(GpuAgreement, TheReferenceIsCalibratedCleanedAndDebayeredAlike) {
    REQUIRE_POCL();
    const Night& n = CalibratedNight();
    const stacking::CalibrationMasters masters = MastersOf(n);
    ASSERT_TRUE(masters.Defects);
    stacking::FrameStacker::Opened opened = stacking::FrameStacker::Open(n.Frames[0], false);
    std::optional<halvora::engine::BayerLayout> layout;
    const stacking::FrameStacker::Loaded cpu =
        stacking::FrameStacker::Prepare(opened.Image, opened.Mosaic, &masters, layout, nullptr, false);
    const FitsMetadata header = FitsFormat::ParseHeaderFast(n.Frames[0]);
    GpuCalibrationMasters converted = GpuCalibrationMasters::FromPreNormalized(
        *Pocl(), header.Width, header.Height, true, &*masters.Dark, &*masters.Flat, &*masters.Defects,
        masters.BiasUsed, masters.HasDark, &masters.Notes, masters.DarkFlatUsed);
    std::vector<std::vector<float>> gpu;
    GpuFrameStacker stacker(*Pocl());
    GpuStackOptions options;
    options.OnReferenceReady = [&](const std::vector<std::vector<float>>& planes, int32_t, int32_t,
                                   const std::vector<double>&, const std::vector<double>&) { gpu = planes; };
    stacker.Stack(n.Frames, &converted, &options, {}, {});
    ASSERT_EQ(gpu.size(), 3u);
    ASSERT_EQ(cpu.ColourPlanes.size(), 3u);
    // Both subtract the same prepared dark, divide by the same flat, clean isolated spikes by the
    // same rule and average the two greens. They part only where their own rules say so: the GPU
    // fills a hot pixel from all eight same-colour neighbours, flagged ones included, and decides on
    // the others before any is filled; the processor fills hot pixels first, from unflagged
    // neighbours only; and the processor leaves the frame's outermost same-colour pixels alone where
    // the GPU repeats the edge. So a super-pixel may differ only beside a hot pixel (its own cell or
    // one next to it) or on the border; everywhere else the two agree to float rounding.
    const int32_t w = cpu.Width, h = cpu.Height;
    const auto nearDefect = [&](int32_t x, int32_t y) {
        for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
            for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                for (int r = 0; r < 2; ++r)
                    for (int c = 0; c < 2; ++c)
                        if ((*masters.Defects)[size_t(2 * v + r) * size_t(header.Width) + size_t(2 * u + c)]) return true;
        return false;
    };
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(gpu[size_t(c)].size(), cpu.ColourPlanes[size_t(c)].size());
        int64_t explained = 0, elsewhere = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                const float a = cpu.ColourPlanes[size_t(c)][i], b = gpu[size_t(c)][i];
                if (std::fabs(a - b) <= 1e-4f * std::max(std::fabs(a), 1.0f)) continue;
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || nearDefect(x, y)) ++explained;
                else {
                    ++elsewhere;
                    ADD_FAILURE() << "plane " << c << " at (" << x << ", " << y << "): " << a << " against " << b;
                }
            }
        std::cout << "plane " << c << ": " << explained << " pixels beside a hot pixel or on the border differ\n";
        EXPECT_EQ(elsewhere, 0) << "plane " << c;
        EXPECT_LT(explained, int64_t(w) * h / 1000) << "plane " << c;
    }
}

// The stack panel's measurements of a stack as the program saves it.
FrameResult PanelOf(const stacking::StackResult& r, const fs::path& path) {
    stacking::StackedFile::Write(path, r, {});
    const FitsImage image = FitsReader::Read(path);
    return FrameAnalyzer::Analyze(image, path.string(), nullptr);
}

TEST(GpuAgreement, TheStacksOfTheSameFramesAgreeWithinWhatTheirOwnRulesChange) {
    REQUIRE_POCL();
    const Night& n = CalibratedNight();
    const stacking::CalibrationMasters masters = MastersOf(n);
    stacking::StackOptions options;
    options.UseGpu = false;
    const stacking::StackResult cpu = stacking::FrameStacker::Stack(n.Frames, &masters, &options, {}, {});
    const stacking::StackResult gpu = StackOnGpu(*Pocl(), n.Frames, &masters, options, {}, {});
    ASSERT_EQ(cpu.UsedFrames(), 8);
    ASSERT_EQ(gpu.UsedFrames(), 8);
    ASSERT_EQ(cpu.Planes.size(), 3u);
    ASSERT_EQ(gpu.Planes.size(), 3u);
    ASSERT_EQ(cpu.Width, gpu.Width);
    ASSERT_EQ(cpu.Height, gpu.Height);
    const FrameResult a = PanelOf(cpu, n.Dir / "cpu.fits"), b = PanelOf(gpu, n.Dir / "gpu.fits");
    std::cout << "panel: stars " << a.NStars << " / " << b.NStars << ", noise " << a.BackgroundNoise << " / "
              << b.BackgroundNoise << ", sky " << a.SkyLevel << " / " << b.SkyLevel << "\n";
    // The paths register on their own star centres, weigh frames by their own noise measures (the
    // processor's 256-px tiles of the detection image, the GPU's 64-px tiles of its luminance),
    // measure each plane's sky their own way (a 13-px sample grid against 128-px tile medians) and
    // reject outliers by their own rules (a clamped mean and leave-one-out clipping against
    // winsorized clipping). On eight frames that leaves the star count within a few of the
    // faintest, the measured noise within 15 % (winsorizing keeps more of each pixel's samples) and
    // the sky within half an ADU.
    EXPECT_NEAR(double(b.NStars) / a.NStars, 1.0, 0.05);
    EXPECT_NEAR(b.BackgroundNoise / a.BackgroundNoise, 1.0, 0.15);
    EXPECT_NEAR(b.SkyLevel, a.SkyLevel, 0.5);
    const int32_t w = cpu.Width, h = cpu.Height, margin = 12;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> d;
        for (int32_t y = margin; y < h - margin; ++y)
            for (int32_t x = margin; x < w - margin; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                const double p = cpu.Planes[size_t(c)][i], q = gpu.Planes[size_t(c)][i];
                if (std::isfinite(p) && std::isfinite(q)) d.push_back(q - p);
            }
        ASSERT_GT(d.size(), size_t(w) * size_t(h) / 2);
        std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(d.size() / 2), d.end());
        const double median = d[d.size() / 2];
        for (double& v : d) v = std::fabs(v - median);
        std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(d.size() / 2), d.end());
        const double spread = 1.4826 * d[d.size() / 2];
        std::cout << "plane " << c << ": difference median " << median << ", spread " << spread << ", skies "
                  << cpu.PlaneSky[size_t(c)] << " / " << gpu.PlaneSky[size_t(c)] << "\n";
        // Each stack sits on its reference's plane sky, so the levels differ by the two sky
        // measures (here up to 2 ADU); what is left is the mean of the frames' own differences
        // less the reference's, a fraction of it. Pixel by pixel the two stacks part by well under
        // half their noise.
        const double skies = gpu.PlaneSky[size_t(c)] - cpu.PlaneSky[size_t(c)];
        EXPECT_LT(std::fabs(median - skies), 1.0) << "plane " << c;
        EXPECT_LT(spread, 0.4 * a.BackgroundNoise) << "plane " << c;
    }
}

}  // namespace
}  // namespace halvora::engine::gpu
