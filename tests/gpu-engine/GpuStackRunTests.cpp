// The GPU stacking run and the stacker's hand-off, on synthetic frames with known truth written by
// fixtures/stacking_run_frames.py: agreement with the truth and with the processor stack, refusals
// of unusable frames, the slab folder's removal, the frame-suitability table and serialised runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>

#include "GpuTestSupport.h"
#include "core/Error.h"
#include "gpu-engine/GpuFrameStacker.h"
#include "gpu-engine/GpuHandOff.h"
#include "engine/stacking/FrameStacker.h"

namespace fs = std::filesystem;

namespace halvora::engine::gpu {
namespace {

using testing::Pocl;
using testing::Processor;

struct Truth {
    int width = 0, height = 0, count = 0;
    double sigma = 0;
    std::vector<std::pair<double, double>> shifts;
    std::vector<float> image;
    std::vector<fs::path> frames;
    fs::path dir;
};

fs::path FreshFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("orvella-gpurun-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void RunPython(const std::string& script) {
    const fs::path file = fs::temp_directory_path() / ("orvella-gpurun-" + std::to_string(::getpid()) + ".py");
    std::ofstream(file) << script;
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + file.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("python failed: " + script);
}

Truth MakeFrames(const std::string& name, const std::string& arguments) {
    Truth t;
    t.dir = FreshFolder(name);
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/stacking_run_frames.py' --out '" + t.dir.string() + "' " + arguments + " 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);
    std::ifstream in(t.dir / "truth.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "width") s >> t.width;
        else if (key == "height") s >> t.height;
        else if (key == "count") s >> t.count;
        else if (key == "sigma") s >> t.sigma;
        else if (key == "shift") {
            int k;
            double dx, dy;
            s >> k >> dx >> dy;
            t.shifts.emplace_back(dx, dy);
        }
    }
    std::ifstream raw(t.dir / "truth.f32", std::ios::binary);
    t.image.resize(size_t(t.width) * size_t(t.height));
    raw.read(reinterpret_cast<char*>(t.image.data()), std::streamsize(t.image.size() * sizeof(float)));
    for (int k = 0; k < t.count; ++k) {
        char file[32];
        std::snprintf(file, sizeof file, "frame_%02d.fits", k);
        t.frames.push_back(t.dir / file);
    }
    return t;
}

// One small set shared by the tests of this file (the script runs once per process).
const Truth& Standard() {
    static const Truth t = MakeFrames("standard", "--count 8 --seed 4");
    return t;
}

TEST(GpuStackRun, PoclStackMeetsTheTruthAndTheProcessorStack) {
    REQUIRE_POCL();
    const Truth& t = Standard();
    stacking::StackOptions options;
    options.UseGpu = false;
    std::vector<stacking::StackProgress> reports;
    const stacking::StackResult gpu =
        StackOnGpu(*Pocl(), t.frames, nullptr, options, [&](const stacking::StackProgress& p) { reports.push_back(p); },
                   {});
    const stacking::StackResult cpu = stacking::FrameStacker::Stack(t.frames, nullptr, &options, {}, {});
    ASSERT_EQ(gpu.UsedFrames(), t.count);
    ASSERT_EQ(gpu.Width, t.width);
    ASSERT_EQ(gpu.Height, t.height);
    ASSERT_EQ(cpu.UsedFrames(), t.count);
    EXPECT_NE(gpu.Notes.front().find("GPU accelerator: "), std::string::npos);

    // Interior beyond the largest shift and the warp's border. The two runs reject outliers
    // differently (winsorized against leave-one-out clipping) and register from different star
    // centroids, so single pixels may differ by more; the typical pixel may not.
    const int margin = 12;
    double sum = 0, worst = 0, diff2 = 0;
    int64_t beyond = 0;
    int64_t n = 0;
    const double stackSigma = t.sigma / std::sqrt(double(t.count));
    for (int y = margin; y < t.height - margin; ++y)
        for (int x = margin; x < t.width - margin; ++x) {
            const size_t i = size_t(y) * t.width + x;
            const double d = double(gpu.Planes[0][i]) - t.image[i];
            sum += d * d;
            ++n;
            const double e = double(gpu.Planes[0][i]) - cpu.Planes[0][i];
            diff2 += e * e;
            // Away from stars, where registration differences of hundredths of a pixel cannot show.
            if (std::fabs(e) >= 0.3 * t.sigma) ++beyond;
            worst = std::max(worst, std::fabs(e));
        }
    EXPECT_LE(std::sqrt(sum / double(n)), 1.2 * stackSigma);
    std::printf("difference from the processor stack: rms %.3f, largest %.3f, %.4f of pixels beyond 0.3 sigma\n",
                std::sqrt(diff2 / double(n)), worst, double(beyond) / double(n));
    EXPECT_LT(std::sqrt(diff2 / double(n)), 0.3 * t.sigma);
    EXPECT_LT(double(beyond) / double(n), 0.15);  // a Gaussian difference of rms 0.17 sigma puts 7 % beyond

    // Registration: the true shifts, as closely as the processor's registration gets them (the two
    // detectors centre stars differently; with the same star lists the registrations agree within
    // 0.02 px, see the registrar tests).
    double worstGpu = 0, worstCpu = 0;
    for (int k = 0; k < t.count; ++k) {
        const auto& g = gpu.Frames[size_t(k)].Registration;
        const auto& c = cpu.Frames[size_t(k)].Registration;
        ASSERT_TRUE(g && c) << k;
        for (auto [x, y] : {std::pair{20.0, 20.0}, std::pair{230.0, 170.0}, std::pair{128.0, 96.0}}) {
            const auto [gx, gy] = g->Transform.Apply(x, y);
            const auto [cx, cy] = c->Transform.Apply(x, y);
            EXPECT_NEAR(gx - x, t.shifts[size_t(k)].first, 0.05) << k;
            EXPECT_NEAR(gy - y, t.shifts[size_t(k)].second, 0.05) << k;
            worstGpu = std::max(worstGpu, std::hypot(gx - x - t.shifts[size_t(k)].first, gy - y - t.shifts[size_t(k)].second));
            worstCpu = std::max(worstCpu, std::hypot(cx - x - t.shifts[size_t(k)].first, cy - y - t.shifts[size_t(k)].second));
        }
    }
    std::printf("largest registration error: GPU %.4f px, processor %.4f px\n", worstGpu, worstCpu);
    EXPECT_LT(worstGpu, std::max(0.03, 1.5 * worstCpu));
    // Progress arrives in order: one report per frame, then integration, then the end.
    ASSERT_EQ(reports.size(), size_t(t.count) + 2);
    for (int k = 0; k < t.count; ++k) {
        EXPECT_EQ(reports[size_t(k)].Phase, "Calibrating and aligning (GPU)");
        EXPECT_EQ(reports[size_t(k)].Done, k);
    }
    EXPECT_EQ(reports[size_t(t.count)].Phase, "Rejecting outliers (GPU)");
    EXPECT_EQ(reports.back().Done, t.count);
}

// Copies the standard frames into a folder and spoils some of them.
std::vector<fs::path> SpoiltSet(const std::string& name) {
    const Truth& t = Standard();
    const fs::path dir = FreshFolder(name);
    std::vector<fs::path> frames;
    for (int k = 0; k < 6; ++k) {
        frames.push_back(dir / t.frames[size_t(k)].filename());
        fs::copy_file(t.frames[size_t(k)], frames.back());
    }
    // Frame 2 cut short inside its data; frame 3 rewritten as BITPIX 8; frame 4 without EXPTIME.
    fs::resize_file(frames[2], fs::file_size(frames[2]) / 2);
    RunPython("from astropy.io import fits\nimport numpy as np\n"
              "d = fits.getdata('" + frames[3].string() + "')\n"
              "fits.PrimaryHDU(np.clip(d / 16, 0, 255).astype(np.uint8)).writeto('" + frames[3].string() +
              "', overwrite=True)\n"
              "h = fits.open('" + frames[4].string() + "')\n"
              "del h[0].header['EXPTIME']\n"
              "h.writeto('" + frames[4].string() + "', overwrite=True)\n");
    return frames;
}

TEST(GpuStackRun, UnusableFramesAreRefusedAndTheRunGoesOn) {
    const std::vector<fs::path> frames = SpoiltSet("spoilt");
    stacking::StackOptions options;
    std::vector<stacking::BuildUpStep> steps;
    const stacking::StackResult r = StackOnGpu(Processor(), frames, nullptr, options, {}, {},
                                               [&](const stacking::BuildUpStep& s) { steps.push_back(s); });
    ASSERT_EQ(r.Frames.size(), 6u);
    EXPECT_EQ(r.UsedFrames(), 4);
    EXPECT_FALSE(r.Frames[2].Used);
    ASSERT_TRUE(r.Frames[2].Reason);
    EXPECT_EQ(r.Frames[2].Reason->rfind("could not be read: ", 0), 0u) << *r.Frames[2].Reason;
    EXPECT_FALSE(r.Frames[3].Used);
    EXPECT_EQ(r.Frames[3].Reason.value_or(""), "BITPIX 8 is not 16 or -32");
    EXPECT_TRUE(r.Frames[4].Used);
    // Build-up: one step per used frame and a final one; frame 4 adds no exposure.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_TRUE(steps.back().Final);
    EXPECT_DOUBLE_EQ(steps.back().Exposure, 3 * 60.0);
    EXPECT_EQ(steps.back().Added, 4);
}

TEST(GpuStackRun, SlabFolderIsRemovedAfterSuccessFailureAndCancellation) {
    const Truth& t = Standard();
    const std::vector<fs::path> frames(t.frames.begin(), t.frames.begin() + 4);
    GpuFrameStacker stacker(Processor());
    stacker.HostBudget = 0;
    stacker.AcceleratorBudget = 0;
    GpuStackOptions options;
    options.SlabRows = 32;
    const fs::path scratch = FreshFolder("chosen-scratch");
    options.ScratchFolder = scratch;
    bool sawFiles = false;
    options.OnFrameWarped = [&](int32_t, int32_t, const std::string&, const std::vector<std::vector<float>>&,
                                const SimilarityTransform&, double, double, double, double) {
        sawFiles = !stacker.LastSlabFolder().empty() && fs::exists(stacker.LastSlabFolder());
    };
    const StackResult ok = stacker.Stack(frames, nullptr, &options, {}, {});
    EXPECT_EQ(ok.UsedFrames(), 4);
    EXPECT_TRUE(sawFiles);
    EXPECT_EQ(stacker.LastSlabFolder().parent_path(), scratch);  // the slabs went where the caller chose
    EXPECT_FALSE(fs::exists(stacker.LastSlabFolder()));

    GpuStackOptions failing = options;
    failing.OnFrameWarped = [&](int32_t added, int32_t, const std::string&, const std::vector<std::vector<float>>&,
                                const SimilarityTransform&, double, double, double, double) {
        if (added == 2) throw IoError("The build-up receiver failed.");
    };
    EXPECT_THROW(stacker.Stack(frames, nullptr, &failing, {}, {}), IoError);
    ASSERT_FALSE(stacker.LastSlabFolder().empty());
    EXPECT_FALSE(fs::exists(stacker.LastSlabFolder()));

    std::stop_source stop;
    EXPECT_THROW(stacker.Stack(frames, nullptr, &options,
                               [&](const StackProgress& p) {
                                   if (p.Done == 2) stop.request_stop();
                               },
                               stop.get_token()),
                 CancelledError);
    ASSERT_FALSE(stacker.LastSlabFolder().empty());
    EXPECT_FALSE(fs::exists(stacker.LastSlabFolder()));
}

TEST(GpuStackRun, SlabsTakeTheAcceleratorWithinItsShareAndRowsSizedFromItsMemory) {
    // PoCL is an OpenCL accelerator like any other: a run whose frames fit in 55 % of its memory
    // (at most 8 GiB) keeps its slabs there, in slabs whose frames of one channel fit 35 % of the
    // memory, clamped to 256 MiB .. 2 GiB, in rows of a multiple of 16.
    REQUIRE_POCL();
    const Truth& t = Standard();
    GpuFrameStacker stacker(*Pocl());
    EXPECT_EQ(stacker.HostBudget, int64_t(2147483648));
    GpuStackOptions options;
    const StackResult r = stacker.Stack(t.frames, nullptr, &options, {}, {});
    ASSERT_EQ(r.UsedFrames(), t.count);
    const int64_t budget = std::clamp<int64_t>(int64_t(double(Pocl()->MemoryBytes()) * 0.35), 268435456, 2147483648);
    const int64_t rows = std::min<int64_t>(t.height, std::max<int64_t>(budget / (int64_t(t.width) * t.count * 4) / 16 * 16, 16));
    const std::string expected =
        "row-slabbing: 1 slab(s) of " + std::to_string(rows) + " rows (GPU VRAM resident (zero PCIe copy))";
    EXPECT_NE(std::find(r.Notes.begin(), r.Notes.end(), expected), r.Notes.end()) << expected;
    // The same frames with the accelerator's share taken away go to the host tier, and to files
    // only above the host budget; all three give the same stack.
    stacker.AcceleratorBudget = 0;
    const StackResult host = stacker.Stack(t.frames, nullptr, &options, {}, {});
    EXPECT_NE(std::find_if(host.Notes.begin(), host.Notes.end(),
                           [](const std::string& n) { return n.ends_with("(Host RAM slabs)"); }),
              host.Notes.end());
    stacker.HostBudget = int64_t(t.width) * t.height * t.count * 4 - 1;
    const StackResult files = stacker.Stack(t.frames, nullptr, &options, {}, {});
    EXPECT_NE(std::find_if(files.Notes.begin(), files.Notes.end(),
                           [](const std::string& n) { return n.ends_with("(NVMe scratch slabs)"); }),
              files.Notes.end());
    ASSERT_EQ(host.Planes.size(), 1u);
    ASSERT_EQ(files.Planes.size(), 1u);
    EXPECT_EQ(testing::MaxUlp(host.Planes[0], r.Planes[0]), 0);
    EXPECT_EQ(testing::MaxUlp(files.Planes[0], r.Planes[0]), 0);
}

TEST(GpuStackRun, CanStackOnGpuTable) {
    const fs::path dir = FreshFolder("table");
    auto path = [&](const std::string& name) { return (dir / name).string(); };
    RunPython("from astropy.io import fits\nimport numpy as np\n"
              "def w(name, dtype, shape):\n"
              "    fits.PrimaryHDU(np.zeros(shape, dtype=dtype)).writeto('" + dir.string() + "/' + name, overwrite=True)\n"
              "w('i16.fits', np.int16, (4, 6))\n"
              "w('f32.fits', np.float32, (4, 6))\n"
              "w('u8.fits', np.uint8, (4, 6))\n"
              "w('i32.fits', np.int32, (4, 6))\n"
              "w('odd.fits', np.int16, (5, 3))\n"
              "w('fourbyfive.fits', np.int16, (5, 4))\n"
              "w('cube.fits', np.int16, (3, 4, 6))\n"
              "for n in ['upper.FITS', 'mixed.Fit', 'short.fts', 'frame.xisf', 'photo.cr2']:\n"
              "    w(n, np.int16, (4, 6))\n");
    fs::resize_file(dir / "short.fts", 2880 + 8);  // data cut short: left to the run
    struct Case {
        std::vector<std::string> files;
        bool expected;
    };
    const Case cases[] = {
        {{}, false},
        {{"i16.fits"}, true},
        {{"f32.fits"}, true},
        {{"u8.fits"}, false},
        {{"i32.fits"}, false},
        {{"odd.fits"}, false},
        {{"fourbyfive.fits"}, true},
        {{"upper.FITS", "mixed.Fit", "short.fts"}, true},
        {{"i16.fits", "frame.xisf"}, false},
        {{"i16.fits", "photo.cr2"}, false},
        {{"cube.fits"}, false},
        {{"i16.fits", "cube.fits"}, false},
        {{"i16.fits", "u8.fits"}, true},
        {{"missing.fits"}, false},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> paths;
        std::string label;
        for (const auto& f : c.files) {
            paths.push_back(path(f));
            label += f + " ";
        }
        EXPECT_EQ(CanStackOnGpu(paths), c.expected) << label;
    }
}

TEST(GpuStackRun, ConcurrentRequestsRunOneAfterTheOther) {
    const Truth& t = Standard();
    const std::vector<fs::path> frames(t.frames.begin(), t.frames.begin() + 3);
    std::mutex logMutex;
    std::vector<int> log;
    stacking::StackOptions options;
    auto run = [&](int id) {
        StackOnGpu(Processor(), frames, nullptr, options,
                   [&](const stacking::StackProgress&) {
                       std::lock_guard lock(logMutex);
                       log.push_back(id);
                       std::this_thread::yield();
                   },
                   {});
    };
    std::thread a(run, 1), b(run, 2);
    a.join();
    b.join();
    const size_t perRun = frames.size() + 2;
    ASSERT_EQ(log.size(), 2 * perRun);
    // All reports of one run, then all of the other: never interleaved.
    for (size_t i = 1; i < perRun; ++i) EXPECT_EQ(log[i], log[0]);
    for (size_t i = perRun + 1; i < log.size(); ++i) EXPECT_EQ(log[i], log[perRun]);
    EXPECT_NE(log[0], log[perRun]);
}

TEST(GpuStackRun, HandOffChoosesTheEngineOnlyWhenAllowed) {
    REQUIRE_POCL();
    const Truth& t = Standard();
    const std::vector<fs::path> frames(t.frames.begin(), t.frames.begin() + 4);
    EXPECT_FALSE(stacking::FrameStacker::HasHardwareGpu());  // nothing installed
    InstallGpuHandOff(Pocl());
    EXPECT_TRUE(stacking::FrameStacker::HasHardwareGpu());
    EXPECT_EQ(stacking::FrameStacker::GpuDeviceName().value_or(""), GpuDeviceNameOf(*Pocl()));
    stacking::StackOptions options;
    const stacking::StackResult gpu = stacking::FrameStacker::Stack(frames, nullptr, &options, {}, {});
    EXPECT_EQ(gpu.Notes.front().rfind("GPU accelerator: ", 0), 0u);
    options.UseGpu = false;
    const stacking::StackResult cpu = stacking::FrameStacker::Stack(frames, nullptr, &options, {}, {});
    for (const auto& note : cpu.Notes) EXPECT_EQ(note.find("GPU accelerator"), std::string::npos);
    stacking::FrameStacker::InstallGpuHandOff({});
    EXPECT_FALSE(stacking::FrameStacker::HasHardwareGpu());
}

TEST(GpuStackRun, ColourGainsLeaveOutStarsClippedByATwelveBitCamera) {
    // Stars of one colour (red 0.8, blue 1.2 of green) on a 12-bit camera's planes: a third faint
    // and as they are, two thirds bright and clipped at 4095 in every plane, so their ratios come
    // out nearer 1 and hold the median.
    // The GPU detector's own limit (59000) does not flag them; the processor's rule does.
    const int32_t w = 480, h = 360;
    const double colour[3] = {0.8, 1.0, 1.2};
    std::vector<float> planes[3];
    for (auto& plane : planes) plane.assign(size_t(w) * size_t(h), 100.0f);
    std::vector<GpuStar> stars;
    for (int i = 0; i < 48; ++i) {
        const bool bright = i % 3 != 0;
        GpuStar star;
        star.X = 30 + (i % 8) * 58;
        star.Y = 30 + (i / 8) * 58;
        star.Flux = bright ? 50000 + i : 5000 + i;
        star.Fwhm = 3;
        stars.push_back(star);
        for (int k = 0; k < 3; ++k)
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx) {
                    float& v = planes[k][size_t(star.Y + dy) * size_t(w) + size_t(star.X + dx)];
                    v = std::min(4095.0f, v + float(colour[k] * (bright ? 20000 : 800) * std::exp(-(dx * dx + dy * dy) / 4.0)));
                }
    }
    const std::vector<double> skies{100, 100, 100};
    const auto gains = GpuFrameStacker::StarColorGains(planes[0], planes[1], planes[2], w, h, stars, skies, 4);
    EXPECT_NEAR(gains[0], 1 / 0.8, 1e-3);
    EXPECT_EQ(gains[1], 1.0);
    EXPECT_NEAR(gains[2], 1 / 1.2, 1e-3);
    // With a SATURATE card of 65535 nothing counts as clipped, and the clipped stars pull the balance
    // towards grey.
    const auto unflagged =
        GpuFrameStacker::StarColorGains(planes[0], planes[1], planes[2], w, h, stars, skies, 4, 65535);
    EXPECT_LT(unflagged[0], 1 / 0.8 - 0.02);
    EXPECT_GT(unflagged[2], 1 / 1.2 + 0.02);
}

// A colour frame's planes on skies of 100, 200 and 50 ADU with Gaussian stars (sigma 1.5 px) whose
// red and blue are given as fractions of green, and the detector's list of them, brightest first.
struct ColourField {
    int32_t Width, Height;
    std::vector<float> Planes[3];
    std::vector<GpuStar> Stars;
    std::vector<double> Skies{100, 200, 50};

    ColourField(int32_t w, int32_t h) : Width(w), Height(h) {
        for (int c = 0; c < 3; ++c) Planes[c].assign(size_t(w) * size_t(h), float(Skies[size_t(c)]));
    }
    // Adds a star of `flux` in green at (x, y); later stars must be fainter.
    void Add(double x, double y, double flux, double red, double blue, bool saturated = false) {
        const double colour[3] = {red, 1.0, blue};
        for (int c = 0; c < 3; ++c)
            for (int dy = -7; dy <= 7; ++dy)
                for (int dx = -7; dx <= 7; ++dx) {
                    const int64_t px = int64_t(std::floor(x)) + dx, py = int64_t(std::floor(y)) + dy;
                    if (px < 0 || py < 0 || px >= Width || py >= Height) continue;
                    const double r2 = (double(px) - x) * (double(px) - x) + (double(py) - y) * (double(py) - y);
                    Planes[c][size_t(py) * size_t(Width) + size_t(px)] +=
                        float(colour[c] * flux / (2 * M_PI * 2.25) * std::exp(-r2 / (2 * 2.25)));
                }
        GpuStar star;
        star.X = x;
        star.Y = y;
        star.Flux = flux;
        star.Fwhm = 3.5;
        star.Saturated = saturated ? 1 : 0;
        Stars.push_back(star);
    }
    std::array<double, 3> Gains(double radius, std::vector<double> skies = {}) const {
        if (skies.empty()) skies = Skies;
        return GpuFrameStacker::StarColorGains(Planes[0], Planes[1], Planes[2], Width, Height, Stars, skies, radius);
    }
};

TEST(GpuStackRun, StarColourGainsAreTheMedianRatiosOfTheBrightestStars) {
    // The green/red and green/blue ratios of stars of colour red 0.8, blue 1.2 (of green) are 1.25
    // and 0.8333; every star's light lies inside the circle of radius 4 but for 1.5 %, the same
    // share in each plane, so each ratio is exact.
    const auto grid = [](ColourField& f, int n, double flux, double red, double blue, int first = 0) {
        for (int k = first; k < first + n; ++k)
            f.Add(20 + (k % 16) * 22 + 0.3, 20 + (k / 16) * 22 + 0.6, flux - k, red, blue);
    };
    struct Case {
        const char* name;
        int stars;
        std::array<double, 3> expected;
    };
    for (const Case& c : {Case{"4 stars", 4, {1, 1, 1}}, Case{"5 stars", 5, {1.25, 1, 1 / 1.2}},
                          Case{"8 stars", 8, {1.25, 1, 1 / 1.2}}, Case{"11 stars", 11, {1.25, 1, 1 / 1.2}},
                          Case{"60 stars", 60, {1.25, 1, 1 / 1.2}}}) {
        ColourField f(380, 300);
        grid(f, c.stars, 20000, 0.8, 1.2);
        // Stars the detector flagged as saturated count neither as stars nor as ratios.
        ColourField flagged = f;
        for (int k = 0; k < 3; ++k) flagged.Add(30 + k * 40, 280, 100, 2.0, 2.0, true);
        for (const ColourField* field : {&f, &flagged}) {
            const auto g = field->Gains(4);
            EXPECT_NEAR(g[0], c.expected[0], 1e-4) << c.name;
            EXPECT_EQ(g[1], 1.0) << c.name;
            EXPECT_NEAR(g[2], c.expected[2], 1e-4) << c.name;
        }
    }

    // The upper median: six stars whose green/red ratios are 0.8 .. 1.3 give element 3, 1.1; their
    // green/blue ratios 1.3 .. 0.8 give 1.1 too.
    ColourField six(380, 300);
    for (int k = 0; k < 6; ++k) six.Add(30 + k * 50, 60, 20000 - k, 1 / (0.8 + 0.1 * k), 1 / (1.3 - 0.1 * k));
    auto g = six.Gains(4);
    EXPECT_NEAR(g[0], 1.1, 1e-4);
    EXPECT_NEAR(g[2], 1.1, 1e-4);

    // Only the brightest 100 unsaturated stars: 100 of ratio 1.25 and 120 fainter ones of ratio 2
    // give 1.25, where all 220 would give 2.
    ColourField many(380, 320);
    grid(many, 100, 40000, 0.8, 0.8);
    grid(many, 120, 20000, 0.5, 0.5, 100);
    ASSERT_EQ(many.Stars.size(), 220u);
    g = many.Gains(4);
    EXPECT_NEAR(g[0], 1.25, 1e-4);
    EXPECT_NEAR(g[2], 1.25, 1e-4);

    // A star whose circle of radius 8 leaves the picture is left out: five stars of ratios 1.0 ..
    // 1.4 give 1.2, and a sixth 3 px from the left edge (ratio 5) would make it 1.3.
    ColourField edge(380, 300);
    for (int k = 0; k < 5; ++k) edge.Add(60 + k * 50, 80, 20000 - k, 1 / (1.0 + 0.1 * k), 1.0);
    edge.Add(3, 200, 10000, 0.2, 1.0);
    g = edge.Gains(8);
    EXPECT_NEAR(g[0], 1.2, 1e-4);
    EXPECT_NEAR(g[2], 1.0, 1e-4);

    // The passed plane skies are what is subtracted: with skies of 0 every circle sum keeps its
    // 49 pixels of sky (a star centred on a pixel, radius 4).
    ColourField centred(380, 300);
    for (int k = 0; k < 5; ++k) centred.Add(40 + k * 60, 100, 20000, 0.8, 1.2);
    double star[3] = {0, 0, 0};
    int32_t pixels = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            if (dx * dx + dy * dy <= 16) {
                ++pixels;
                for (int c = 0; c < 3; ++c)
                    star[c] += double(centred.Planes[c][size_t(100 + dy) * 380 + size_t(40 + dx)]) - centred.Skies[size_t(c)];
            }
    ASSERT_EQ(pixels, 49);
    g = centred.Gains(4, {0, 0, 0});
    EXPECT_NEAR(g[0], (star[1] + 49 * 200) / (star[0] + 49 * 100), 1e-6);
    EXPECT_NEAR(g[2], (star[1] + 49 * 200) / (star[2] + 49 * 50), 1e-6);
    EXPECT_THROW(centred.Gains(4, {100, 200}), ArgumentError);
}

TEST(GpuStackRun, TheReferenceScanChoosesTheSharpestFrameWithATypicalStarCountAndSaysSo) {
    REQUIRE_POCL();
    // Five 16-bit mono frames of the same 30 stars: frame 0 the sharpest but with only 10 of them
    // (under 0.7 of the median count), frame 2 sharper than the rest, frame 4 a copy of frame 2 (a
    // tie the earlier frame wins).
    const fs::path dir = FreshFolder("scan");
    RunPython("import numpy as np\nfrom astropy.io import fits\n"
              "rng = np.random.default_rng(3)\n"
              "w, h = 320, 240\n"
              "xs = rng.uniform(20, w - 20, 30); ys = rng.uniform(20, h - 20, 30); fl = rng.uniform(3e4, 9e4, 30)\n"
              "yy, xx = np.mgrid[0:h, 0:w]\n"
              "def frame(fwhm, n, seed):\n"
              "    s = fwhm / 2.3548\n"
              "    img = np.full((h, w), 800.0)\n"
              "    for x, y, f in zip(xs[:n], ys[:n], fl[:n]):\n"
              "        img += f / (2 * np.pi * s * s) * np.exp(-((xx - x) ** 2 + (yy - y) ** 2) / (2 * s * s))\n"
              "    img += np.random.default_rng(seed).normal(0, 10, img.shape)\n"
              "    return np.clip(img, 0, 65535)\n"
              "for k, (fwhm, n) in enumerate([(2.2, 10), (4.0, 30), (2.8, 30), (4.0, 30)]):\n"
              "    d = frame(fwhm, n, k)\n"
              "    fits.PrimaryHDU((d - 32768).astype(np.int16), header=fits.Header([('BZERO', 32768), ('EXPTIME', 60.0)]))"
              ".writeto('" + dir.string() + "/frame_%02d.fits' % k, overwrite=True)\n"
              "import shutil\nshutil.copy('" + dir.string() + "/frame_02.fits', '" + dir.string() + "/frame_04.fits')\n");
    std::vector<fs::path> frames;
    for (int k = 0; k < 5; ++k) frames.push_back(dir / ("frame_0" + std::to_string(k) + ".fits"));
    GpuFrameStacker stacker(*Pocl());
    GpuStackOptions options;
    options.ReferenceIndex = -1;
    const StackResult r = stacker.Stack(frames, nullptr, &options, {}, {});
    const auto note = std::find_if(r.Notes.begin(), r.Notes.end(),
                                   [](const std::string& n) { return n.starts_with("auto-selected"); });
    ASSERT_NE(note, r.Notes.end());
    double fwhm = 0, e = 0;
    int stars = 0;
    char tail = 0;
    ASSERT_EQ(std::sscanf(note->c_str(), "auto-selected sharpest reference #2 (frame_02.fits): FWHM=%lfpx, e=%lf, stars=%d%c",
                          &fwhm, &e, &stars, &tail),
              3)
        << *note;
    char expected[160];
    std::snprintf(expected, sizeof expected, "auto-selected sharpest reference #2 (frame_02.fits): FWHM=%.2fpx, e=%.3f, stars=%d",
                  fwhm, e, stars);
    EXPECT_EQ(*note, expected);
    EXPECT_NEAR(fwhm, 2.8, 0.4) << *note;
    EXPECT_LT(e, 0.15) << *note;
    EXPECT_GE(stars, 25) << *note;
    EXPECT_LE(stars, 30) << *note;
    // The chosen frame is the run's reference: its registration is the identity.
    ASSERT_TRUE(r.Frames[2].Registration);
    EXPECT_EQ(r.Frames[2].Registration->RmsPx, 0);
    EXPECT_EQ(r.Frames[2].Registration->Transform, SimilarityTransform::Identity());
    EXPECT_GT(r.Timings.count("0b_AutoReferenceScan"), 0u);

    // No frame with more than 7 stars: the clamped reference index, no note; a cancelled scan ends
    // with the cancellation error.
    RunPython("import numpy as np\nfrom astropy.io import fits\n"
              "for k in range(3):\n"
              "    fits.PrimaryHDU(np.random.default_rng(k).normal(800, 10, (240, 320)).astype(np.float32))"
              ".writeto('" + dir.string() + "/blank_%d.fits' % k, overwrite=True)\n");
    std::vector<fs::path> blank;
    for (int k = 0; k < 3; ++k) blank.push_back(dir / ("blank_" + std::to_string(k) + ".fits"));
    Stage4BackgroundAndWeighting stage4(*Pocl());
    Stage2StarDetector stage2(*Pocl(), options.StarFwhm);
    DeviceFloats a(*Pocl(), 320 * 240), b(*Pocl(), 320 * 240);
    std::vector<std::string> notes;
    options.ReferenceIndex = 9;
    EXPECT_EQ(stacker.SelectBestReferenceIndex(blank, 320, 240, false, stage4, stage2, a, b, options, notes, {}), 2);
    EXPECT_TRUE(notes.empty());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(stacker.SelectBestReferenceIndex(frames, 320, 240, false, stage4, stage2, a, b, options, notes,
                                                  stop.get_token()),
                 CancelledError);
}

TEST(GpuStackRun, RecordsAndPureRules) {
    EXPECT_EQ(GpuFrameStacker::ProcessingOrder(5, 2), (std::vector<int32_t>{2, 3, 4, 1, 0}));
    EXPECT_EQ(GpuFrameStacker::ProcessingOrder(5, 7), (std::vector<int32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(GpuFrameStacker::ScanBand(4000), (std::pair<int32_t, int32_t>{1024, 1488}));
    EXPECT_EQ(GpuFrameStacker::ScanBand(1001), (std::pair<int32_t, int32_t>{1000, 0}));
    EXPECT_EQ(GpuFrameStacker::ScanBand(3000), (std::pair<int32_t, int32_t>{1024, 988}));
    using R = GpuFrameStacker::ScanRecord;
    // The sharpest frame has too few stars against the median of 50.
    const std::vector<R> records = {{2, 0, 2.0, 0, 10}, {3, 0, 3.0, 1, 40}, {3, 0, 2.5, 2, 50}, {3, 0, 2.5, 3, 60}};
    EXPECT_EQ(GpuFrameStacker::ChooseReference(records), 2);
    EXPECT_EQ(GpuFrameStacker::ChooseReference(std::vector<R>{{2, 0, 2.0, 0, 7}}), std::nullopt);
    EXPECT_EQ(StackPhaseOf("Stage 5: GPU Row-Slabbed Sigma-Clipping Integration"), "Rejecting outliers (GPU)");
    EXPECT_EQ(StackPhaseOf("Stage 1-4: GPU Calibrate, Detect & Warp"), "Calibrating and aligning (GPU)");
    EXPECT_EQ(StackPhaseOf("Stage"), "Calibrating and aligning (GPU)");
    const auto limits = GpuFrameStacker::ComputeUndershootLimits(3, 10, 1);
    EXPECT_FLOAT_EQ(limits[0], 60.0f);
    EXPECT_FLOAT_EQ(limits[1], float(30 * 1.4142135623730951));
    EXPECT_EQ(GpuFrameStacker::ComputeUndershootLimits(1, 0, 1), std::vector<float>{0.003f});
    stacking::StackOptions o;
    o.FullResolution = true;
    o.ReferenceIndex = -1;
    const GpuStackOptions g = ConvertOptions(o);
    EXPECT_EQ(g.DebayerMode, 1);
    EXPECT_EQ(g.ReferenceIndex, -1);
    EXPECT_EQ(g.KappaHigh, o.KappaHigh);
    EXPECT_EQ(g.SlabRows, 0);
    StackResult mono;
    mono.Planes = {{1.0f}};
    EXPECT_FALSE(ConvertResult(mono, true).FullResolution);
    StackResult colour;
    colour.Planes = {{1.0f}, {1.0f}, {1.0f}};
    EXPECT_TRUE(ConvertResult(colour, true).FullResolution);
}

}  // namespace
}  // namespace halvora::engine::gpu
