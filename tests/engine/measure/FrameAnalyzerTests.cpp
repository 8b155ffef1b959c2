#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/Invariant.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "measure/Photometry.h"
#include "measure/StarDetector.h"
#include "StarfieldFixture.h"

namespace halvora::engine {
namespace {

using testing::LoadStarfield;

SystemResources Pinned(int processors, int64_t memory) {
    SystemResources r;
    r.ProcessorCount = [processors] { return processors; };
    r.AvailableMemory = [memory] { return memory; };
    return r;
}

FitsImage Flat(int w, int h, float value) {
    FitsImage image;
    image.Width = w;
    image.Height = h;
    image.Pixels.assign(size_t(w) * h, value);
    return image;
}

FitsImage Noise(int w, int h, double sigma, double level = 1000, unsigned seed = 5) {
    FitsImage image = Flat(w, h, 0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(level, sigma);
    for (float& v : image.Pixels) v = static_cast<float>(n(rng));
    return image;
}

TEST(FrameAnalyzer, StarsKeptTable) {
    EXPECT_EQ(FrameAnalyzer::StarsKept(0), 1000);
    EXPECT_EQ(FrameAnalyzer::StarsKept(-4), 1000);
    EXPECT_EQ(FrameAnalyzer::StarsKept(10000), 1000);
    EXPECT_EQ(FrameAnalyzer::StarsKept(20000), 858);
    EXPECT_EQ(FrameAnalyzer::StarsKept(100000), 400);
    EXPECT_EQ(FrameAnalyzer::StarsKept(2147483647), 400);
}

TEST(FrameAnalyzer, PlanWorkersTable) {
    const int64_t gib64 = int64_t{64} << 30;
    EXPECT_EQ(FrameAnalyzer::PlanWorkers(24000000, false, 1, Pinned(10, gib64)), 3);
    EXPECT_EQ(FrameAnalyzer::PlanWorkers(1000000, false, 1, Pinned(10, gib64)), 9);
    EXPECT_EQ(FrameAnalyzer::PlanWorkers(24000000, false, 1, Pinned(1, gib64)), 1);
    EXPECT_EQ(FrameAnalyzer::PlanWorkers(24000000, true, 1, Pinned(10, gib64)), 1);  // 24 bytes a pixel
    EXPECT_EQ(FrameAnalyzer::PlanWorkers(1000000, false, 1, Pinned(10, 64000000)), 2);  // a quarter of a small box
    EXPECT_EQ(FrameAnalyzer::PlanWorkers(1000000, false, 1, Pinned(10, 0)), 9);          // memory unknown
    EXPECT_EQ(FrameAnalyzer::PlanWorkers(0, false, 1, Pinned(6, gib64)), 5);
    EXPECT_EQ(FrameAnalyzer::PlanWorkers("/nonexistent/frame.fits", 1, Pinned(4, gib64)), 3);
    const SystemResources machine = SystemResources::Current();
    EXPECT_GE(machine.ProcessorCount(), 1);
    EXPECT_GT(machine.AvailableMemory(), 0);
}

TEST(FrameAnalyzer, ImageTypeFromPathTable) {
    struct Case {
        const char* path;
        std::optional<std::string> type;
    } cases[] = {
        {"/data/Darks/frame_0001.fits", "DARK"},
        {"/data/M31/dark_300s_0001.fits", "DARK"},
        {"/data/M31/dark.fits", std::nullopt},
        {"/data/Darks/dark.fits", "DARK"},
        {"/data/M31/flat_dark_120s.fits", "DARKFLAT"},
        {"/data/Flat Darks/frame_0001.fits", "DARKFLAT"},
        {"/data/Flat Darks/bias_0001.fits", "BIAS"},
        {"/data/M31/Light_M31_300s.fits", std::nullopt},
        {"/data/Offsets/x.fits", "BIAS"},
        {"/a/FLATS/b/c/e/d.fits", std::nullopt},  // four folders up is too far
        {"/a/FLATS/b/c/d.fits", "FLAT"},
        {"/a/FLATS/b/c.fits", "FLAT"},
        {"flat_gain_100.fits", "FLAT"},
        {"flat_gain100.fits", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameAnalyzer::ImageTypeFromPath(c.path), c.type) << c.path;
}

TEST(FrameAnalyzer, CaptureParameters) {
    for (const char* yes : {"exp", "exposure", "gain", "bin", "stack", "master", "300s", "0001", "\u0663x"})
        EXPECT_TRUE(FrameAnalyzer::IsCaptureParameter(yes)) << yes;
    for (const char* no : {"", "m31", "lights", "x1", "\xff"}) EXPECT_FALSE(FrameAnalyzer::IsCaptureParameter(no)) << no;
}

TEST(FrameAnalyzer, PixelScaleTable) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> cards;
        std::optional<double> scale;
    } cases[] = {
        {{{"CD1_1", "0.0002"}, {"CD2_1", "0"}, {"NAXIS", "2"}, {"BAYERPAT", "RGGB"}}, 1.44},
        {{{"CD1_1", "0.0002"}, {"CD2_1", "0"}}, 0.72},
        {{{"CDELT1", "-0.0001"}}, 0.36},
        // The form astropy writes: the degrees in PC, CDELT 1.
        {{{"PC1_1", "-0.00016"}, {"PC1_2", "0.00012"}, {"PC2_1", "0.00012"}, {"PC2_2", "0.00016"},
          {"CDELT1", "1"}, {"CDELT2", "1"}},
         0.72},
        {{{"PC1_1", "0.6"}, {"PC2_1", "-0.8"}, {"CDELT1", "-0.0001"}, {"CDELT2", "0.0001"}}, 0.36},
        {{{"CDELT1", "-0.0001"}, {"CDELT2", "0.0001"}, {"CROTA2", "30"}}, 0.36},
        {{{"CD1_1", "0.5"}, {"CD2_1", "0"}, {"FOCALLEN", "800"}, {"XPIXSZ", "3.76"}}, 0.9694},
        {{{"FOCALLEN", "0.8"}, {"APTDIA", "0.2"}, {"XPIXSZ", "3.76"}}, 0.9694},
        {{{"FOCALLEN", "0.8"}, {"XPIXSZ", "3.76"}}, 969.4455},
        {{{"FOCALLEN", "800"}, {"PIXSIZE1", "3.76"}, {"XBINNING", "2"}}, 1.9389},
        {{{"FOCALLEN", "800"}, {"XPIXSZ", "7.52"}, {"XBINNING", "2"}, {"SBSTDVER", "x"}}, 1.9389},
        {{{"FOCALLEN", "800"}}, std::nullopt},
        {{{"FOCALLEN", "0"}, {"XPIXSZ", "3.76"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        FitsImage image;
        for (auto [k, v] : c.cards) image.Header.Set(k, v);
        const auto scale = FrameAnalyzer::PixelScale(image);
        ASSERT_EQ(scale.has_value(), c.scale.has_value()) << c.cards[0].first;
        if (scale) {
            EXPECT_NEAR(*scale, *c.scale, 1e-9) << c.cards[0].first << "=" << c.cards[0].second;
        }
    }
}

TEST(FrameAnalyzer, AltitudeAndAirmass) {
    FitsImage image;
    image.Header.Set("ALTITUDE", "30");
    auto a = FrameAnalyzer::Altitude(image);
    EXPECT_EQ(a.Altitude, 30);
    EXPECT_EQ(a.Airmass, 2.0);
    image.Header.Set("ALTITUDE", "2");
    EXPECT_FALSE(FrameAnalyzer::Altitude(image).Airmass.has_value());
    image.Header.Set("AIRMASS", "1.7");
    EXPECT_EQ(FrameAnalyzer::Altitude(image).Airmass, 1.7);

    // An object on the meridian at the site's latitude is at the zenith; at the J2000 epoch
    // the mean sidereal time at Greenwich is 280.46061837°, one sidereal day later 360.98564736629° on.
    struct Case {
        const char* date;
        double longitude, ra, dec, altitude;
    } cases[] = {{"2000-01-01T12:00:00", 0, 280.46061837, 45, 90},
                 {"2000-01-01T12:00:00", 10, 290.46061837, 45, 90},
                 {"2000-01-02T12:00:00.000", 0, 281.44626573629, 45, 90},
                 {"2000-01-01T12:00:00", 0, 280.46061837, 15, 60},
                 {"2000-01-01T12:00:00", 0, 100.46061837, 45, 0}};
    for (const Case& c : cases) {
        FitsImage sky;
        sky.Header.Set("RA", core::FormatShortest(c.ra));
        sky.Header.Set("DEC", core::FormatShortest(c.dec));
        sky.Header.Set("SITELAT", "45");
        sky.Header.Set("SITELONG", core::FormatShortest(c.longitude));
        sky.Header.Set("DATE-OBS", c.date);
        auto alt = FrameAnalyzer::Altitude(sky);
        ASSERT_TRUE(alt.Altitude.has_value()) << c.date;
        EXPECT_NEAR(*alt.Altitude, c.altitude, 0.05) << c.date;
    }
    FitsImage badDate;
    for (auto [k, v] : {std::pair{"RA", "10"}, {"DEC", "10"}, {"SITELAT", "10"}, {"SITELONG", "10"}, {"DATE-OBS", "yesterday"}})
        badDate.Header.Set(k, v);
    EXPECT_FALSE(FrameAnalyzer::Altitude(badDate).Altitude.has_value());
}

TEST(FrameAnalyzer, PixelNoiseOfKnownGaussianNoise) {
    EXPECT_EQ(FrameAnalyzer::PixelNoise(Flat(7, 100, 1)), 0);
    EXPECT_EQ(FrameAnalyzer::PixelNoise(Flat(100, 1, 1)), 0);
    EXPECT_EQ(FrameAnalyzer::PixelNoise(Flat(100, 100, 1)), 0);
    EXPECT_NEAR(FrameAnalyzer::PixelNoise(Noise(600, 400, 10)), 10, 0.3);
    FitsImage withNan = Noise(300, 300, 4);
    for (size_t i = 0; i < withNan.Pixels.size(); i += 7) withNan.Pixels[i] = std::nanf("");
    EXPECT_NEAR(FrameAnalyzer::PixelNoise(withNan), 4, 0.2);
}

// Noise per pixel by its plain definition, with medians of fully sorted copies.
double SortedPixelNoise(const FitsImage& image) {
    const int w = image.Width, h = image.Height;
    const int64_t p = (w - 2) / 3, step = std::max<int64_t>(1, int64_t(h) * p / 400000);
    const int64_t room = p * ((h + step - 1) / step);
    std::vector<double> diffs;
    for (int64_t y = 0; y < h; y += step)
        for (int x = 0; x + 2 < w && int64_t(diffs.size()) < room; x += 3) {
            const float a = image.Pixels[size_t(y) * w + x], b = image.Pixels[size_t(y) * w + x + 2];
            if (std::isfinite(a) && std::isfinite(b)) diffs.push_back(std::fabs(double(a) - double(b)));
        }
    std::vector<double> sorted = diffs;
    std::sort(sorted.begin(), sorted.end());
    const size_t m = sorted.size() / 2;
    const double sigma = 1.4826 * (sorted.size() % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2);
    auto rms = [&](double limit, size_t& used) {
        double sum = 0;
        used = 0;
        for (double d : diffs)
            if (d <= limit) sum += d * d, ++used;
        return std::sqrt(sum / double(used));
    };
    size_t used = 0;
    double r = rms(4 * sigma, used);
    const double r2 = rms(4 * r, used);
    return (used >= 100 ? r2 : r) / std::sqrt(2.0);
}

TEST(FrameAnalyzer, PixelNoiseMatchesItsSortedDefinition) {
    // Whole-number frames (as 8- to 16-bit files give), with odd and even numbers of differences,
    // a whole-number frame with one fractional pixel, and a fractional frame.
    struct Case {
        const char* Name;
        int Width, Height;
        double Sigma;
        bool Whole;
        bool OneFraction;
    } cases[] = {{"whole", 600, 401, 10, true, false},
                 {"whole, even count", 602, 400, 3, true, false},
                 {"whole, wide spread", 900, 700, 3000, true, false},
                 {"whole but one pixel", 600, 400, 10, true, true},
                 {"fractional", 600, 400, 10, false, false}};
    for (const Case& c : cases) {
        FitsImage image = Noise(c.Width, c.Height, c.Sigma, 20000);
        if (c.Whole)
            for (float& v : image.Pixels) v = std::clamp(std::round(v), 0.0f, 65535.0f);
        if (c.OneFraction) image.Pixels[size_t(c.Width) * 200 + 300] += 0.5f;
        EXPECT_EQ(FrameAnalyzer::PixelNoise(image), SortedPixelNoise(image)) << c.Name;
    }
    // Differences 0 … 197, 474 and 588: the middle pair 99 and 100 lie in neighbouring counts, and
    // the two outliers sit where a median one lower would clip them otherwise.
    FitsImage ramp = Flat(302, 2, 0);
    for (int k = 0; k < 200; ++k)
        ramp.Pixels[size_t(k / 100) * 302 + size_t(k % 100) * 3 + 2] = float(k < 198 ? k : k == 198 ? 474 : 588);
    EXPECT_EQ(FrameAnalyzer::PixelNoise(ramp), SortedPixelNoise(ramp));
}

std::vector<double> GaussianBox(int n, double sx, double sy, double cx, double cy, double amp, double sky) {
    std::vector<double> box(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            box[size_t(i) * n + j] =
                sky + amp * std::exp(-0.5 * ((j - cx) * (j - cx) / (sx * sx) + (i - cy) * (i - cy) / (sy * sy)));
    return box;
}

TEST(FrameAnalyzer, AdaptiveFwhmConvergesToTheStarsWidth) {
    const int h = 12, n = 2 * h + 1;
    for (double sigma : {1.2, 1.7, 2.5}) {
        const auto box = GaussianBox(n, sigma, sigma, h, h, 1000, 50);
        // Weighted second moment per axis for a weight of width w: sigma² w² / (sigma² + w²).
        const double w = 2.0;
        const double f = sigma * sigma * w * w / (sigma * sigma + w * w);
        const double fwhm = FrameAnalyzer::AdaptiveFwhm(box, n, h, 0, 0, 50, f, w);
        EXPECT_NEAR(fwhm, 2.3548 * sigma, 0.01 * sigma) << sigma;
    }
    std::vector<double> flat(size_t(n) * n, 50.0);
    EXPECT_TRUE(std::isnan(FrameAnalyzer::AdaptiveFwhm(flat, n, h, 0, 0, 50, 0.0, 2)));
}

TEST(FrameAnalyzer, IsBlendSeesTwoStars) {
    const int n = 25;
    auto single = GaussianBox(n, 1.5, 1.5, 12, 12, 1000, 100);
    auto pair = single;
    const auto second = GaussianBox(n, 1.5, 1.5, 18, 12, 600, 0);
    for (size_t i = 0; i < pair.size(); ++i) pair[i] += second[i];
    // Border samples with a little spread, so the noise is not zero.
    std::vector<double> border;
    for (int k = 0; k < 96; ++k) border.push_back(100 + (k % 5) - 2);
    EXPECT_FALSE(FrameAnalyzer::IsBlend(single, n, border, 96, 100));
    EXPECT_TRUE(FrameAnalyzer::IsBlend(pair, n, border, 96, 100));
    EXPECT_FALSE(FrameAnalyzer::IsBlend(pair, 3, border, 96, 100));  // too small to hold peaks
}

TEST(FrameAnalyzer, ImpossibleShapeOfAFaintStarIsDropped) {
    // A frame of round bright stars plus one faint "star" whose sky-subtracted weights are
    // nearly balanced: S and T stay positive but tiny and |e| would come out near 200.
    FitsImage image = Flat(400, 200, 100);
    std::vector<Star> stars;
    for (int k = 0; k < 6; ++k) {
        const int cx = 30 + 40 * k, cy = 60;
        const auto box = GaussianBox(21, 1.5, 1.5, 10, 10, 2000, 0);
        for (int i = 0; i < 21; ++i)
            for (int j = 0; j < 21; ++j) image.Pixels[size_t(cy - 10 + i) * 400 + (cx - 10 + j)] += float(box[i * 21 + j]);
        Star s;
        s.X = cx;
        s.Y = cy;
        s.Flux = 10000 - k;
        s.Fwhm = 3.5;
        stars.push_back(s);
    }
    const int fx = 200, fy = 150;
    auto at = [&](int dx, int dy) -> float& { return image.Pixels[size_t(fy + dy) * 400 + fx + dx]; };
    at(2, 2) += 10;
    at(-2, -2) += 10;
    at(2, -2) -= 9.9f;
    at(-2, 2) -= 9.9f;
    Star faint;
    faint.X = fx;
    faint.Y = fy;
    faint.Flux = 1;
    faint.Fwhm = 3.5;
    stars.push_back(faint);

    const auto shapes = FrameAnalyzer::MeasureWeightedShapes(image, stars, 300, 3.5);
    ASSERT_EQ(shapes.size(), 6u);
    for (const auto& [e1, e2] : shapes) EXPECT_LT(std::hypot(e1, e2), 0.01);
    EXPECT_TRUE(std::isnan(stars.back().WeightedEllip));
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_LT(stars[k].WeightedEllip, 0.01);
        EXPECT_NEAR(stars[k].AdaptiveFwhm, 2.3548 * 1.5, 0.05);
    }
}

// Round stars of two widths: the wide ones fail the shape test's minor-variance limit, so only the
// narrow ones give a profile width, while the Moffat fit takes every one of them.
FitsImage NarrowAndWideStars(int narrow, int wide) {
    const int width = 640, height = 200;
    FitsImage image = Noise(width, height, 3, 100, 17);
    auto add = [&](int cx, int cy, double sigma) {
        const int h = 20;
        const auto box = GaussianBox(2 * h + 1, sigma, sigma, h, h, 3000, 0);
        for (int i = 0; i <= 2 * h; ++i)
            for (int j = 0; j <= 2 * h; ++j)
                image.Pixels[size_t(cy - h + i) * width + size_t(cx - h + j)] += float(box[size_t(i) * (2 * h + 1) + j]);
    };
    for (int k = 0; k < narrow; ++k) add(60 + 75 * k, 60, 1.4);
    for (int k = 0; k < wide; ++k) add(100 + 150 * k, 140, 3.4);
    return image;
}

// A frame has a profile width from five shape stars on; its apertures are measured before the
// Moffat fit, with the profile width or else the median detected width.
TEST(FrameAnalyzer, ProfileWidthNeedsFiveShapeStarsAndSetsTheApertures) {
    const struct {
        int Narrow;
        bool HasProfileWidth;
    } cases[] = {{4, false}, {5, true}, {7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Narrow);
        const FitsImage image = NarrowAndWideStars(c.Narrow, 3);
        const FrameResult r = FrameAnalyzer::Analyze(image, "light.fits", nullptr);
        ASSERT_EQ(r.NStars, c.Narrow + 3);
        ASSERT_EQ(r.NShapeStars, c.Narrow);
        EXPECT_EQ(r.PsfFwhm.has_value(), c.HasProfileWidth);
        ASSERT_TRUE(r.MoffatFwhm.has_value());
        const double apertureWidth = c.HasProfileWidth ? *r.PsfFwhm : r.MedianFwhm;
        EXPECT_NE(apertureWidth, *r.MoffatFwhm);
        std::vector<Star> again = r.Stars;
        Photometry::Measure(image, again, apertureWidth);
        for (size_t i = 0; i < again.size(); ++i) {
            ASSERT_TRUE(std::isfinite(again[i].ApertureFlux)) << i;
            EXPECT_EQ(r.Stars[i].ApertureFlux, again[i].ApertureFlux) << i;
        }
    }
}

TEST(FrameAnalyzer, FieldRotationNeedsTwentyEdgeStars) {
    std::vector<Star> stars;
    const double cx = 499.5, cy = 499.5;
    for (int k = 0; k < 30; ++k) {
        Star s;
        const double phi = 2 * M_PI * k / 30;
        s.X = cx + 650 * std::cos(phi);
        s.Y = cy + 650 * std::sin(phi);
        // Tangential elongation: major axis at φ + 90°.
        s.WeightedEllip = 0.1;
        s.WeightedAngle = std::fmod(phi * 180 / M_PI + 90, 180);
        stars.push_back(s);
    }
    auto rotation = FrameAnalyzer::FieldRotation(stars, 1000, 1000, 0, 0);
    ASSERT_TRUE(rotation.has_value());
    EXPECT_NEAR(*rotation, 0.1, 1e-3);
    stars.resize(19);
    EXPECT_FALSE(FrameAnalyzer::FieldRotation(stars, 1000, 1000, 0, 0).has_value());
}

TEST(FrameAnalyzer, DescribeReadsHeaderFacts) {
    const std::filesystem::path dir = std::filesystem::absolute("measure-describe/Darks");
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "frame_0001.fits").string();
    std::ofstream(path) << std::string(2880, ' ');
    FitsImage image = Flat(4, 3, 0);
    image.Header.Set("BITPIX", "-32");
    image.Header.Set("INSTRUME", "Cam");
    image.Header.Set("EXPOSURE", "300");
    image.Header.Set("DATE-LOC", "2024-01-01T22:00:00");
    image.Header.Set("PEDESTAL", "-5");
    const FrameResult r = FrameAnalyzer::Describe(image, path);
    EXPECT_EQ(r.FileSize, 2880);
    EXPECT_EQ(r.BitDepth, -32);
    EXPECT_EQ(r.Instrument, "Cam");
    EXPECT_EQ(r.Object, "");
    EXPECT_EQ(r.ExpTime, "300");
    EXPECT_EQ(r.DateObs, "2024-01-01T22:00:00");
    EXPECT_EQ(r.ImageType, "DARK");
    EXPECT_FALSE(r.Pedestal.has_value());
    EXPECT_FALSE(r.Measured);
    EXPECT_EQ(r.Width, 4);
    EXPECT_FALSE(r.IsLightFrame());

    image.Header.Set("BITPIX", "sixteen");
    image.Header.Set("BLKLEVEL", "0");
    const FrameResult missing = FrameAnalyzer::Describe(image, "/no/such/file.fits");
    EXPECT_EQ(missing.FileSize, 0);
    EXPECT_FALSE(missing.BitDepth.has_value());
    EXPECT_EQ(missing.Pedestal, 0.0);
    EXPECT_EQ(missing.ImageType, "");
}

// Frames without measurable stars: nothing throws and every optional stays absent.
TEST(FrameAnalyzer, FramesWithoutStars) {
    struct Case {
        const char* name;
        FitsImage image;
    };
    std::vector<Case> cases;
    cases.push_back({"constant", Flat(300, 200, 500)});
    cases.push_back({"noise", Noise(300, 200, 10)});
    cases.push_back({"zero", Flat(64, 64, 0)});
    cases.push_back({"one pixel", Flat(1, 1, 3)});
    cases.push_back({"tiny", Noise(7, 3, 2)});
    cases.push_back({"column", Noise(1, 300, 2)});
    cases.push_back({"nan", Flat(50, 50, std::nanf(""))});
    FitsImage none;
    cases.push_back({"empty", none});
    for (const Case& c : cases) {
        FrameResult r;
        ASSERT_NO_THROW(r = FrameAnalyzer::Analyze(c.image, "", nullptr)) << c.name;
        EXPECT_TRUE(r.Measured) << c.name;
        EXPECT_EQ(r.NStars, 0) << c.name;
        EXPECT_EQ(r.MedianFwhm, 0) << c.name;
        EXPECT_FALSE(r.PsfFwhm.has_value()) << c.name;
        EXPECT_FALSE(r.MoffatFwhm.has_value()) << c.name;
        EXPECT_FALSE(r.GhostStrength.has_value()) << c.name;
        EXPECT_FALSE(r.FieldRotation.has_value()) << c.name;
        EXPECT_EQ(r.NShapeStars, 0) << c.name;
    }
    FitsImage headerOnly;
    headerOnly.Width = 100;
    headerOnly.Height = 100;
    EXPECT_THROW(FrameAnalyzer::Analyze(headerOnly, "", nullptr), ArgumentError);
}

TEST(FrameAnalyzer, SkyValuesOfAStarlessFrame) {
    const FrameResult r = FrameAnalyzer::Analyze(Noise(600, 400, 10, 1000), "", nullptr);
    EXPECT_NEAR(r.SkyLevel, 1000, 1);
    EXPECT_NEAR(r.BackgroundNoise, 10, 0.5);
    EXPECT_NEAR(r.SkyNoise, 10, 0.3);
    ASSERT_TRUE(r.BackgroundMap);
    EXPECT_EQ(r.BackgroundMap->Rows, 2);
    EXPECT_EQ(r.BackgroundMap->Cols, 3);
}

// ---- Synthetic star fields with known truth ----

// Fraction of planted stars that have a detection within one pixel.
double Recovered(const FrameResult& r, const nlohmann::json& truth) {
    int found = 0;
    for (const auto& s : truth["stars"]) {
        const double x = s["x"], y = s["y"];
        for (const Star& d : r.Stars) {
            if (std::hypot(d.X - x, d.Y - y) < 1.0) {
                ++found;
                break;
            }
        }
    }
    return double(found) / double(truth["stars"].size());
}

// |e| of Gaussian-weighted moments of a star with second moments (ixx, iyy, ixy) under a round
// weight of width w: the product of two Gaussians has the summed precision.
double WeightedEllipticity(double ixx, double iyy, double ixy, double w) {
    const double det = ixx * iyy - ixy * ixy;
    double pxx = iyy / det + 1 / (w * w), pyy = ixx / det + 1 / (w * w), pxy = -ixy / det;
    const double pdet = pxx * pyy - pxy * pxy;
    const double cxx = pyy / pdet, cyy = pxx / pdet, cxy = -pxy / pdet;
    return std::hypot(cxx - cyy, 2 * cxy) / (cxx + cyy);
}

TEST(FrameAnalyzerField, RoundGaussianStars) {
    const auto& field = LoadStarfield("--profile gaussian --fwhm 3.5 --stars 150 --hot-pixels 40 --gradient 300 --seed 11");
    const FrameResult r = FrameAnalyzer::Analyze(field.Image, "", nullptr);
    const double planted = field.Truth["stars"].size();
    EXPECT_NEAR(r.NStars, planted, 0.02 * planted);
    EXPECT_GE(Recovered(r, field.Truth), 0.98);
    const double fwhm = field.Truth["fwhm"];
    ASSERT_TRUE(r.PsfFwhm.has_value());
    EXPECT_NEAR(*r.PsfFwhm, fwhm, 0.05 * fwhm);
    EXPECT_LT(r.CoherentEllip, 0.03);
    EXPECT_LT(r.WEllipMedian, 0.06);
    EXPECT_GE(r.NShapeStars, 100);
    EXPECT_NEAR(r.SkyLevel, 1150, 30);
    EXPECT_EQ(r.UnsaturatedStars, r.NStars);
    EXPECT_GT(r.StarSnr(), 10);
}

// A small frame holds too few stars with room for the weighted shapes on many nights; its star
// width must still be the stars' profile width, as on the frames where enough of them fit, or one
// session of the same stars splits into two sizes.
TEST(FrameAnalyzerField, SmallFramesGiveTheProfileWidthWhateverTheirStarCount) {
    for (int seed = 1; seed <= 8; ++seed) {
        const auto& field = LoadStarfield("--profile gaussian --fwhm 3.5 --width 96 --height 96 --stars 12 "
                                          "--separation 8 --margin 8 --seed " + std::to_string(seed));
        const FrameResult r = FrameAnalyzer::Analyze(field.Image, "", nullptr);
        const double fwhm = field.Truth["fwhm"];
        EXPECT_NEAR(r.StarFwhm(), fwhm, 0.05 * fwhm) << "seed " << seed << ", " << r.NShapeStars << " shape stars";
    }
}

// The half-flux radius adds every positive pixel inside three star sizes, noise included, so
// its truth is checked on bright, well separated stars over a quiet sky.
TEST(FrameAnalyzerField, HalfFluxRadiusOfBrightStars) {
    for (const char* profile : {"gaussian", "moffat"}) {
        const auto& field = LoadStarfield(std::string("--profile ") + profile +
                                          " --fwhm 4 --beta 4 --stars 30 --separation 90 --width 640 --height 640 --sky 100 --read-noise 1 --min-snr 2000 "
                                          "--max-snr 6000 --seed 13");
        const FrameResult r = FrameAnalyzer::Analyze(field.Image, "", nullptr);
        const double planted = field.Truth["stars"].size();
        EXPECT_NEAR(r.NStars, planted, 0.02 * planted) << profile;
        const double hfr = field.Truth["hfr"];
        EXPECT_NEAR(r.MedianHfr, hfr, 0.05 * hfr) << profile;
        EXPECT_GE(r.HfrStars, 20) << profile;
        if (std::string(profile) == "gaussian") {
            ASSERT_TRUE(r.PsfFwhm.has_value());
            EXPECT_NEAR(*r.PsfFwhm, 4.0, 0.05 * 4.0);
        }
    }
}

TEST(FrameAnalyzerField, ElongatedGaussianStars) {
    for (double angle : {30.0, 135.0}) {
        const auto& field = LoadStarfield("--profile gaussian --fwhm 4 --ellip 0.25 --angle " +
                                          core::FormatShortest(angle) +
                                          " --stars 120 --sky 100 --read-noise 1 --min-snr 300 --max-snr 3000 --seed 12");
        const FrameResult r = FrameAnalyzer::Analyze(field.Image, "", nullptr);
        const auto& m = field.Truth["moments"];
        // Pixel integration adds 1/12 px² to both axes.
        const double ixx = double(m[0]) + 1.0 / 12, iyy = double(m[1]) + 1.0 / 12, ixy = m[2];
        // Weight width from the frame's median detection size, as the measurement chooses it.
        const double sigma = std::max(1.2, 1.5 * r.MedianFwhm / 2.355);
        const double expected = WeightedEllipticity(ixx, iyy, ixy, sigma);
        EXPECT_NEAR(r.CoherentEllip, expected, 0.03) << angle;
        EXPECT_NEAR(r.WEllipMedian, expected, 0.03) << angle;
        EXPECT_NEAR(r.TrailAngle, angle, 2.0) << angle;
        const double planted = field.Truth["stars"].size();
        EXPECT_NEAR(r.NStars, planted, 0.02 * planted) << angle;
    }
}

// A colour-sensor frame read from its FITS file: measured on the 2 × 2-binned plane, with the
// Moffat fit on the raw mosaic, every size in binned pixels.
TEST(FrameAnalyzerField, BayerFrameFromItsFile) {
    const auto& field = LoadStarfield("--bayer --profile moffat --beta 4 --fwhm 7 --stars 60 --separation 48 "
                                      "--width 640 --height 640 --sky 200 --read-noise 2 --min-snr 300 "
                                      "--max-snr 3000 --header XPIXSZ=3.76 --header FOCALLEN=500 --seed 15");
    const FitsImage image = FitsReader::Read(field.FitsPath);
    ASSERT_EQ(image.Width, 320);
    ASSERT_EQ(image.Height, 320);
    ASSERT_TRUE(image.RawMosaic);
    ASSERT_EQ(FitsReader::AnalysisBin(image), 2);
    const FrameResult r = FrameAnalyzer::Analyze(image, field.FitsPath, nullptr);
    EXPECT_EQ(r.AnalysisBin, 2);
    ASSERT_TRUE(r.PixelScale.has_value());
    EXPECT_NEAR(*r.PixelScale, 2 * 3.76 * 206.265 / 500, 1e-3);

    const double planted = field.Truth["stars"].size();
    EXPECT_NEAR(r.NStars, planted, 0.02 * planted);
    // Binned centres: raw pixels 2x and 2x + 1 make binned pixel x.
    int found = 0;
    for (const auto& t : field.Truth["stars"]) {
        const double x = (double(t["x"]) - 0.5) / 2, y = (double(t["y"]) - 0.5) / 2;
        for (const Star& d : r.Stars) {
            if (std::hypot(d.X - x, d.Y - y) < 0.5) {
                ++found;
                break;
            }
        }
    }
    EXPECT_GE(found, 0.98 * planted);
    // The fit sees each raw pixel's luminance from its 3 × 3 neighbourhood; those weights add
    // about 0.55 px² to the profile's variance (0.6 on one parity, 0.5 on the other), which
    // widens it like a Gaussian of that variance.
    const double raw = field.Truth["fwhm"];
    const double binnedFwhm = std::sqrt(raw * raw + 8 * std::log(2.0) * 0.55) / 2;
    ASSERT_TRUE(r.MoffatFwhm.has_value());
    EXPECT_NEAR(*r.MoffatFwhm, binnedFwhm, 0.05 * binnedFwhm);
    ASSERT_TRUE(r.MoffatEccentricity.has_value());
    EXPECT_LT(*r.MoffatEccentricity, 0.3);  // round stars: a small fitted excess only
    // Binned sky: the mean response (0.8 + 1 + 1 + 0.6) / 4 keeps the level of 200.
    EXPECT_NEAR(r.SkyLevel, 200, 5);
}

TEST(FrameAnalyzerField, AllSaturatedStars) {
    const auto& field = LoadStarfield("--profile gaussian --fwhm 3 --stars 40 --saturate-all --seed 14");
    FrameResult r;
    ASSERT_NO_THROW(r = FrameAnalyzer::Analyze(field.Image, "", nullptr));
    EXPECT_GT(r.NStars, 0);
    EXPECT_EQ(r.UnsaturatedStars, 0);
    EXPECT_EQ(r.HfrStars, 0);
    EXPECT_EQ(r.NShapeStars, 0);
    EXPECT_FALSE(r.PsfFwhm.has_value());
    EXPECT_EQ(r.CoherentEllip, 0);
    EXPECT_EQ(r.StarSnr(), 0);
}

// Stars on a satellite trail merge into it and are lost; every other star is still found and
// the trail does not move the frame's size or shape figures.
TEST(FrameAnalyzerField, SatelliteTrailLeavesOtherStarsAlone) {
    const auto& field = LoadStarfield("--profile gaussian --fwhm 3.5 --stars 150 --trail --seed 11");
    const FrameResult r = FrameAnalyzer::Analyze(field.Image, "", nullptr);
    const auto& t = field.Truth["trail"];
    const double x0 = t["x0"], y0 = t["y0"], x1 = t["x1"], y1 = t["y1"];
    int away = 0, found = 0;
    for (const auto& s : field.Truth["stars"]) {
        const double x = s["x"], y = s["y"];
        const double d = std::fabs((y1 - y0) * x - (x1 - x0) * (y - y0)) / std::hypot(x1 - x0, y1 - y0);
        if (d < 8) continue;
        ++away;
        for (const Star& star : r.Stars) {
            if (std::hypot(star.X - x, star.Y - y) < 1.0) {
                ++found;
                break;
            }
        }
    }
    EXPECT_GE(found, 0.98 * away);
    ASSERT_TRUE(r.PsfFwhm.has_value());
    EXPECT_NEAR(*r.PsfFwhm, 3.5, 0.05 * 3.5);
    EXPECT_LT(r.CoherentEllip, 0.03);
}

}  // namespace
}  // namespace halvora::engine
