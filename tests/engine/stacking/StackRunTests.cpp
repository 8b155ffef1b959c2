// The processor stacking run on synthetic frames with known truth (written by
// fixtures/stacking_run_frames.py), and its building blocks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "frames/FitsReader.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/FrameStacker.h"

namespace fs = std::filesystem;
using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

struct Truth {
    int width = 0, height = 0, count = 0, trailFrame = -1;
    double sigma = 0, sky = 0;
    std::vector<std::pair<double, double>> shifts;
    std::vector<std::array<double, 3>> stars;
    std::vector<float> image;
    std::vector<uint8_t> trail;
    std::vector<fs::path> frames;
};

// Each test process writes tens of megabytes of frames; they go when the process ends.
std::vector<fs::path>& MadeFolders() {
    static std::vector<fs::path> made;
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ignored;
            for (const fs::path& dir : MadeFolders()) fs::remove_all(dir, ignored);
        });
        return true;
    }();
    (void)cleanup;
    return made;
}

fs::path FreshFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("orvella-stackrun-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    MadeFolders().push_back(dir);
    return dir;
}

template <typename T>
std::vector<T> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Runs the fixture script into a fresh folder and reads back its truth.
Truth MakeFrames(const std::string& name, const std::string& arguments) {
    const fs::path dir = FreshFolder(name);
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/stacking_run_frames.py' --out '" + dir.string() + "' " + arguments + " 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);
    Truth t;
    std::ifstream in(dir / "truth.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "width") s >> t.width;
        else if (key == "height") s >> t.height;
        else if (key == "count") s >> t.count;
        else if (key == "sigma") s >> t.sigma;
        else if (key == "sky") s >> t.sky;
        else if (key == "trail") s >> t.trailFrame;
        else if (key == "shift") {
            int k;
            double dx, dy;
            s >> k >> dx >> dy;
            t.shifts.emplace_back(dx, dy);
        } else if (key == "star") {
            std::array<double, 3> star{};
            s >> star[0] >> star[1] >> star[2];
            t.stars.push_back(star);
        }
    }
    t.image = ReadRaw<float>(dir / "truth.f32");
    t.trail = ReadRaw<uint8_t>(dir / "trail.u8");
    for (int k = 0; k < t.count; ++k) {
        char file[32];
        std::snprintf(file, sizeof file, "frame_%02d.fits", k);
        t.frames.push_back(dir / file);
    }
    return t;
}

double InteriorRms(const StackResult& stack, const Truth& t, int margin) {
    double sum = 0;
    int64_t n = 0;
    for (int y = margin; y < t.height - margin; ++y)
        for (int x = margin; x < t.width - margin; ++x) {
            const size_t i = size_t(y) * t.width + x;
            const double d = double(stack.Planes[0][i]) - t.image[i];
            sum += d * d;
            ++n;
        }
    return std::sqrt(sum / double(n));
}

}  // namespace

TEST(StackRun, ThousandPixelFramesMatchTheTruth) {
    const Truth t = MakeFrames("truth", "--width 1024 --height 768 --stars 200 --count 20 --seed 5");
    StackOptions options;
    const StackResult stack = FrameStacker::Stack(t.frames, nullptr, &options, {}, {});
    ASSERT_EQ(stack.UsedFrames(), 20);
    ASSERT_EQ(stack.Width, 1024);
    ASSERT_EQ(stack.Height, 768);
    // The interior beyond the largest shift and the resampler's border is covered by every frame.
    EXPECT_LE(InteriorRms(stack, t, 12), 1.2 * t.sigma / std::sqrt(20.0));
    // Registration: each frame's transform carries its pixels onto the reference by its true shift.
    for (int k = 0; k < t.count; ++k) {
        const auto& reg = stack.Frames[size_t(k)].Registration;
        ASSERT_TRUE(reg.has_value()) << k;
        for (auto [x, y] : {std::pair{100.0, 100.0}, std::pair{900.0, 650.0}, std::pair{512.0, 384.0}}) {
            const auto [rx, ry] = reg->Transform.Apply(x, y);
            EXPECT_NEAR(rx - x, t.shifts[size_t(k)].first, 0.05) << k;
            EXPECT_NEAR(ry - y, t.shifts[size_t(k)].second, 0.05) << k;
        }
    }
    // Covered-region box of a dithered stack lies inside the frame and clears the dither border.
    const CoveredBox box = stack.WellCoveredRegion(0.85);
    EXPECT_GE(box.X, 1);
    EXPECT_GE(box.Width, 1024 - 30);
    EXPECT_GE(box.Height, 768 - 30);
}

TEST(StackRun, SatelliteTrailIsRejectedAndBuildUpEndsOnTheStack) {
    const Truth t = MakeFrames("trail", "--count 20 --trail-frame 7 --seed 3");
    StackOptions options;
    std::vector<StackProgress> reports;
    std::vector<BuildUpStep> steps;
    std::vector<BuildUpRejection> rejections;
    const StackResult stack = FrameStacker::Stack(
        t.frames, nullptr, &options, [&](const StackProgress& p) { reports.push_back(p); }, {},
        [&](const BuildUpStep& s) { steps.push_back(s); }, [&](const BuildUpRejection& r) { rejections.push_back(r); });
    ASSERT_EQ(stack.UsedFrames(), 20);

    // Progress: once per frame in each phase, counting frames started before the report.
    ASSERT_EQ(reports.size(), 40u);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(reports[size_t(k)], (StackProgress{"Calibrating and aligning", k, 20, 0}));
        EXPECT_EQ(reports[size_t(20 + k)], (StackProgress{"Rejecting outliers", k, 20, 0}));
    }

    // The trail frame's rejection map: the 256 × 192 crop covers the whole stack, rows top-down.
    ASSERT_EQ(rejections.size(), 20u);
    const auto trailReport = std::find_if(rejections.begin(), rejections.end(), [&](const BuildUpRejection& r) {
        return r.FramePath == t.frames[size_t(t.trailFrame)].string();
    });
    ASSERT_NE(trailReport, rejections.end());
    ASSERT_EQ(trailReport->CropWidth, t.width);
    ASSERT_EQ(trailReport->CropHeight, t.height);
    int64_t trailSamples = 0, rejected = 0;
    double worst = 0;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const size_t i = size_t(y) * t.width + x;
            if (!t.trail[i]) continue;
            if (x < 10 || x >= t.width - 10 || y < 10 || y >= t.height - 10) continue;  // dither border
            ++trailSamples;
            rejected += trailReport->CropMap[size_t(t.height - 1 - y) * t.width + x];
            worst = std::max(worst, std::fabs(double(stack.Planes[0][i]) - t.image[i]));
        }
    ASSERT_GT(trailSamples, 300);
    EXPECT_GE(double(rejected), 0.9 * double(trailSamples));
    EXPECT_LT(worst, 4 * t.sigma);
    EXPECT_EQ(stack.Frames[size_t(t.trailFrame)].RejectedPixels, trailReport->Rejected);

    // Build-up: one step per used frame and the final one, which shows the finished stack.
    ASSERT_EQ(steps.size(), size_t(stack.UsedFrames() + 1));
    EXPECT_EQ(steps.front().Added, 1);
    EXPECT_DOUBLE_EQ(steps.front().ShiftX, 0);
    EXPECT_DOUBLE_EQ(steps.front().IdealNoise, steps.front().SingleNoise / std::sqrt(steps.front().Weight));
    const BuildUpStep& last = steps.back();
    EXPECT_TRUE(last.Final);
    EXPECT_EQ(last.Added, 20);
    EXPECT_DOUBLE_EQ(last.Exposure, 20 * 60.0);
    ASSERT_EQ(last.CropWidth, t.width);
    ASSERT_EQ(last.CropHeight, t.height);
    int64_t compared = 0;
    for (int r = 0; r < t.height; ++r)
        for (int x = 0; x < t.width; ++x) {
            const float value = stack.Planes[0][size_t(t.height - 1 - r) * t.width + x];
            if (std::isnan(value)) continue;
            ++compared;
            ASSERT_EQ(float(last.Crop[size_t(r) * t.width + x]), float(Half(value * 0.25f))) << r << "," << x;
        }
    EXPECT_GT(compared, int64_t(t.width) * t.height * 8 / 10);
    // The snapshot's shift is the frame centre's displacement, rows counted top-down.
    for (const BuildUpStep& s : steps) {
        if (s.Final) continue;
        const auto it = std::find(t.frames.begin(), t.frames.end(), fs::path(s.FramePath));
        const auto [dx, dy] = t.shifts[size_t(it - t.frames.begin())];
        EXPECT_NEAR(s.ShiftX, dx, 0.05);
        EXPECT_NEAR(s.ShiftY, -dy, 0.05);
    }
}

TEST(StackRun, UnusableFramesAreRefusedWithTheirReasons) {
    Truth t = MakeFrames("refusals", "--count 9 --dim-frame 5 --blank-frame 6 --narrow-frame 7 --bayer-frame 8");
    const fs::path broken = t.frames[0].parent_path() / "broken.fits";
    std::ofstream(broken) << "SIMPLE  = not really a frame";
    std::string readFailure;
    try {
        FitsReader::Read(broken, false);
    } catch (const std::exception& e) {
        readFailure = e.what();
    }
    ASSERT_FALSE(readFailure.empty());
    t.frames.push_back(broken);

    const StackResult stack = FrameStacker::Stack(t.frames, nullptr, nullptr, {}, {});
    ASSERT_EQ(stack.Frames.size(), 10u);
    EXPECT_EQ(stack.UsedFrames(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(stack.Frames[size_t(k)].Used) << k;
    const std::regex dim(R"(its stars are (\d+\.\d)x the reference's brightness - cloud or a different exposure)");
    std::smatch m;
    ASSERT_TRUE(stack.Frames[5].Reason.has_value());
    ASSERT_TRUE(std::regex_match(*stack.Frames[5].Reason, m, dim)) << *stack.Frames[5].Reason;
    EXPECT_NEAR(std::stod(m[1].str()), 8.0, 0.5);
    EXPECT_EQ(stack.Frames[6].Reason, "could not be aligned to the reference (too few matching stars)");
    EXPECT_EQ(stack.Frames[7].Reason, "size 254x192 differs from the reference's 256x192");
    EXPECT_EQ(stack.Frames[8].Reason, "a color frame among mono ones (or the other way round)");
    EXPECT_EQ(stack.Frames[9].Reason, readFailure);
    for (int k = 5; k < 10; ++k) {
        EXPECT_FALSE(stack.Frames[size_t(k)].Used);
        EXPECT_EQ(stack.Frames[size_t(k)].RejectedPixels, 0);
    }

    // Failures of the run itself.
    EXPECT_THROW(FrameStacker::Stack({}, nullptr, nullptr, {}, {}), ArgumentError);
    StackOptions options;
    options.ReferenceIndex = 99;  // clamped to the last frame: the unreadable one
    try {
        FrameStacker::Stack(t.frames, nullptr, &options, {}, {});
        ADD_FAILURE() << "an unreadable reference must fail the run";
    } catch (const InvalidOperationError& e) {
        EXPECT_EQ(std::string(e.what()), "The reference frame could not be read: " + readFailure);
    }
    options.ReferenceIndex = 6;  // the starless frame
    try {
        FrameStacker::Stack(t.frames, nullptr, &options, {}, {});
        ADD_FAILURE() << "a starless reference must fail the run";
    } catch (const InvalidOperationError& e) {
        EXPECT_TRUE(std::regex_match(std::string(e.what()),
                                     std::regex(R"(The reference frame has only \d+ usable stars to align the others with\.)")))
            << e.what();
    }
}

namespace {

// A copy of a FITS file with the header card of `keyword` replaced by `card` (blank: removed).
fs::path WithCard(const fs::path& from, const fs::path& to, const std::string& keyword, const std::string& card) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string key = keyword;
    key.resize(8, ' ');
    for (size_t at = 0; at + 80 <= bytes.size() && at < 2880 * 4; at += 80)
        if (bytes.compare(at, 8, key) == 0) {
            std::string replaced = card;
            replaced.resize(80, ' ');
            bytes.replace(at, 80, replaced);
            std::ofstream(to, std::ios::binary) << bytes;
            return to;
        }
    throw std::runtime_error("no " + keyword + " card in " + from.string());
}

std::string ReadFailureOf(const fs::path& path) {
    try {
        FitsReader::Read(path, false);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// A frame that cannot be read (gone, damaged, or in a format not handled) is refused with the
// reader's sentence and the run goes on; any other failure, in the read or in a later stage, ends
// the run with it.
TEST(StackRun, OnlyUnreadableFramesAreRefusedOtherFailuresEndTheRun) {
    const Truth t = MakeFrames("readfailures", "--count 4 --seed 3");
    const fs::path dir = t.frames[0].parent_path();
    const fs::path source = t.frames[1];
    struct Case {
        std::string Name;
        std::function<fs::path()> Make;
        bool Refused;          // else the run ends
        std::string Expected;  // the refusal reason, or the failure's message
    };
    auto truncated = [&] {
        const fs::path out = dir / "truncated.fits";
        std::ifstream in(source, std::ios::binary);
        std::string head(1000, '\0');
        in.read(head.data(), 1000);
        std::ofstream(out, std::ios::binary) << head;
        return out;
    };
    const std::vector<Case> cases = {
        {"gone", [&] { return dir / "gone.fits"; }, true, ""},
        {"truncated", truncated, true, "Truncated FITS header"},
        {"unsupported BITPIX", [&] { return WithCard(source, dir / "bitpix.fits", "BITPIX", "BITPIX  =                   64"); },
         true, "BITPIX 64"},
        {"size not a number", [&] { return WithCard(source, dir / "naxis1.fits", "NAXIS1", "NAXIS1  = 'wide'"); },
         false, "The FITS header is damaged: its NAXIS1 of \"wide\" is not a whole number."},
        {"size missing", [&] { return WithCard(source, dir / "naxis2.fits", "NAXIS2", ""); }, false,
         "The FITS header has no NAXIS2 keyword."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path odd = c.Make();
        const std::string readFailure = ReadFailureOf(odd);
        ASSERT_FALSE(readFailure.empty());
        if (!c.Expected.empty()) {
            EXPECT_EQ(readFailure, c.Expected);
        }
        std::vector<fs::path> frames = t.frames;
        frames.insert(frames.begin() + 2, odd);
        if (c.Refused) {
            const StackResult stack = FrameStacker::Stack(frames, nullptr, nullptr, {}, {});
            EXPECT_EQ(stack.UsedFrames(), 4);
            EXPECT_FALSE(stack.Frames[2].Used);
            EXPECT_EQ(stack.Frames[2].Reason, readFailure);
        } else {
            try {
                FrameStacker::Stack(frames, nullptr, nullptr, {}, {});
                ADD_FAILURE() << "the run must end";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), readFailure);
            }
        }
    }

    // Preparing a frame against masters of another size is no read failure: the run ends.
    auto wrongSize = std::make_shared<CalibrationMasters>();
    wrongSize->Width = 10;
    wrongSize->Height = 10;
    StackOptions options;
    options.FrameMasters = std::vector<std::shared_ptr<const CalibrationMasters>>{nullptr, nullptr, wrongSize, nullptr};
    try {
        FrameStacker::Stack(t.frames, nullptr, &options, {}, {});
        ADD_FAILURE() << "the run must end";
    } catch (const InvalidDataError& e) {
        EXPECT_EQ(std::string(e.what()), "The frame is 256x192 but the masters are 10x10.");
    }
}

TEST(StackRun, TheBrightnessLimitsAcceptTheirOwnRatio) {
    // Frame 2's stars are a fifth of the reference's, frame 3's five times them. Each is accepted
    // with a limit of exactly its ratio (and, for the brighter one, 1 / its ratio) and refused
    // with a limit a little tighter, the reason showing the ratio.
    const Truth t = MakeFrames("dimming", "--count 5 --seed 6 --dim-frame 2 --dim-factor 0.2");
    const Truth bright = MakeFrames("brightening", "--count 5 --seed 6 --dim-frame 3 --dim-factor 5");
    std::vector<fs::path> frames = t.frames;
    frames[3] = bright.frames[3];
    StackOptions loose;
    loose.MaxDimming = 100;
    const StackResult measured = FrameStacker::Stack(frames, nullptr, &loose, {}, {});
    ASSERT_TRUE(measured.Frames[2].Used && measured.Frames[3].Used);
    const double dim = measured.Frames[2].Scale, lifted = measured.Frames[3].Scale;
    EXPECT_NEAR(dim, 5.0, 0.4);
    EXPECT_NEAR(lifted, 0.2, 0.02);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", dim);
    const std::string dimReason =
        std::string("its stars are ") + shown + "x the reference's brightness - cloud or a different exposure";
    struct Case {
        double Limit;
        bool DimUsed, LiftedUsed;
    };
    const Case cases[] = {{dim, true, lifted >= 1 / dim},
                          {std::nextafter(dim, 0.0), false, lifted >= 1 / std::nextafter(dim, 0.0)},
                          {1 / lifted * (1 + 1e-9), 1 / lifted * (1 + 1e-9) >= dim, true},
                          {1 / lifted * (1 - 1e-9), 1 / lifted * (1 - 1e-9) >= dim, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Limit);
        StackOptions options;
        options.MaxDimming = c.Limit;
        const StackResult stack = FrameStacker::Stack(frames, nullptr, &options, {}, {});
        EXPECT_EQ(stack.Frames[2].Used, c.DimUsed);
        EXPECT_EQ(stack.Frames[3].Used, c.LiftedUsed);
        if (!c.DimUsed) {
            EXPECT_EQ(stack.Frames[2].Reason, dimReason);
        }
        if (!c.LiftedUsed) {
            EXPECT_TRUE(stack.Frames[3].Reason && stack.Frames[3].Reason->rfind("its stars are 0.2x the reference", 0) == 0)
                << stack.Frames[3].Reason.value_or("");
        }
    }
}

TEST(StackRun, APixelNoFrameCoversIsBlankWithNoCoverage) {
    // Frames that do not move, each blank (NaN) in one 9 x 9 patch at the same place: the stack's
    // pixel in the middle of it has no value and a coverage of 0, its neighbours outside have all.
    const Truth t = MakeFrames("uncovered", "--count 5 --seed 2 --shift 0");
    const int cx = 100, cy = 90;
    for (const fs::path& frame : t.frames) {
        std::fstream file(frame, std::ios::in | std::ios::out | std::ios::binary);
        std::string header(2880, '\0');
        size_t start = 0;
        for (;;) {
            file.read(header.data(), 2880);
            start += 2880;
            bool end = false;
            for (size_t at = 0; at < 2880; at += 80) end |= header.compare(at, 8, "END     ") == 0;
            if (end) break;
        }
        const char blank[4] = {'\x7f', '\xc0', '\0', '\0'};
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x) {
                file.seekp(std::streamoff(start + 4 * (size_t(y) * size_t(t.width) + size_t(x))));
                file.write(blank, 4);
            }
    }
    const StackResult stack = FrameStacker::Stack(t.frames, nullptr, nullptr, {}, {});
    ASSERT_EQ(stack.UsedFrames(), 5);
    const size_t middle = size_t(cy) * size_t(t.width) + size_t(cx);
    const size_t outside = size_t(cy) * size_t(t.width) + size_t(cx + 20);
    EXPECT_TRUE(std::isnan(stack.Planes[0][middle])) << stack.Planes[0][middle];
    ASSERT_EQ(stack.Coverage.size(), stack.Planes[0].size());
    EXPECT_EQ(stack.Coverage[middle], 0);
    EXPECT_EQ(stack.Coverage[outside], 5);
    EXPECT_FALSE(std::isnan(stack.Planes[0][outside]));
}

namespace {

// A 512 x 384 frame of sky 5000 with noise 10 and round stars (sigma 1.5 px) at the given places
// (x, y, peak), moved by (dx, dy). The sky keeps the brightest stars well below the level the
// detector takes for saturation.
fs::path StarFrame(const fs::path& path, const std::vector<std::array<double, 3>>& stars, double dx, double dy,
                   uint32_t seed) {
    const int w = 512, h = 384;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(5000, 10);
    std::vector<float> plane(size_t(w) * h);
    for (float& v : plane) v = float(noise(rng));
    for (const auto& [sx, sy, peak] : stars) {
        const double x = sx + dx, y = sy + dy;
        for (int yy = int(y) - 8; yy <= int(y) + 8; ++yy)
            for (int xx = int(x) - 8; xx <= int(x) + 8; ++xx) {
                if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                const double d2 = (xx - x) * (xx - x) + (yy - y) * (yy - y);
                plane[size_t(yy) * w + size_t(xx)] += float(peak * std::exp(-d2 / (2 * 1.5 * 1.5)));
            }
    }
    FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, w, h);
    return path;
}

}  // namespace

TEST(StackRun, AFrameTheReferenceCannotPlaceAlignsThroughTheFramesBefore) {
    // The reference holds 40 bright stars on the left (A) and 14 faint ones spread over the right
    // (C). Frame 1 adds 150 stars on the right (D), brighter than C: it is placed on A. Frame 2 holds
    // only C and D: its brightest are D, which the reference lacks, so it is placed through frame 1
    // (on D) and then on the reference by C.
    std::mt19937 rng(21);
    std::vector<std::array<double, 3>> a, c, d;
    auto place = [&](std::vector<std::array<double, 3>>& into, size_t count, double x0, double x1, double peak) {
        std::uniform_real_distribution<double> ux(x0, x1), uy(30, 354);
        while (into.size() < count) {
            const double x = ux(rng), y = uy(rng);
            bool crowded = false;
            for (const auto* list : {&a, &c, &d})
                for (const auto& s : *list) crowded |= std::hypot(s[0] - x, s[1] - y) < 12;
            if (!crowded) into.push_back({x, y, peak});
        }
    };
    place(a, 40, 30, 240, 5000);
    place(c, 14, 270, 482, 1500);
    place(d, 150, 270, 482, 3000);
    const fs::path dir = FreshFolder("recent");
    std::vector<std::array<double, 3>> reference = a, first = a, second = c;
    reference.insert(reference.end(), c.begin(), c.end());
    first.insert(first.end(), c.begin(), c.end());
    first.insert(first.end(), d.begin(), d.end());
    second.insert(second.end(), d.begin(), d.end());
    const std::vector<fs::path> frames{StarFrame(dir / "ref.fits", reference, 0, 0, 1),
                                       StarFrame(dir / "first.fits", first, 3.25, -2.5, 2),
                                       StarFrame(dir / "second.fits", second, 5.5, 1.75, 3)};
    const StackResult stack = FrameStacker::Stack(frames, nullptr, nullptr, {}, {});
    ASSERT_EQ(stack.Frames.size(), 3u);
    for (size_t k = 1; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(stack.Frames[k].Used) << stack.Frames[k].Reason.value_or("");
        ASSERT_TRUE(stack.Frames[k].Registration);
        // Frame pixels onto the reference's: back by the frame's own shift.
        const double dx = k == 1 ? 3.25 : 5.5, dy = k == 1 ? -2.5 : 1.75;
        const auto [x, y] = stack.Frames[k].Registration->Transform.Apply(350 + dx, 150 + dy);
        EXPECT_NEAR(x, 350, 0.1);
        EXPECT_NEAR(y, 150, 0.1);
    }
    EXPECT_GE(stack.Frames[2].Registration->Inliers, 12);
    // Without frame 1 before it, frame 2 has nothing to be placed through.
    const StackResult alone = FrameStacker::Stack(std::vector<fs::path>{frames[0], frames[2]}, nullptr, nullptr, {}, {});
    EXPECT_FALSE(alone.Frames[1].Used);
    EXPECT_EQ(alone.Frames[1].Reason, "could not be aligned to the reference (too few matching stars)");
}

TEST(StackRun, ThreeUsedFramesSkipTheRejectionPass) {
    const Truth t = MakeFrames("three", "--count 3 --seed 9");
    int rejectionReports = 0;
    const StackResult stack = FrameStacker::Stack(t.frames, nullptr, nullptr, {}, {}, {},
                                                  [&](const BuildUpRejection&) { ++rejectionReports; });
    EXPECT_EQ(stack.UsedFrames(), 3);
    EXPECT_EQ(rejectionReports, 0);
    for (const auto& f : stack.Frames) EXPECT_EQ(f.RejectedPixels, 0);
    EXPECT_TRUE(stack.Timings.count("1 resample+add"));
    EXPECT_FALSE(stack.Timings.count("2 resample+reject"));
}

TEST(StackRun, CancellationStopsAtTheNextFrameAndLeavesNoFiles) {
    const Truth t = MakeFrames("cancel", "--count 6 --seed 4");
    const fs::path dir = t.frames[0].parent_path();
    auto listing = [](const fs::path& d) {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto stackFolders = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            n += e.path().filename().string().rfind("Halvora-stack-", 0) == 0;
        return n;
    };
    const auto before = listing(dir);
    const int foldersBefore = stackFolders();
    std::stop_source stop;
    int reports = 0;
    EXPECT_THROW(FrameStacker::Stack(t.frames, nullptr, nullptr,
                                     [&](const StackProgress& p) {
                                         ++reports;
                                         if (p.Done == 2) stop.request_stop();
                                     },
                                     stop.get_token()),
                 CancelledError);
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(listing(dir), before);
    EXPECT_EQ(stackFolders(), foldersBefore);
}

TEST(StackRun, ProcessingOrder) {
    EXPECT_EQ(FrameStacker::ProcessingOrder(5, 2), (std::vector<int32_t>{2, 3, 4, 1, 0}));
    EXPECT_EQ(FrameStacker::ProcessingOrder(1, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(FrameStacker::ProcessingOrder(3, 0), (std::vector<int32_t>{0, 1, 2}));
}

TEST(StackRun, DefaultOptions) {
    const StackOptions o;
    EXPECT_EQ(o.KappaLow, 2.5);
    EXPECT_EQ(o.KappaHigh, 2.2);
    EXPECT_TRUE(o.RejectOutliers);
    EXPECT_EQ(o.ApertureRadius, 8.0);
    EXPECT_TRUE(o.WeightByQuality && o.Normalize && o.UseGpu);
    EXPECT_EQ(o.MinScale, 0.95);
    EXPECT_EQ(o.MaxScale, 1.05);
    EXPECT_EQ(o.MinInliers, 12);
    EXPECT_EQ(o.MaxDimming, 5.0);
    EXPECT_EQ(o.ReferenceIndex, 0);
    EXPECT_EQ(o.PreviewSize, 2400);
    EXPECT_FALSE(o.AutoReference || o.FullResolution);
    EXPECT_FALSE(o.Focus || o.FrameMasters || o.LightExposure);
}

namespace {

StackResult CoverageStack(int w, int h, int used, uint32_t counts) {
    StackResult r;
    r.Width = w;
    r.Height = h;
    r.Frames.resize(size_t(used));
    for (auto& f : r.Frames) f.Used = true;
    r.CoverageCounts.assign(size_t(w) * h, counts);
    r.Coverage.assign(size_t(w) * h, uint8_t(std::min<uint32_t>(counts, 255)));
    return r;
}

}  // namespace

TEST(StackRun, WellCoveredRegion) {
    EXPECT_EQ(CoverageStack(64, 40, 10, 10).WellCoveredRegion(0.85), (CoveredBox{0, 0, 64, 40}));
    EXPECT_EQ(CoverageStack(64, 40, 10, 0).WellCoveredRegion(0.85), (CoveredBox{63, 39, 1, 1}));
    // A band of 8 short columns on the left: sampled every 4th pixel, 2 shorts exceed the allowance.
    StackResult band = CoverageStack(200, 120, 10, 10);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 8; ++x) band.CoverageCounts[size_t(y) * 200 + x] = 3;
    band.Coverage.assign(band.CoverageCounts.begin(), band.CoverageCounts.end());
    const CoveredBox b = band.WellCoveredRegion(0.85);
    EXPECT_EQ(b.X, 8);
    EXPECT_EQ(b.Width, 192);
    // 301 frames: the reported coverage saturates at 255 but the box still uses the true counts.
    const StackResult large = CoverageStack(64, 40, 301, 301);
    EXPECT_EQ(large.Coverage[0], 255);
    EXPECT_EQ(large.WellCoveredRegion(0.85), (CoveredBox{0, 0, 64, 40}));
    const StackResult thin = CoverageStack(64, 40, 400, 300);  // 300 < ceil(400 × 0.85) = 340
    EXPECT_EQ(thin.WellCoveredRegion(0.85), (CoveredBox{63, 39, 1, 1}));
}

TEST(StackRun, AccumulateCountsEveryFrameBeyond255) {
    FrameStacker::RunningSums sums;
    sums.Allocate(1, 1, 1);
    std::vector<float> sample(1);
    const FrameStacker::Buffers buffers{std::span<float>(sample)};
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(100.0f, 5.0f);
    double total = 0;
    for (int k = 0; k < 300; ++k) {
        sample[0] = noise(rng);
        total += sample[0];
        FrameStacker::Accumulate(buffers, 0, 1, sums, 1.0f, 0.5f);
    }
    EXPECT_EQ(sums.N[0], 300u);
    EXPECT_FLOAT_EQ(sums.W[0], 300.0f);
    EXPECT_NEAR(sums.S[0][0] / sums.W[0], total / 300, 0.05);
    // The second sample is clamped to mean ± 6 · max(0.12 · |mean| + 3 · floor, floor).
    FrameStacker::RunningSums two;
    two.Allocate(1, 1, 1);
    sample[0] = 100;
    FrameStacker::Accumulate(buffers, 0, 1, two, 1.0f, 1.0f);
    sample[0] = 10000;
    FrameStacker::Accumulate(buffers, 0, 1, two, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(two.S[0][0] / two.W[0], (100.0f + (100.0f + 6 * (12.0f + 3.0f))) / 2);
}

TEST(StackRun, LeaveOneOutRejectsTheOddSample) {
    FrameStacker::RunningSums sums;
    sums.Allocate(1, 1, 1);
    std::vector<float> sample(1);
    const FrameStacker::Buffers buffers{std::span<float>(sample)};
    std::vector<float> values(10, 100.0f);
    values.push_back(10000.0f);
    for (float v : values) {
        sample[0] = v;
        FrameStacker::Accumulate(buffers, 0, 1, sums, 1.0f, 1.0f);
    }
    FrameStacker::KeptSums kept;
    kept.Allocate(1, 1);
    RejectionMarks marks(1, 1, 1, CropBox{0, 0, 1, 1});
    int64_t rejected = 0;
    for (float v : values) {
        sample[0] = v;
        rejected += FrameStacker::AccumulateLeaveOneOut(buffers, 0, 1, sums, kept, 1.0f, 2.5f, 2.2f, 1.0f, &marks);
    }
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(marks.CropFlagsCopy()[0], 1);
    EXPECT_FLOAT_EQ(kept.S[0][0] / kept.W[0][0], 100.0f);
    // Fewer than 4 frames at a pixel: every sample is kept.
    FrameStacker::RunningSums few;
    few.Allocate(1, 1, 1);
    for (float v : {100.0f, 100.0f, 10000.0f}) {
        sample[0] = v;
        FrameStacker::Accumulate(buffers, 0, 1, few, 1.0f, 1.0f);
    }
    FrameStacker::KeptSums keptFew;
    keptFew.Allocate(1, 1);
    int64_t none = 0;
    for (float v : {100.0f, 100.0f, 10000.0f}) {
        sample[0] = v;
        none += FrameStacker::AccumulateLeaveOneOut(buffers, 0, 1, few, keptFew, 1.0f, 2.5f, 2.2f, 1.0f, nullptr);
    }
    EXPECT_EQ(none, 0);
}

TEST(StackRun, MarginsAndTrimCadence) {
    const auto colour = FrameStacker::Undershoot(3, 10, 1);
    ASSERT_EQ(colour.size(), 3u);
    EXPECT_FLOAT_EQ(colour[0], 60);
    EXPECT_NEAR(colour[1], 42.43, 0.01);
    EXPECT_FLOAT_EQ(colour[2], 60);
    EXPECT_EQ(FrameStacker::Undershoot(1, 0, 1), std::vector<float>{0.003f});
    EXPECT_EQ(FrameStacker::TrimCadence(90), 3);
    EXPECT_EQ(FrameStacker::TrimCadence(1), 1);
    EXPECT_EQ(FrameStacker::TrimCadence(500), 4);
}

TEST(StackRun, SnapshotGeometry) {
    EXPECT_EQ(BuildUpSnapshots::StepFor(6000, 2400), 3);
    EXPECT_EQ(BuildUpSnapshots::StepFor(2400, 2400), 1);
    EXPECT_EQ(BuildUpSnapshots::StepFor(1000, 2400), 1);
    EXPECT_EQ(BuildUpSnapshots::CropRect(300, 200, -1, -1), (CropBox{0, 0, 300, 200}));
    EXPECT_EQ(BuildUpSnapshots::CropRect(6000, 4000, 5990, 10), (CropBox{5640, 0, 360, 240}));
    EXPECT_EQ(BuildUpSnapshots::CropRect(1000, 800, -1, -1), (CropBox{320, 280, 360, 240}));
    EXPECT_EQ(BuildUpSnapshots::CountStars({}, 0, 0, 1), -1);

    // A preview of 601 × 400 at step 3 drops the incomplete edge blocks and turns rows top-down;
    // uncovered pixels show the sky.
    const int w = 601, h = 400;
    std::vector<float> weights(size_t(w) * h, 1.0f), sums(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sums[size_t(y) * w + x] = float(y);
    weights[0] = 0;
    const std::vector<double> skies{8.0};
    const auto preview = BuildUpSnapshots::Preview({weights}, {sums}, w, h, skies, 3);
    EXPECT_EQ(preview.Width, 200);
    EXPECT_EQ(preview.Height, 133);
    EXPECT_FLOAT_EQ(float(preview.Values[0]) * 4, float(Half((398.0f + 8) * 0.25f)) * 4);
    const auto crop = BuildUpSnapshots::Crop({weights}, {sums}, w, h, skies, 0, h - 1, 2, 1);
    EXPECT_FLOAT_EQ(float(crop[0]) * 4, 8.0f);  // the bottom-left pixel has no weight: the sky
    EXPECT_TRUE(std::isnan(BuildUpSnapshots::Noise(std::vector<float>(50 * 50, 1.0f), std::vector<float>(50 * 50), 50,
                                                   50, 0)));

    RejectionMarks marks(10, 6, 4, CropBox{2, 1, 3, 2});
    for (int64_t g : {0, 0, 59, 13}) marks.Mark(g);
    EXPECT_EQ(marks.MapWidth(), 2);
    EXPECT_EQ(marks.MapHeight(), 1);
    const auto map = marks.MapCopy();
    EXPECT_EQ(map[0], 0);  // stored row 0 is the top-down row 5, outside the single map row
    const auto flags = marks.CropFlagsCopy();
    // Pixel 13: column 3, top-down row 4; outside the crop rows 1 … 2.
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 0);
    marks.Mark(4 * 10 + 3);  // column 3, top-down row 1 → crop (1, 0), map cell (0, 0)
    EXPECT_EQ(marks.CropFlagsCopy()[1], 1);
    EXPECT_EQ(marks.MapCopy()[0], 1);
}

namespace {

// A plane whose nine noise windows (64 × 64 at the thirds of the width and height) each hold
// Gaussian noise of their own sigma around `level`, and every pixel outside them a noise of 1000,
// stored as sums over `weight`. Windows that do not fit wholly inside get the outside noise.
struct WindowPlane {
    std::vector<float> weights, sums;
};

WindowPlane NoisyWindows(int w, int h, const std::array<double, 9>& sigmas, float weight, double level, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit(0, 1);
    WindowPlane plane;
    plane.weights.assign(size_t(w) * h, weight);
    plane.sums.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sigma = 1000;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const int cx = int(w * (j + 0.5) / 3), cy = int(h * (i + 0.5) / 3);
                    if (cx - 32 < 0 || cy - 32 < 0 || cx + 31 >= w || cy + 31 >= h) continue;
                    if (x >= cx - 32 && x <= cx + 31 && y >= cy - 32 && y <= cy + 31) sigma = sigmas[size_t(3 * i + j)];
                }
            plane.sums[size_t(y) * w + x] = float((level + sigma * unit(rng)) * weight);
        }
    return plane;
}

}  // namespace

TEST(StackRun, BuildUpNoiseIsTheMedianOfTheNineWindows) {
    // Sigmas laid out so that the median window is neither the first nor the middle one.
    const std::array<double, 9> spread{9, 2, 7, 4, 1, 8, 3, 6, 5};
    struct Case {
        const char* name;
        int w, h;
        float weight;
        double sky;
        double expected;
    } cases[] = {
        {"nine windows fit: their median", 600, 450, 1.0f, 0.0, 5.0},
        {"weighted sums over a sky level", 600, 450, 4.0f, 1200.0, 5.0},
        // 100 wide: only the middle column (sigmas 2, 1, 6) lies wholly inside.
        {"windows that stick out are left out", 100, 450, 1.0f, 0.0, 2.0},
        // 450 × 100: only the middle row (4, 1, 8).
        {"rows likewise", 450, 100, 1.0f, 0.0, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlane plane = NoisyWindows(c.w, c.h, spread, c.weight, 500.0, 11);
        const double noise = BuildUpSnapshots::Noise(plane.weights, plane.sums, c.w, c.h, c.sky);
        EXPECT_NEAR(noise, c.expected, 0.06 * c.expected);
    }

    // A pixel no frame covers shows the flat sky: five uncovered windows make the median 0.
    WindowPlane sparse = NoisyWindows(600, 450, spread, 1.0f, 500.0, 12);
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 600; ++x)
            if (x < 200 || (x < 400 && y < 300)) sparse.weights[size_t(y) * 600 + x] = 0;
    EXPECT_EQ(BuildUpSnapshots::Noise(sparse.weights, sparse.sums, 600, 450, 300.0), 0.0);
}

TEST(StackRun, FinishedStackNoiseIsTheMedianWindowOfTheWholeStack) {
    // Three frames far apart (a third of the width), each with noise 10: only the middle window of
    // the stack is covered by all three. The "less noise" figure is the single frame's noise over
    // the finished stack's; both are checked against an independent measurement of the stack file.
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> ux(-180, 692), uy(-130, 514), peak(800, 4000);
    std::vector<std::array<double, 3>> stars;
    while (stars.size() < 260) {
        const double x = ux(rng), y = uy(rng);
        bool crowded = false;
        for (const auto& s : stars) crowded |= std::hypot(s[0] - x, s[1] - y) < 14;
        if (!crowded) stars.push_back({x, y, peak(rng)});
    }
    const fs::path dir = FreshFolder("apart");
    const std::vector<std::pair<double, double>> shifts{{0, 0}, {170, 110}, {-165, -95}};
    std::vector<fs::path> frames;
    for (size_t k = 0; k < shifts.size(); ++k)
        frames.push_back(StarFrame(dir / ("frame" + std::to_string(k) + ".fits"), stars, shifts[k].first,
                                   shifts[k].second, uint32_t(40 + k)));
    std::vector<BuildUpStep> steps;
    const StackResult stack =
        FrameStacker::Stack(frames, nullptr, nullptr, {}, {}, [&](const BuildUpStep& s) { steps.push_back(s); });
    ASSERT_EQ(stack.UsedFrames(), 3);
    ASSERT_FALSE(steps.empty());
    const BuildUpStep& last = steps.back();
    ASSERT_TRUE(last.Final);

    const fs::path file = dir / "stack.fits";
    FitsWriter::WritePlanes(file, stack.Planes, stack.Width, stack.Height);
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/build_up_noise_oracle.py' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ASSERT_EQ(::pclose(pipe), 0) << output;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(output, found, std::regex("noise ([0-9.eE+-]+)"))) << output;
    const double measured = std::stod(found[1].str());

    EXPECT_NEAR(last.Noise, measured, 1e-3 * measured) << output;
    EXPECT_NEAR(last.SingleNoise, 10.0, 0.5);
    EXPECT_NEAR(last.IdealNoise, last.SingleNoise / std::sqrt(stack.Frames[0].Weight + stack.Frames[1].Weight +
                                                               stack.Frames[2].Weight),
                1e-9);
}
