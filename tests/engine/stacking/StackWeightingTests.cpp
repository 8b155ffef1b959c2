// Frame weights, the differential sky fit, the stacked-file cards and region re-stacking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "engine/stacking/BuildUpRegion.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/StackedFile.h"
#include "engine/stacking/Stage4BackgroundAndWeighting.h"

namespace fs = std::filesystem;
using namespace halvora::engine;
using namespace halvora::engine::stacking;
using W = Stage4BackgroundAndWeighting;

TEST(StackWeighting, QualityWeight) {
    struct Case {
        bool on;
        double refNoise, noise, scale, refFwhm, fwhm, expected;
    };
    const Case cases[] = {{false, 10, 20, 1, 2, 4, 1},        {true, 10, 0, 1, 0, 0, 1e8},
                          {true, 10, 5, 2, 0, 0, 1},          {true, 10, 10, 1, 2, 4, 0.25},
                          {true, 10, 10, 1, 4, 1, 4},         {true, 10, 10, 1, 1, 10, 0.15},
                          {true, 10, 20, 1, 3, 3, 0.25}};
    for (const Case& c : cases)
        EXPECT_NEAR(W::ComputeQualityWeight(c.on, c.refNoise, c.noise, c.scale, c.refFwhm, c.fwhm), c.expected,
                    1e-9 * c.expected);
}

TEST(StackWeighting, SkyFitFindsAKnownSurface) {
    const int rows = 6, cols = 8, t = 128, w = 1024, h = 768;
    // A constant offset of 5 in every tile.
    std::vector<float> frame(rows * cols), ref(rows * cols, 100.0f);
    for (auto& v : frame) v = 105.0f;
    const SkyPolynomial2D flat = W::FitDifferentialSkyPolynomial(frame, ref, rows, cols, t, w, h);
    EXPECT_NEAR(flat.C0, 5, 1e-3);
    for (float c : {flat.C1, flat.C2, flat.C3, flat.C4, flat.C5}) EXPECT_NEAR(c, 0, 1e-3);
    EXPECT_EQ(flat.Width, w);
    EXPECT_FLOAT_EQ(flat.ScaleX, 2.0f / 1023);
    // A tilted plane with one wild tile: the Huber passes ignore the outlier.
    std::mt19937 rng(2);
    std::normal_distribution<float> noise(0, 0.05f);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double u = std::min(c * t + 64.0, double(w - 1)) * 2.0 / (w - 1) - 1;
            const double v = std::min(r * t + 64.0, double(h - 1)) * 2.0 / (h - 1) - 1;
            frame[size_t(r * cols + c)] = float(100 + 3 * u - 2 * v + 1.5 * u * v) + noise(rng);
        }
    frame[10] += 500;
    const SkyPolynomial2D tilted = W::FitDifferentialSkyPolynomial(frame, ref, rows, cols, t, w, h);
    EXPECT_NEAR(tilted.C1, 3, 0.1);
    EXPECT_NEAR(tilted.C2, -2, 0.1);
    EXPECT_NEAR(tilted.C4, 1.5, 0.15);
    // Fewer than 16 finite pairs: no correction.
    std::vector<float> sparse(rows * cols, std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 15; ++i) sparse[size_t(i)] = 7;
    const SkyPolynomial2D none = W::FitDifferentialSkyPolynomial(sparse, ref, rows, cols, t, w, h);
    EXPECT_FALSE(none.IsNonZero());
}

TEST(StackWeighting, SkyFitReturnsEveryCoefficientItSolved) {
    // 24 x 16 tiles, the reference flat at 500 and the frame 3 higher with a noise of +-0.2 in each
    // tile. Every residual is then near 0.2, within the Huber limit of 1.345 x 1.4826 x 0.2, so the
    // robust fit is the least-squares fit, and on this symmetric grid the tilt is orthogonal to the
    // other five terms: its least-squares C1 is the slope of z over u. The fit hands the noise's own
    // tilt and curvature on, and a weak real tilt (0.08 from centre to edge, some four standard
    // errors) is taken as it is, not dropped as noise.
    const int rows = 16, cols = 24, t = 128, w = 3072, h = 2048;
    std::mt19937 rng(4);
    std::bernoulli_distribution sign(0.5);
    std::vector<float> ref(size_t(rows * cols), 500.0f), flat(ref.size()), tilted(ref.size());
    std::vector<double> us(ref.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const size_t i = size_t(r * cols + c);
            us[i] = (c * t + 64.0) * 2.0 / (w - 1) - 1;
            flat[i] = sign(rng) ? 503.2f : 502.8f;
            tilted[i] = float(503 + 0.08 * us[i] + (sign(rng) ? 0.2 : -0.2));
        }
    // The tile centres lie symmetric about the middle to within 1e-3, so u is taken about its mean.
    auto leastSquaresTilt = [&](const std::vector<float>& frame) {
        double mean = 0;
        for (double u : us) mean += u / double(us.size());
        double uz = 0, uu = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            uz += (us[i] - mean) * (double(frame[i]) - ref[i]);
            uu += (us[i] - mean) * (us[i] - mean);
        }
        return uz / uu;
    };
    // The tilt's standard error: 0.2 / sqrt(sum(u^2)), about 0.018.
    const struct {
        const char* name;
        const std::vector<float>& frame;
        double tilt;
    } cases[] = {{"noise alone", flat, 0.0}, {"weak tilt", tilted, 0.08}};
    for (const auto& c : cases) {
        const SkyPolynomial2D fit = W::FitDifferentialSkyPolynomial(c.frame, ref, rows, cols, t, w, h);
        EXPECT_NEAR(fit.C0, 3, 0.05) << c.name;
        EXPECT_NEAR(fit.C1, leastSquaresTilt(c.frame), 1e-4) << c.name;
        EXPECT_NEAR(fit.C1, c.tilt, 0.04) << c.name;
        for (float k : {fit.C2, fit.C3, fit.C4, fit.C5}) EXPECT_NE(k, 0.0f) << c.name;
    }
}

TEST(StackWeighting, SolverAndMedian) {
    double a[36] = {}, b[6], x[6] = {9, 9, 9, 9, 9, 9};
    for (int i = 0; i < 6; ++i) {
        a[i * 6 + (5 - i)] = i + 1.0;  // a permutation: needs pivoting
        b[i] = (i + 1.0) * (5 - i);
    }
    ASSERT_TRUE(W::Solve6x6(a, b, x));
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(x[j], j, 1e-12);
    double singular[36] = {}, rhs[6] = {}, kept[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(W::Solve6x6(singular, rhs, kept));
    EXPECT_EQ(kept[5], 6);
    std::vector<float> odd{3, 1, 2}, even{4, 1, 3, 2}, empty;
    EXPECT_EQ(W::MedianInPlace(odd, 0), 2);
    EXPECT_EQ(W::MedianInPlace(even, 0), 2.5);
    EXPECT_EQ(W::MedianInPlace(empty, 7), 7);
}

namespace {

StackResult ColourStack(int used) {
    StackResult r;
    r.Width = 40;
    r.Height = 30;
    r.Planes.assign(3, std::vector<float>(40 * 30, 1.0f));
    r.ChannelGains = {1.23456, 1, 0.5};
    r.Frames.resize(size_t(used));
    for (auto& f : r.Frames) f.Used = true;
    r.Coverage.assign(40 * 30, uint8_t(used));
    r.CoverageCounts.assign(40 * 30, uint32_t(used));
    return r;
}

std::map<std::string, std::string> AsMap(const std::vector<FitsWriter::CardValue>& cards) {
    return {cards.begin(), cards.end()};
}

}  // namespace

TEST(StackWeighting, StackedFileCards) {
    StackedFileDetails details;
    details.Object = "  M 31 ";
    details.Filter = " ";
    HeaderMap header;
    header.Set("XPIXSZ", "3.76");
    header.Set("XBINNING", "1");
    header.Set("GAIN", "100");
    header.Set("TELESCOP", "  ");
    details.FrameHeader = header;
    details.TotalExposure = 1234.56789;
    details.WcsCards = {{"CTYPE1", "RA---TAN"}, {"NCOMBINE", "99"}};
    const auto cards = StackedFile::Cards(ColourStack(12), details);
    std::vector<std::string> order;
    for (const auto& c : cards) order.push_back(c.first);
    EXPECT_EQ(order, (std::vector<std::string>{"IMAGETYP", "NCOMBINE", "SOFTWARE", "OBJECT", "XPIXSZ", "GAIN",
                                               "XBINNING", "HVGAINR", "HVGAING", "HVGAINB", "EXPTIME", "HVCOVX0",
                                               "HVCOVY0", "HVCOVX1", "HVCOVY1", "CTYPE1"}));
    const auto m = AsMap(cards);
    EXPECT_EQ(m.at("IMAGETYP"), "Master Light");
    EXPECT_EQ(m.at("NCOMBINE"), "99");  // a later card replaces the value in place
    EXPECT_EQ(m.at("OBJECT"), "M 31");
    EXPECT_EQ(m.at("XPIXSZ"), "7.52");   // super-pixel colour stack: bin factor 2
    EXPECT_EQ(m.at("XBINNING"), "2");
    EXPECT_EQ(m.at("HVGAINR"), "1.2346");
    EXPECT_EQ(m.at("EXPTIME"), "1234.568");
    EXPECT_EQ(m.at("HVCOVX1"), "39");
    EXPECT_EQ(m.at("HVCOVY1"), "29");
    // One frame: no covered region; mono: no gains.
    StackResult single = ColourStack(1);
    single.Planes.resize(1);
    const auto few = AsMap(StackedFile::Cards(single, {}));
    EXPECT_FALSE(few.count("HVCOVX0"));
    EXPECT_FALSE(few.count("HVGAINR"));
    EXPECT_FALSE(few.count("EXPTIME"));
}

TEST(StackWeighting, RegionCropsAreRunningWeightedMeans) {
    // Two constant mono frames written with our own writer: 100 + sky 10 and 300 + sky 20.
    const fs::path dir = fs::temp_directory_path() / ("orvella-region-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int w = 64, h = 48;
    std::vector<RegionFrame> frames;
    const float values[] = {110, 320};
    const double skies[] = {10, 20};
    const double weights[] = {1, 3};
    for (int k = 0; k < 2; ++k) {
        const fs::path path = dir / ("f" + std::to_string(k) + ".fits");
        std::vector<std::vector<float>> planes{std::vector<float>(size_t(w) * h, values[k])};
        FitsWriter::WritePlanes(path, planes, w, h);
        RegionFrame f;
        f.Path = path;
        f.Transform = SimilarityTransform::FromMatrix(1, 0, 0, 1, k == 0 ? 0.0 : 30.0, 0);
        f.Sky = {skies[k]};
        f.Scale = 1;
        f.Weight = weights[k];
        f.Noise = 1;
        frames.push_back(f);
    }
    std::vector<int32_t> progress;
    const std::vector<double> refSky{5};
    const auto crops = BuildUpRegion::Crops(frames, nullptr, std::nullopt, 0, 10, 40, 20, h, refSky,
                                            [&](int32_t n) { progress.push_back(n); }, {}, false);
    ASSERT_EQ(crops.size(), 2u);
    EXPECT_EQ(progress, (std::vector<int32_t>{1, 2}));
    auto at = [&](size_t frame, int r, int c) { return float(crops[frame][size_t(r) * 40 + c]) * 4; };
    EXPECT_FLOAT_EQ(at(0, 5, 20), 105);
    // The second frame lands 30 px to the right: columns below 33 (its border included) keep frame 0 only.
    EXPECT_FLOAT_EQ(at(1, 5, 10), 105);
    EXPECT_FLOAT_EQ(at(1, 5, 36), float(Half((100.0f * 1 + 300.0f * 3) / 4 + 5) ));
    fs::remove_all(dir);
}

TEST(StackWeighting, RegionFramesOfAnotherPlaneCountAreRefused) {
    // A mono and a colour frame where the stack's skies say mono (or colour): the odd one out stops it.
    const fs::path dir = fs::temp_directory_path() / ("orvella-region-mixed-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int w = 64, h = 48;
    // A colour light is a raw colour mosaic: one plane with its Bayer pattern.
    const auto frameOf = [&](const std::string& name, size_t planeCount) {
        const fs::path path = dir / name;
        std::vector<FitsWriter::CardValue> cards;
        if (planeCount == 3) cards.push_back({"BAYERPAT", "RGGB"});
        FitsWriter::WritePlanes(path, std::vector<std::vector<float>>(1, std::vector<float>(size_t(w) * h, 50)), w, h,
                                cards);
        RegionFrame f;
        f.Path = path;
        f.Transform = SimilarityTransform::FromMatrix(1, 0, 0, 1, 0, 0);
        f.Sky = std::vector<double>(planeCount, 10.0);
        f.Scale = 1;
        f.Weight = 1;
        f.Noise = 1;
        return f;
    };
    const RegionFrame mono = frameOf("mono.fits", 1), colour = frameOf("colour.fits", 3);
    struct Case {
        const char* Label;
        std::vector<RegionFrame> Frames;
        std::vector<double> Skies;
        std::vector<int32_t> Progress;  // frames done before the refusal
    };
    const Case cases[] = {
        {"colour after mono", {mono, colour}, {5}, {1}},
        {"mono in a colour stack", {mono, colour}, {5, 5, 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        std::vector<int32_t> progress;
        try {
            BuildUpRegion::Crops(c.Frames, nullptr, std::nullopt, 0, 10, 40, 20, h, c.Skies,
                                 [&](int32_t n) { progress.push_back(n); }, {}, false);
            ADD_FAILURE() << "frames of mixed kinds were stacked";
        } catch (const InvalidOperationError& e) {
            EXPECT_STREQ(e.what(), "The frames are not all color or all mono.");
        }
        EXPECT_EQ(progress, c.Progress);
    }
    fs::remove_all(dir);
}
