#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/DualBandExtract.h"

namespace stk = halvora::engine::stacking;
using halvora::engine::Star;
using stk::ColourCombine;
using stk::ColourPalette;

namespace {

constexpr int kW = 384, kH = 384;

// Grey stars on a grid: equal flux in every channel of the truth.
struct Scene {
    std::vector<float> Signal;  // one grey plane of star light
    std::vector<Star> Stars;
};

Scene GreyStars() {
    Scene scene;
    scene.Signal.assign(size_t(kW) * kH, 0.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.4, 0.4), amp(300, 3000);
    for (int gy = 30; gy < kH - 30; gy += 30) {
        for (int gx = 30; gx < kW - 30; gx += 30) {
            const double cx = gx + jitter(rng), cy = gy + jitter(rng), a = amp(rng), s = 1.5;
            for (int y = gy - 8; y <= gy + 8; ++y)
                for (int x = gx - 8; x <= gx + 8; ++x)
                    scene.Signal[size_t(y) * kW + x] +=
                        float(a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s)));
            Star star;
            star.X = cx;
            star.Y = cy;
            star.Flux = a * 2 * M_PI * s * s;
            star.Fwhm = 3;
            scene.Stars.push_back(star);
        }
    }
    return scene;
}

std::vector<float> Channel(const std::vector<float>& signal, double gain, double sky, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, noise);
    std::vector<float> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) out[i] = float(gain * (signal[i] + sky) + n(rng));
    return out;
}

// Plain aperture photometry for checking the result: sum within 5 px minus the annulus median.
double Flux(const std::vector<float>& plane, double cx, double cy) {
    std::vector<double> ring;
    double sum = 0;
    int count = 0;
    for (int y = int(cy) - 14; y <= int(cy) + 14; ++y)
        for (int x = int(cx) - 14; x <= int(cx) + 14; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            const double v = plane[size_t(y) * kW + x];
            if (d <= 5) sum += v, ++count;
            else if (d >= 9 && d <= 13) ring.push_back(v);
        }
    std::sort(ring.begin(), ring.end());
    return sum - ring[ring.size() / 2] * count;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST(ColourCombine, PaletteTables) {
    EXPECT_EQ(ColourCombine::Roles(ColourPalette::Hoo), "HO");
    EXPECT_EQ(ColourCombine::Name(ColourPalette::Sho), "SHO (SII + Ha + OIII)");
    EXPECT_EQ(ColourCombine::AnchorRole(ColourPalette::Rgb), 'G');
    EXPECT_EQ(ColourCombine::AnchorRole(ColourPalette::Lrgb), 'L');
    using V = std::vector<ColourPalette>;
    EXPECT_EQ(ColourCombine::Available("LRGBHOS"), (V{ColourPalette::Lrgb, ColourPalette::Rgb, ColourPalette::Sho, ColourPalette::Hoo}));
    EXPECT_EQ(ColourCombine::Available("HO"), (V{ColourPalette::Hoo}));
    EXPECT_EQ(ColourCombine::Available("RG"), V{});
}

TEST(ColourCombine, StarBalanceRecoversPlantedGainsAndNeutralisesTheSky) {
    const Scene scene = GreyStars();
    const double noise = 4;
    const std::vector<float> r = Channel(scene.Signal, 1.25, 800, noise, 1);
    const std::vector<float> g = Channel(scene.Signal, 1.0, 1000, noise, 2);
    const std::vector<float> b = Channel(scene.Signal, 0.8, 700, noise, 3);
    const ColourCombine::Planes planes{{'R', r}, {'G', g}, {'B', b}};
    const stk::ColourCombineResult result =
        ColourCombine::Combine(ColourPalette::Rgb, planes, kW, kH, scene.Stars, nullptr, nullptr);
    ASSERT_EQ(result.Note.rfind("star balance R ×", 0), 0u) << result.Note;

    // Stars come out grey: the applied gains undo the planted ones.
    std::vector<double> redToGreen, blueToGreen;
    for (const Star& s : scene.Stars) {
        const double fg = Flux(result.Linear[1], s.X, s.Y);
        redToGreen.push_back(Flux(result.Linear[0], s.X, s.Y) / fg);
        blueToGreen.push_back(Flux(result.Linear[2], s.X, s.Y) / fg);
    }
    EXPECT_NEAR(Median(redToGreen), 1.0, 0.02);
    EXPECT_NEAR(Median(blueToGreen), 1.0, 0.02);

    // The gains in the note, relative to green, are the inverse of the planted ones.
    double gr = 0, gg = 0, gb = 0;
    ASSERT_EQ(std::sscanf(result.Note.c_str(), "star balance R ×%lf G ×%lf B ×%lf", &gr, &gg, &gb), 3);
    EXPECT_NEAR(gr / gg * 1.25, 1.0, 0.02);
    EXPECT_NEAR(gb / gg * 0.8, 1.0, 0.02);

    // Sky between the stars: red minus green is centred well within a tenth of the sky noise.
    std::vector<double> diff, green;
    for (int y = 45; y < kH - 45; y += 30)
        for (int x = 45; x < kW - 45; x += 30)
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    const size_t i = size_t(y + dy) * kW + size_t(x + dx);
                    diff.push_back(double(result.Linear[0][i]) - result.Linear[1][i]);
                    green.push_back(result.Linear[1][i]);
                }
    double mean = 0;
    for (double v : green) mean += v;
    mean /= double(green.size());
    double var = 0;
    for (double v : green) var += (v - mean) * (v - mean);
    const double sigma = std::sqrt(var / double(green.size()));
    double meanDiff = 0;
    for (double v : diff) meanDiff += v;
    meanDiff /= double(diff.size());
    EXPECT_LT(std::fabs(meanDiff), 0.1 * sigma) << meanDiff << " vs sigma " << sigma;

    EXPECT_EQ(result.Image.Channels, 3);
    EXPECT_EQ(result.Image.Width, kW);
    EXPECT_GE(result.BlackScale, 1.0);
    EXPECT_LE(result.BlackScale, 1.45);
}

TEST(ColourCombine, NotesWithoutUsableStars) {
    const Scene scene = GreyStars();
    const std::vector<float> r = Channel(scene.Signal, 1, 800, 4, 1), g = Channel(scene.Signal, 1, 900, 4, 2),
                             b = Channel(scene.Signal, 1, 700, 4, 3);
    const ColourCombine::Planes planes{{'R', r}, {'G', g}, {'B', b}};
    EXPECT_EQ(ColourCombine::Combine(ColourPalette::Rgb, planes, kW, kH, {}, nullptr, nullptr).Note,
              "no star balance (no stars)");
    const std::vector<Star> few(scene.Stars.begin(), scene.Stars.begin() + 11);
    EXPECT_EQ(ColourCombine::Combine(ColourPalette::Rgb, planes, kW, kH, few, nullptr, nullptr).Note,
              "no star balance (too few stars)");
}

TEST(ColourCombine, HooPutsOiiiIntoGreenAndBlueWithoutBalance) {
    const Scene scene = GreyStars();
    const std::vector<float> h = Channel(scene.Signal, 1, 500, 4, 1), o = Channel(scene.Signal, 0.5, 900, 4, 2);
    std::vector<float> oHole = o;
    oHole[5] = 0;  // a pixel only Ha covers
    const ColourCombine::Planes planes{{'H', h}, {'O', oHole}};
    const stk::ColourCombineResult result =
        ColourCombine::Combine(ColourPalette::Hoo, planes, kW, kH, scene.Stars, nullptr, nullptr);
    EXPECT_EQ(result.Note, "");
    EXPECT_EQ(result.Linear[1], result.Linear[2]);
    // The pedestal is the larger sky level; a pixel one stack misses sits on it.
    EXPECT_NEAR(result.Linear[0][5], 900 * 0.5 > 500 ? 450 : 500, 3);
    EXPECT_EQ(result.Linear[0][5], result.Linear[1][5]);
}

TEST(ColourCombine, RefusesMissingWrongSizedAndBlankChannels) {
    const std::vector<float> good = Channel(std::vector<float>(size_t(kW) * kH, 0), 1, 500, 4, 1);
    const std::vector<float> small(size_t(kW) * (kH - 1), 500);
    const std::vector<float> blank(size_t(kW) * kH, 0);
    auto message = [](const ColourCombine::Planes& planes) {
        try {
            ColourCombine::Combine(ColourPalette::Rgb, planes, kW, kH, {}, nullptr, nullptr);
        } catch (const halvora::engine::Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message({{'R', good}, {'G', good}}), "The B channel is missing or of another size.");
    EXPECT_EQ(message({{'R', good}, {'G', small}, {'B', good}}), "The G channel is missing or of another size.");
    EXPECT_EQ(message({{'R', good}, {'G', good}, {'B', blank}}), "The B channel's sky could not be measured.");
}

TEST(ColourCombine, StretchAndPreview) {
    EXPECT_EQ(stk::StretchedImage::Word(0.5), 32768);
    EXPECT_EQ(stk::StretchedImage::Word(1.0), 65535);
    EXPECT_EQ(stk::StretchedImage::Word(1.7), 65535);
    EXPECT_EQ(stk::StretchedImage::Word(-0.2), 0);
    const stk::StretchedImage grey({257 * 3, 65535, 0}, 1, 1, 3);
    const halvora::engine::PreviewImage preview = ColourCombine::ToPreview(grey, 2400);
    EXPECT_EQ(preview.Bgra, (std::vector<uint8_t>{0, 255, 3, 255}));
    try {
        ColourCombine::ToPreview(stk::StretchedImage({1, 2}, 2, 1, 1), 100);
        ADD_FAILURE() << "a grey picture was accepted";
    } catch (const halvora::engine::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "A color picture has three channels.");
    }
    // With no covered pixel the stretch still makes a picture.
    const std::vector<float> zero(64, 0.0f);
    const stk::StretchedImage empty = ColourCombine::Stretch(zero, zero, zero, std::vector<uint8_t>(64, 0), 8, 8, 100, 1);
    EXPECT_EQ(empty.Samples.size(), 64u * 3);
}

TEST(ColourCombine, ApplyLuminanceKeepsRgbWhenLuminanceIsBlank) {
    const std::vector<float> plane = Channel(std::vector<float>(size_t(kW) * kH, 0), 1, 500, 4, 1);
    const std::vector<float> blank(plane.size(), 0.0f);
    const auto [out, note] = ColourCombine::ApplyLuminance({plane, plane, plane}, blank, kW, kH);
    EXPECT_EQ(note, "Luminance could not be measured, so the RGB brightness was kept.");
    EXPECT_EQ(out[0], plane);
    EXPECT_THROW(ColourCombine::ApplyLuminance({plane, plane}, plane, kW, kH), halvora::engine::ArgumentError);
}

// --- dual-band extraction ---

double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
    ma /= double(a.size());
    mb /= double(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

std::vector<float> Blobs(std::initializer_list<std::array<double, 4>> blobs, int w, int h) {
    std::vector<float> out(size_t(w) * h, 0.0f);
    for (const auto& [cx, cy, s, a] : blobs)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[size_t(y) * w + x] += float(a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s)));
    return out;
}

TEST(DualBandExtract, SplitsLineAndOiiiFromAColourStack) {
    const int w = 256, h = 256;
    const std::vector<float> ha = Blobs({{70, 80, 18, 300}, {180, 170, 25, 200}}, w, h);
    const std::vector<float> oiii = Blobs({{150, 90, 22, 220}, {90, 190, 15, 150}}, w, h);
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0, 3);
    std::vector<float> r(ha.size()), g(ha.size()), b(ha.size());
    for (size_t i = 0; i < ha.size(); ++i) {
        r[i] = float(500 + ha[i] + n(rng));
        g[i] = float(600 + 0.9 * oiii[i] + 0.08 * ha[i] + n(rng));
        b[i] = float(400 + 0.7 * oiii[i] + 0.03 * ha[i] + n(rng));
    }
    r[0] = 0;  // uncovered in one channel: both outputs keep the pedestal
    const stk::DualBandPlanes planes = stk::DualBandExtract::Split({r, g, b}, w, h, "Ha");
    EXPECT_GT(Correlation(planes.Line, ha), 0.98);
    EXPECT_GT(Correlation(planes.Oiii, oiii), 0.98);
    EXPECT_EQ(planes.Line[0], planes.Oiii[0]);
    EXPECT_NEAR(planes.Line[0], 600, 3);
    EXPECT_NEAR(planes.LineSigma, 3, 0.5);
    EXPECT_EQ(planes.Note.rfind("Ha from the red; OIII from green and blue (blue ×1.2", 0), 0u) << planes.Note;
}

TEST(DualBandExtract, Refusals) {
    const std::vector<float> flat(64 * 64, 0.0f);
    EXPECT_THROW(stk::DualBandExtract::Split({flat, flat}, 64, 64, "Ha"), halvora::engine::ArgumentError);
    try {
        stk::DualBandExtract::Split({flat, flat, flat}, 64, 64, "SII");
        ADD_FAILURE();
    } catch (const halvora::engine::Error& e) {
        EXPECT_STREQ(e.what(), "The sky noise of the dual-band stack could not be measured.");
    }
    const std::vector<float> shorter(64 * 63, 1.0f);
    EXPECT_THROW(stk::DualBandExtract::Split({flat, shorter, flat}, 64, 64, "Ha"), halvora::engine::ArgumentError);
    EXPECT_THROW(stk::DualBandExtract::CombineOiiiPlanes(flat, shorter, 64, 64), halvora::engine::ArgumentError);
}

TEST(DualBandExtract, JoinsTwoOiiiPlanesOnTheFirstSky) {
    const int w = 200, h = 200;
    const std::vector<float> truth = Blobs({{100, 100, 30, 200}}, w, h);
    std::mt19937 rng(5);
    std::normal_distribution<double> n(0, 1);
    std::vector<float> a(truth.size()), b(truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        a[i] = float(300 + truth[i] + 4 * n(rng));
        b[i] = float(100 + 0.5 * truth[i] + 2 * n(rng));
    }
    a[10] = 0;      // only the second plane has data here
    a[11] = b[11] = 0;  // neither
    const auto [joined, noise] = stk::DualBandExtract::CombineOiiiPlanes(a, b, w, h);
    EXPECT_GT(Correlation(joined, truth), Correlation(a, truth));
    EXPECT_NEAR(joined[10], 300 + 2 * (b[10] - 100), 8);
    EXPECT_EQ(joined[11], 0.0f);
    EXPECT_LT(noise, 4.0);
}

}  // namespace
