/*
 * Runs synthetic pictures through the colour combination, the stretch, the preview, the luminance
 * step and the dual-band split, and compares the output with what was planted. The usual path is
 * GreyStars or Blobs for clean light, then gain, sky and noise on top, then the call under test,
 * and finally Flux, Median or Correlation to measure the result. The stretch is checked
 * differently: StretchAsWritten computes the same steps on its own, and the two must agree in each
 * sample. Seeds are fixed and the tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/DualBandExtract.h"
#include "frames/Stretch.h"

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

// Lays out 11 × 11 = 121 stars with sub-pixel shifts in a single plane of light. Colour enters
// later through the gain given to Channel, so a correct balance has to bring the stars back to
// equal flux.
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
    // The gain multiplies the sky along with the stars, while the noise is added afterwards at
    // full size. Red with gain 1.25 and sky 800 thus has a background of 1000, blue with 0.8 and
    // 700 one of 560.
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
            // Pixels between 5 and 9 px belong to neither group, which keeps the star's faint
            // wings out of the background. The nearest neighbour is about 30 px away, well clear
            // of the 13 px ring.
            if (d <= 5) sum += v, ++count;
            else if (d >= 9 && d <= 13) ring.push_back(v);
        }
    std::sort(ring.begin(), ring.end());
    // The median of the ring is the sky per pixel, so it is taken off once for each pixel summed
    // in the aperture.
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
    // A palette is offered when its roles are all there: H and O suffice for Hoo, whereas R and G
    // without B give nothing.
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
    // Two decimals in the note are enough for the 2 % limits: ideal gains of 0.8, 1 and 1.25 over
    // their luminance of 0.9755 read 0.82, 1.03 and 1.28, and 0.82 / 1.03 · 1.25 ≈ 0.995.
    ASSERT_EQ(std::sscanf(result.Note.c_str(), "star balance R ×%lf G ×%lf B ×%lf", &gr, &gg, &gb), 3);
    EXPECT_NEAR(gr / gg * 1.25, 1.0, 0.02);
    EXPECT_NEAR(gb / gg * 0.8, 1.0, 0.02);

    // Sky between the stars: red minus green is centred well within a tenth of the sky noise.
    std::vector<double> diff, green;
    // Patches of 9 × 9 pixels are taken midway between four stars, 15 px from them along each
    // axis. That makes 100 patches or 8100 pixels, so averaging shrinks independent pixel noise by
    // a factor of 90 and the limit of 0.1 sigma leaves room.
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
    // Channel scales the sky too, so OIII has a background of 0.5 · 900 = 450, below the 500 of
    // Ha. The pedestal expected further down is therefore 500.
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
    // Red has Ha data at this pixel and green has none, yet both must sit on the same level; a
    // value in one channel alone would show as a false colour.
    EXPECT_EQ(result.Linear[0][5], result.Linear[1][5]);
}

TEST(ColourCombine, RefusesMissingWrongSizedAndBlankChannels) {
    const std::vector<float> good = Channel(std::vector<float>(size_t(kW) * kH, 0), 1, 500, 4, 1);
    const std::vector<float> small(size_t(kW) * (kH - 1), 500);
    const std::vector<float> blank(size_t(kW) * kH, 0);
    // Returns the exception text, or "no error" if nothing is thrown, so a refusal that fails to
    // come shows up as a readable mismatch.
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
    // An all-zero plane has the right size and gets past the size check; it is turned down because
    // there is no sky in it to measure.
    EXPECT_EQ(message({{'R', good}, {'G', good}, {'B', blank}}), "The B channel's sky could not be measured.");
}

TEST(ColourCombine, StretchAndPreview) {
    EXPECT_EQ(stk::StretchedImage::Word(0.5), 32768);
    EXPECT_EQ(stk::StretchedImage::Word(1.0), 65535);
    EXPECT_EQ(stk::StretchedImage::Word(1.7), 65535);
    EXPECT_EQ(stk::StretchedImage::Word(-0.2), 0);
    const stk::StretchedImage grey({257 * 3, 65535, 0}, 1, 1, 3);
    const halvora::engine::PreviewImage preview = ColourCombine::ToPreview(grey, 2400);
    // Since 65535 = 255 · 257, dividing by 257 turns a 16-bit word into a byte: 771 becomes 3. The
    // preview stores blue first and adds an opaque alpha, so red 3, green 255, blue 0 come out as
    // 0, 255, 3, 255.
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

// The colour stretch recomputed step by step as written: the sample led by the brightest value on
// a grid of every d-th pixel, the automatic hyperbolic curve, the signal-to-noise weight and
// colour factor, and the row flip.
std::vector<uint16_t> StretchAsWritten(const std::vector<float>& R, const std::vector<float>& G,
                                       const std::vector<float>& B, const std::vector<uint8_t>& mask, int w, int h,
                                       double pedestal, double blackScale) {
    using halvora::engine::Stretch;
    const auto Y = [](double a, double b, double c) { return 0.2126 * a + 0.7152 * b + 0.0722 * c; };
    // Rises smoothly from 0 at a to 1 at b and stays flat outside; halfway between them it gives
    // 0.25 · (3 − 1) = 0.5.
    const auto smoothstep = [](double a, double b, double x) {
        const double u = std::clamp((x - a) / (b - a), 0.0, 1.0);
        return u * u * (3 - 2 * u);
    };
    double brightest = 0;
    for (size_t i = 0; i < R.size(); ++i)
        if (mask[i]) brightest = std::max(brightest, pedestal + Y(R[i], G[i], B[i]));
    // Thins out the sample on large pictures: 1100 × 960 gives sqrt(4.224) ≈ 2.06 and so a step of
    // 2. Small pictures would come out as 0 and never advance the loops, hence the lower limit of
    // 1.
    const int d = std::max(1, int(std::floor(std::sqrt(double(w) * h / 250000))));
    // The grid can step over the peak of a star, so the true maximum goes in separately. If no
    // pixel is covered, the sample is this single 0.
    std::vector<float> sample{float(brightest)};
    for (int y = 0; y < h; y += d)
        for (int x = 0; x < w; x += d) {
            const size_t i = size_t(y) * w + x;
            if (mask[i]) sample.push_back(float(pedestal + Y(R[i], G[i], B[i])));
        }
    const Stretch::Curve curve = Stretch::Build(sample, int32_t(sample.size()), 1, 1, true, 0.14, -2.8 * blackScale, 1,
                                                Stretch::NoValue, Stretch::NoValue, 1);
    // The noise is multiplied by DataMax to bring it to the scale of the planes. The lower limit
    // keeps the division by n further down from being one by 0 when the curve reports no noise.
    const double n = std::max(curve.Noise * curve.DataMax, 1e-7 * curve.DataMax);
    std::vector<uint16_t> out(size_t(w) * h * 3);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // Input rows are read from the last one upwards: output row 0 of a picture 960 rows
            // high comes from row 959.
            const size_t i = size_t(h - 1 - r) * w + x;
            const double e = R[i] + pedestal, f = G[i] + pedestal, g = B[i] + pedestal;
            const Stretch::Rgb l = Stretch::LevelRgb(curve, e, f, g, 0.45, 0, 1, 1, 1);
            // Weighs colour by the larger of the luminance and 0.7 times the strongest channel, in
            // units of the noise. Without the second term pure blue light would hardly count: at 3
            // n in blue the luminance is just 0.22 n, below the 0.35 where the weight starts,
            // while 0.7 · 3 = 2.1 is past 1.8 and gets full weight.
            const double s = smoothstep(0.35, 1.8,
                                        std::max(Y(e, f, g) - pedestal, 0.7 * std::max({e - pedestal, f - pedestal,
                                                                                        g - pedestal})) / n);
            const double t = Y(l.R, l.G, l.B);
            // Pixels without signal keep 15 % of their colour, those with clear signal keep it in
            // full. For a brightness from 0.34 to 0.8 the factor is raised by a quarter; the boost
            // is gone below 0.17 and above 0.96.
            const double c = (0.85 * s + 0.15) * (1 + 0.25 * smoothstep(0.17, 0.34, t) * (1 - smoothstep(0.8, 0.96, t)));
            const double level[3] = {l.R, l.G, l.B};
            for (int k = 0; k < 3; ++k) {
                // Spreads the channels around t or draws them in. As the luminance weights add up
                // to 1, the brightness stays at t whatever c is, until a channel is clipped.
                const double v = t + (level[k] - t) * c;
                out[(size_t(r) * w + x) * 3 + size_t(k)] =
                    v < 0 ? 0 : v > 1 ? 65535 : uint16_t(std::nearbyint(65535 * v));
            }
        }
    return out;
}

TEST(ColourCombine, StretchFollowsItsStepsOnAPictureSampledEverySecondPixel) {
    // 1100 × 960 pixels: the sample grid takes every second column of every second row. Noise
    // around a subtracted sky, a reddish nebula, coloured stars, and the brightest star on an odd
    // row and column, off the grid, so only the value put in front of the sample shows it.
    const int w = 1100, h = 960;
    std::mt19937 rng(12);
    std::normal_distribution<float> noise(0, 3);
    std::vector<float> R(size_t(w) * h), G(R.size()), B(R.size());
    std::vector<uint8_t> mask(R.size(), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const double neb = 60 * std::exp(-(std::pow(x - 400.0, 2) + std::pow(y - 500.0, 2)) / (2 * 150.0 * 150.0));
            R[i] = float(1.4 * neb) + noise(rng);
            G[i] = float(0.8 * neb) + noise(rng);
            B[i] = float(0.6 * neb) + noise(rng);
            if (y < 12 || (x > 900 && y > 800)) mask[i] = 0;  // uncovered borders
        }
    // Adds a 13 × 13 stamp without checking bounds, so a centre needs 6 px of room on each side.
    const auto star = [&](int cx, int cy, double peak, std::array<double, 3> colour) {
        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - 6; x <= cx + 6; ++x) {
                const size_t i = size_t(y) * w + x;
                const float v = float(peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 4.5));
                R[i] += float(colour[0]) * v, G[i] += float(colour[1]) * v, B[i] += float(colour[2]) * v;
            }
    };
    // The stars run diagonally from (30, 40) to (1044, 859), with peaks from 80 to 1250. The last
    // three, from (992, 817) on, lie in the uncovered corner, so their light is in the planes but
    // must not enter the sample.
    for (int k = 0; k < 40; ++k) star(30 + 26 * k, 40 + 21 * k, 80 + 30 * k, {1.2, 1.0, 0.7 + 0.02 * k});
    star(701, 333, 30000, {0.9, 1.0, 1.3});
    const std::vector<uint16_t> expected = StretchAsWritten(R, G, B, mask, w, h, 100, 1.2);
    const stk::StretchedImage image = ColourCombine::Stretch(R, G, B, mask, w, h, 100, 1.2);
    ASSERT_EQ(image.Width, w);
    ASSERT_EQ(image.Height, h);
    ASSERT_EQ(image.Channels, 3);
    ASSERT_EQ(image.Samples.size(), expected.size());
    size_t differ = 0, first = expected.size();
    // Counts the mismatches and keeps the first index; a check for each sample could fill the log
    // with up to 3168000 failures.
    for (size_t i = 0; i < expected.size(); ++i)
        if (image.Samples[i] != expected[i]) {
            ++differ;
            first = std::min(first, i);
        }
    EXPECT_EQ(differ, 0u) << "first at sample " << first;
    // The picture holds colour where there is signal and keeps the noise nearly grey.
    const auto at = [&](int x, int y, int c) { return int(image.Samples[(size_t(h - 1 - y) * w + x) * 3 + size_t(c)]); };
    // At the centre of the nebula red is 1.4 · 60 = 84 above the sky and blue 36, at a noise of 3,
    // so the colour has to survive the weighting.
    EXPECT_GT(at(400, 500, 0), at(400, 500, 2) + 2000);
}

TEST(ColourCombine, PreviewAveragesWholeBlocksAndRoundsHalvesToEven) {
    struct Case {
        int w, h, largest, k;
    };
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> word(0, 65535);
    // The block size k is the longer side divided by largest, rounded up: 7 / 3 and 10 / 4 both
    // give 3. Leftover columns and rows are dropped, so 7 × 5 becomes 2 × 1, and 9 × 4 with blocks
    // of 5 becomes 1 × 0 with an empty buffer.
    for (const Case c : {Case{7, 5, 3, 3}, Case{10, 7, 4, 3}, Case{6, 4, 6, 1}, Case{9, 4, 2, 5}, Case{4, 2, 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.largest));
        std::vector<uint16_t> samples(size_t(c.w) * c.h * 3);
        for (auto& v : samples) v = uint16_t(word(rng));
        if (c.k == 2) {
            // Block means of 128.5 and 385.5, 0.5 and 1.5 times 257: rounded to 0 and 2.
            for (int ch = 0; ch < 3; ++ch)
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 4; ++x)
                        samples[(size_t(y) * 4 + x) * 3 + size_t(ch)] = y > 0 ? 0 : x == 0 ? 514 : x == 2 ? 1542 : 0;
        }
        const halvora::engine::PreviewImage p = ColourCombine::ToPreview(stk::StretchedImage(samples, c.w, c.h, 3), c.largest);
        ASSERT_EQ(p.Width, c.w / c.k);
        ASSERT_EQ(p.Height, c.h / c.k);
        ASSERT_EQ(p.Bgra.size(), size_t(p.Width) * p.Height * 4);
        for (int y = 0; y < p.Height; ++y)
            for (int x = 0; x < p.Width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0;
                    for (int j = 0; j < c.k; ++j)
                        for (int i = 0; i < c.k; ++i) sum += samples[(size_t(y * c.k + j) * c.w + x * c.k + i) * 3 + size_t(ch)];
                    const double mean = sum / (c.k * c.k) / 257;
                    // Adds 1 above one half, or at exactly one half when the whole part is odd:
                    // 0.5 stays 0, 1.5 becomes 2.
                    const double rounded = std::floor(mean) + (mean - std::floor(mean) > 0.5 ||
                                                               (mean - std::floor(mean) == 0.5 && int(std::floor(mean)) % 2));
                    EXPECT_EQ(p.Bgra[(size_t(y) * p.Width + x) * 4 + size_t(2 - ch)], rounded) << x << "," << y << " " << ch;
                }
        for (size_t i = 3; i < p.Bgra.size(); i += 4) EXPECT_EQ(p.Bgra[i], 255);
        if (c.k == 2) {
            EXPECT_EQ(p.Bgra[0], 0);
            EXPECT_EQ(p.Bgra[4], 2);
        }
    }
}

TEST(ColourCombine, ApplyLuminanceKeepsRgbWhenLuminanceIsBlank) {
    const std::vector<float> plane = Channel(std::vector<float>(size_t(kW) * kH, 0), 1, 500, 4, 1);
    const std::vector<float> blank(plane.size(), 0.0f);
    const auto [out, note] = ColourCombine::ApplyLuminance({plane, plane, plane}, blank, kW, kH);
    EXPECT_EQ(note, "Luminance could not be measured, so the RGB brightness was kept.");
    // The comparison is exact: without a usable luminance the planes must come back untouched.
    EXPECT_EQ(out[0], plane);
    EXPECT_THROW(ColourCombine::ApplyLuminance({plane, plane}, plane, kW, kH), halvora::engine::ArgumentError);
}

// --- dual-band extraction ---

double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
    // Pearson correlation, which ignores an offset or a positive scale between the planes. It
    // judges whether the structure matches, whatever the sky level or gain of the output.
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

// A blob is given as centre x, centre y, sigma and peak, and is evaluated over the whole picture,
// so overlapping blobs add up.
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
        // Some Ha leaks into green (8 %) and blue (3 %). The two lines have their blobs in
        // different places, so leaked light left in the OIII plane lowers its correlation with the
        // truth.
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
    // The planted gains ask for 0.9 / 0.7 ≈ 1.29 on blue; ending the prefix at 1.2 leaves the
    // second decimal open to the noise.
    EXPECT_EQ(planes.Note.rfind("Ha from the red; OIII from green and blue (blue ×1.2", 0), 0u) << planes.Note;
}

TEST(DualBandExtract, Refusals) {
    const std::vector<float> flat(64 * 64, 0.0f);
    EXPECT_THROW(stk::DualBandExtract::Split({flat, flat}, 64, 64, "Ha"), halvora::engine::ArgumentError);
    try {
        // The sizes are right, so the call gets as far as the noise, which planes without data
        // cannot provide.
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
        // This plane has half the signal and half the noise, so once doubled it is as good as the
        // first, with a noise of 4. Averaging two equals should give about 4 / √2 ≈ 2.8, hence the
        // joint noise is expected below 4.
        b[i] = float(100 + 0.5 * truth[i] + 2 * n(rng));
    }
    a[10] = 0;      // only the second plane has data here
    a[11] = b[11] = 0;  // neither
    const auto [joined, noise] = stk::DualBandExtract::CombineOiiiPlanes(a, b, w, h);
    EXPECT_GT(Correlation(joined, truth), Correlation(a, truth));
    // Where the first plane has no data, the second is carried over to its scale: the sky of 100
    // is taken off, the rest doubled and set on 300.
    EXPECT_NEAR(joined[10], 300 + 2 * (b[10] - 100), 8);
    // Zero remains the mark for a pixel without data in either plane and is not replaced by the
    // sky level.
    EXPECT_EQ(joined[11], 0.0f);
    EXPECT_LT(noise, 4.0);
}

}  // namespace
