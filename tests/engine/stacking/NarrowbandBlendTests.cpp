// The narrowband blend on pictures with planted star continuum and Ha line emission
// (tests/fixtures/narrowband_field.py), and its settings record.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/NarrowbandBlend.h"
#include "support/GeneratedFixtures.h"

namespace halvora::engine::stacking {
namespace {

// One generated picture: the planes are row-major with Width × Height samples, so sample (x, y)
// sits at y · Width + x. Truth keeps the planted stars and nebula, and Folder stays because the
// box filter test reads its reference files from there later.
struct Field {
    int32_t Width = 0, Height = 0;
    std::vector<float> Red, Green, Blue, Ha, Box;
    nlohmann::json Truth;
    std::filesystem::path Folder;
};

// Reads raw floats in the machine's own byte order until a read comes up short. A few bytes left
// over at the end are dropped, and a file that cannot be opened gives an empty vector, not an
// error.
std::vector<float> ReadFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> values;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
    return values;
}

// The static local runs the fixture script on the first call, and later calls in the same process
// get the same object. It is const because the tests share it, so a test that wants to change
// something works on its own copy.
const Field& TheField() {
    static const Field field = [] {
        Field f;
        f.Folder = orvella::test::GeneratedFixtures("narrowband_field.py", "--out {out}");
        std::ifstream truth(f.Folder / "truth.json");
        f.Truth = nlohmann::json::parse(truth);
        f.Width = f.Truth["width"], f.Height = f.Truth["height"];
        f.Red = ReadFloats(f.Folder / "red.f32"), f.Green = ReadFloats(f.Folder / "green.f32");
        f.Blue = ReadFloats(f.Folder / "blue.f32"), f.Ha = ReadFloats(f.Folder / "ha.f32");
        f.Box = ReadFloats(f.Folder / "box.f32");
        return f;
    }();
    return field;
}

// Builds a new vector on every call, so a test can mark stars as saturated without touching the
// shared field. Members of Star that are not set here keep their defaults.
std::vector<Star> StarsOf(const Field& f) {
    std::vector<Star> stars;
    for (const auto& s : f.Truth["stars"]) {
        Star star;
        star.X = s["x"], star.Y = s["y"], star.Flux = s["flux"], star.Fwhm = s["fwhm"];
        stars.push_back(star);
    }
    return stars;
}

// The seed fixes the noise pattern. Planes that must be independent need different seeds, because
// the same seed would give the same pattern, merely shifted by sky and scaled by sigma.
std::vector<float> Noise(int32_t w, int32_t h, float sky, float sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(sky, sigma);
    std::vector<float> plane(size_t(w) * size_t(h));
    for (float& v : plane) v = n(rng);
    return plane;
}

TEST(NarrowbandBlendTests, ContinuumRatioOnStarsRecoversThePlantedRatio) {
    const Field& f = TheField();
    const double ratio = NarrowbandBlend::ContinuumRatio(f.Red, f.Ha, f.Width, f.Height, StarsOf(f), 8);
    EXPECT_NEAR(ratio, 0.3, 0.015);
    // Saturated stars are left out; with fewer than 12 left there is no ratio.
    auto stars = StarsOf(f);
    // Leaves exactly the last 11 stars unsaturated, one short of the 12 needed: with 40 stars, i
    // runs from 0 to 28 and 29 to 39 remain. Writing i + 11 < size() instead of i < size() - 11
    // avoids unsigned wrap-around on a short list.
    for (size_t i = 0; i + 11 < stars.size(); ++i) stars[i].Saturated = true;
    EXPECT_TRUE(std::isnan(NarrowbandBlend::ContinuumRatio(f.Red, f.Ha, f.Width, f.Height, stars, 8)));
}

TEST(NarrowbandBlendTests, GainAndContinuumFactorFollowTheRatio) {
    constexpr int32_t w = 200, h = 160;
    const auto plane = Noise(w, h, 100, 5, 1);  // red and Ha alike: noise ratio 1
    const std::vector<float> green = Noise(w, h, 120, 5, 2), blue = Noise(w, h, 130, 5, 3);
    const std::span<const float> rgb[] = {plane, green, blue};
    core::ScopedCulture english(core::FormatCulture::English());
    // With a noise ratio of 1 the gain is min(1.15, 0.7 / 0.01) = 1.15. The continuum factor would
    // be 1.15 · 0.01 = 0.0115 and is raised to its lower limit of 0.1.
    const auto low = NarrowbandBlend::Prepare(rgb, plane, w, h, 1, std::nullopt, 0.01, NAN);
    EXPECT_EQ(low.Note, "Ha matched to the red (×1.15, continuum ×0.10).");
    EXPECT_DOUBLE_EQ(low.HaContinuumFactor, 0.1);
    // The other end: 0.7 / 5 = 0.14 lies under the smallest gain, 0.15 times the noise ratio, so
    // the gain becomes 0.15. The factor 0.15 · 5 = 0.75 is then cut to 0.7.
    const auto high = NarrowbandBlend::Prepare(rgb, plane, w, h, 1, std::nullopt, 5, NAN);
    EXPECT_EQ(high.Note, "Ha matched to the red (×0.15, continuum ×0.70).");
    EXPECT_DOUBLE_EQ(high.HaContinuumFactor, 0.7);
    // No ratio, and pure noise has too few bright positions for an estimate.
    const auto ha = Noise(w, h, 50, 3, 4);
    const auto none = NarrowbandBlend::Prepare(rgb, ha, w, h, 1, std::nullopt, NAN, NAN);
    EXPECT_EQ(none.Note, "Ha matched to the red by sky noise.");
    EXPECT_DOUBLE_EQ(none.HaContinuumFactor, 0.28);
    const double o = NarrowbandBlend::Spread(plane, w, h) / NarrowbandBlend::Spread(ha, w, h);
    // The gain is 1.15 times the noise ratio, so Ha's own spread cancels out: matched Ha noise
    // ends up at 1.15 times the red's, however noisy the Ha plane was.
    EXPECT_NEAR(none.HaNoise, NarrowbandBlend::Spread(ha, w, h) * 1.15 * o, 1e-9);
}

TEST(NarrowbandBlendTests, EmissionGoesIntoRedAndTheRestPassesThroughOnThePedestal) {
    const Field& f = TheField();
    const std::span<const float> rgb[] = {f.Red, f.Green, f.Blue};
    const double ratio = NarrowbandBlend::ContinuumRatio(f.Red, f.Ha, f.Width, f.Height, StarsOf(f), 8);
    auto plan = NarrowbandBlend::Prepare(rgb, f.Ha, f.Width, f.Height, 1, std::nullopt, ratio, NAN);
    HaBlendOptions options;
    // Brightening would lift all three channels and Balmer blue would put Ha into green and blue.
    // With both at zero and no OIII plane, red is the one channel that may gain anything, which
    // the exact comparison of green and blue below relies on.
    options.LuminanceAmount = 0;
    options.BalmerBlue = 0;
    const auto out = plan.Apply(options);
    // Sorted in a copy, because plan.Skies must stay in channel order for the subtractions below.
    // The pedestal is the middle one of the three skies: 100, 120 and 130 give 120.
    std::array<double, 3> skies = plan.Skies;
    std::sort(skies.begin(), skies.end());
    const double pedestal = skies[1];
    const std::vector<float>* in[] = {&f.Red, &f.Green, &f.Blue};
    // Green and blue get nothing: the samples only move from their sky to the pedestal.
    for (size_t c = 1; c < 3; ++c)
        for (size_t i = 0; i < out[c].size(); ++i)
            ASSERT_EQ(out[c][i], float((*in[c])[i] - plan.Skies[c] + pedestal)) << c << " " << i;
    // Red away from the nebula mostly passes through; in its core it gains the emission.
    const double cx = f.Truth["nebula"]["x"], cy = f.Truth["nebula"]["y"], sig = f.Truth["nebula"]["sigma"];
    const double peak = f.Truth["nebula"]["peak"];
    // The gain is not a member the test reads, so it is recovered from the matched noise divided
    // by the spread of the untouched Ha plane.
    const double gain = plan.HaNoise / NarrowbandBlend::Spread(f.Ha, f.Width, f.Height);
    size_t far = 0, unchanged = 0;
    double added = 0, planted = 0;
    for (int32_t y = 0; y < f.Height; ++y) {
        for (int32_t x = 0; x < f.Width; ++x) {
            const size_t i = size_t(y) * size_t(f.Width) + size_t(x);
            // Squared distance from the nebula's centre in units of its sigma. Above 16 is beyond
            // 4 sigma, where the Gaussian has fallen to about 0.0003 of its peak; below 0.25 is
            // within half a sigma, where it still holds at least 88%.
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (sig * sig);
            // What the blend added to this red sample, once the shift from red's sky to the
            // pedestal is taken out.
            const double extra = out[0][i] - (f.Red[i] - plan.Skies[0] + pedestal);
            if (r2 > 16) {
                ++far;
                unchanged += std::fabs(extra) < 1e-3;
            } else if (r2 < 0.25) {
                added += extra;
                // 0.85 is the default RedAmount, which this test leaves alone; changing that
                // default means changing this factor. Sums over the core are compared, not single
                // samples, so that noise averages out.
                planted += 0.85 * gain * peak * std::exp(-0.5 * r2);
            }
        }
    }
    EXPECT_GT(double(unchanged), 0.95 * double(far));
    EXPECT_NEAR(added / planted, 1.0, 0.15);
}

// A line's emission at sample i from its planes and background, as the blend's rule writes it.
double EmissionAsWritten(const NarrowbandBlend::Line& line, size_t i, double a, double b, double c, double d) {
    const double w = line.ContinuumWeight, bg = line.Background;
    // Continuum below zero is taken as zero, since subtracting a negative value would create
    // emission out of noise.
    const double cf = std::max(double((*line.ContinuumFine)[i]), 0.0);
    const double cm = std::max(double((*line.ContinuumMedium)[i]), 0.0);
    // g is the sharpest residual, h the fine, f the medium and l the coarse one. g and h share the
    // fine continuum; the other two use the continuum of their own scale.
    const double g = (*line.Excess)[i] - w * cf - bg, h = (*line.Fine)[i] - w * cf - bg;
    const double f = (*line.Medium)[i] - w * cm - bg;
    const double l = (*line.Coarse)[i] - w * std::max(double((*line.ContinuumCoarse)[i]), 0.0) - bg;
    // Smoothing works in two steps: c moves the value from fine towards medium, then d moves it up
    // to 85% of the way towards coarse. At smoothing 0.45, c is 0.63 and d about 0.125, so the
    // coarse plane takes part with about 11%.
    double base = h + c * (f - h);
    base += 0.85 * d * (l - base);
    const auto smooth = [](double v) { return v * v * (3 - 2 * v); };
    // The threshold-free mode rejects nothing. The sharp value g is mixed in as the fine residual
    // rises from 3.5 to 11.5 times its noise; at 7.5 times, smooth(v) is 0.5. Fainter samples stay
    // at the smoothed base.
    if (a <= 1e-4) {
        const double v = std::clamp((std::max(h, 0.0) / std::max(line.BackgroundNoiseFine, 1e-12) - 3.5) * 0.125, 0.0, 1.0);
        return std::max(0.0, base + smooth(v) * (1 - 0.65 * b) * (g - base));
    }
    // A detection needs a positive residual at both the fine and the medium scale, so a peak found
    // at one scale alone yields no emission.
    if (!(h > 0 && f > 0)) return 0;
    // Adds 8% of the subtracted continuum to the noise in quadrature, so that an imperfect
    // subtraction on a bright star needs a stronger residual before it counts as emission.
    const double e = 0.08 * w * cm;
    const double m1 = std::hypot(line.BackgroundNoiseFine, e), m2 = std::hypot(line.BackgroundNoiseMedium, e);
    const double s1 = h / std::max(m1, 1e-12), s2 = f / std::max(m2, 1e-12);
    // The most cautious of three measures wins. Fine 10 and medium 4 give min(10, 5.4, 7) = 5.4;
    // fine 5 and medium 4 give min(5, 5.4, 4.5) = 4.5.
    const double snr = std::min({s1, 1.35 * s2, 0.5 * s1 + 0.5 * s2});
    const double t = 1.15 * a;
    if (!(snr > t)) return 0;
    // The weight rises smoothly from 0 at the threshold, so there is no hard edge around a
    // detection. For a = 1.8, t is 2.07 and the divisor 1.53, which puts the half-way point at a
    // ratio of 3.6.
    const double q = std::pow((snr - t) / std::max(0.85 * a, 0.35), 4), weight = q / (q + 1);
    // Sharp detail comes in later than the detection itself: for a = 1.8 it starts at a ratio of
    // 4.57 and is complete at 12.07.
    const double A = std::clamp((snr - (t + 2.5)) / 7.5, 0.0, 1.0);
    // Weak detections also lose up to 0.45 · t of the medium noise, a deduction that vanishes as
    // the weight nears 1. The result is clamped at zero before it is weighted.
    return std::max(0.0, base + smooth(A) * (1 - 0.7 * b) * (std::max(g, 0.0) - base) - 0.45 * t * m2 * (1 - weight)) *
           weight;
}

TEST(NarrowbandBlendTests, EmissionBrightensThePixelAndOiiiGoesIntoGreenAndBlue) {
    // The built-in step's options (brightening 0.2, OIII 0.65, Balmer blue 0.08) on the field with
    // an OIII plane of its own nebula: every output sample is the rule's, in both detection modes.
    const Field& f = TheField();
    std::vector<float> oiii(f.Green.size());
    const double ox = f.Width * 0.3, oy = f.Height * 0.35, os = f.Width * 0.08;
    for (int32_t y = 0; y < f.Height; ++y)
        for (int32_t x = 0; x < f.Width; ++x) {
            const size_t i = size_t(y) * size_t(f.Width) + size_t(x);
            // The plane's continuum is 0.4 times green, the same ratio that is handed to Prepare
            // below, and its nebula lies at a place of its own, with a peak of 180.
            oiii[i] = float(0.4 * f.Green[i] + 180 * std::exp(-((x - ox) * (x - ox) + (y - oy) * (y - oy)) / (2 * os * os)));
        }
    const std::span<const float> rgb[] = {f.Red, f.Green, f.Blue};
    auto plan = NarrowbandBlend::Prepare(rgb, f.Ha, f.Width, f.Height, 1, std::span<const float>(oiii), 0.3, 0.4);
    ASSERT_TRUE(plan.Oiii.has_value());
    for (const double threshold : {1.8, 0.0}) {
        SCOPED_TRACE(threshold);
        HaBlendOptions options;
        options.Threshold = threshold;
        ASSERT_GT(options.LuminanceAmount, 0);
        const auto out = plan.Apply(options);
        // The Ha line as Apply builds it; the OIII line's weight and background Apply set in place.
        NarrowbandBlend::Line ha;
        ha.Excess = plan.HaExcess, ha.Fine = plan.HaFine, ha.Medium = plan.HaMedium, ha.Coarse = plan.HaCoarse;
        ha.ContinuumFine = plan.RedFine, ha.ContinuumMedium = plan.RedMedium, ha.ContinuumCoarse = plan.RedCoarse;
        ha.Noise = plan.HaNoise, ha.NoiseFine = plan.HaNoiseFine, ha.NoiseMedium = plan.HaNoiseMedium;
        ha.ContinuumWeight = options.ContinuumScale * plan.HaContinuumFactor;
        ha.MeasureBackground(f.Width, f.Height);
        // A reference into the plan, so it shows the weight and background of the latest Apply. It
        // must be read after Apply has run with this pass's options.
        const NarrowbandBlend::Line& o3 = *plan.Oiii;
        EXPECT_DOUBLE_EQ(o3.ContinuumWeight, options.ContinuumScale * o3.ContinuumFactor);
        std::array<double, 3> sorted = plan.Skies;
        std::sort(sorted.begin(), sorted.end());
        const double pedestal = sorted[1], floor = plan.NoiseFloor;
        const double s = options.Smoothing, c = std::clamp(s * 1.4, 0.0, 1.0);
        const double d = std::pow(std::clamp((s - 0.15) / 0.85, 0.0, 1.0), 2);
        const double red = options.RedAmount, bb = options.BalmerBlue, L = options.LuminanceAmount;
        const double gG = bb * red * 0.22, gB = bb * red, amount = options.OiiiAmount;
        size_t brightened = 0, scaledUp = 0, withOiii = 0;
        for (size_t i = 0; i < out[0].size(); ++i) {
            const double em = EmissionAsWritten(ha, i, threshold, s, c, d);
            const double em2 = EmissionAsWritten(o3, i, threshold, s, c, d);
            // The library's Emission is checked against the written rule first. If the output
            // comparison below fails while these two hold, the error is in the channel mixing and
            // not in the detection.
            ASSERT_NEAR(em, ha.Emission(i, threshold, s, c, d), 1e-9 * std::max(1.0, em)) << i;
            ASSERT_NEAR(em2, o3.Emission(i, threshold, s, c, d), 1e-9 * std::max(1.0, em2)) << i;
            const double rx = f.Red[i] - plan.Skies[0], gx = f.Green[i] - plan.Skies[1], bx = f.Blue[i] - plan.Skies[2];
            double R = red * em + rx, G = gG * em + gx, B = gB * em + bx;
            if (em > 0) {
                const double lum = 0.2126 * std::max(double((*plan.RedMedium)[i]), 0.0) +
                                   0.7152 * std::max(double((*plan.GreenMedium)[i]), 0.0) +
                                   0.0722 * std::max(double((*plan.BlueMedium)[i]), 0.0);
                // K runs from 0 at 0.8 times the noise floor to 1 at 3.3 times. It decides how far
                // the picture is bright enough here for its own colour to be scaled.
                const double K = std::clamp((lum - 0.8 * floor) / std::max(2.5 * floor, 1e-12), 0.0, 1.0);
                const double S = K * K * (3 - 2 * K), M = L * em, lumSafe = std::max(lum, 2 * floor);
                // The brightening ratio is capped at 3, and the divisor is at least twice the
                // floor so that a near-black sample cannot blow it up. A luminance of 100 with M =
                // 50 and a floor of 10 gives 1.5.
                const double ratio = std::min((lumSafe + M) / lumSafe, 3.0);
                // S blends two forms. At 0 the brightening M is added to red; at 1 the channels
                // are multiplied by one common ratio, which keeps their colour.
                R = (R + M) + ((rx * ratio + red * em) - (R + M)) * S;
                G = (G + 0.22 * bb * M) + ((gx * ratio + gG * em) - (G + 0.22 * bb * M)) * S;
                B = (B + bb * M) + ((bx * ratio + gB * em) - (B + bb * M)) * S;
                ++brightened;
                scaledUp += S > 0.5;
            }
            if (em2 > 0) {
                // Green takes 85% of what blue takes. An emission of 100 with amount 0.65 and
                // brightening 0.2 adds 55.25 + 11.05 = 66.3 to green and 65 + 13 = 78 to blue.
                G += 0.85 * em2 * amount + 0.85 * L * em2 * amount;
                B += em2 * amount + L * em2 * amount;
                ++withOiii;
            }
            ASSERT_NEAR(out[0][i], R + pedestal, 2e-3) << i;
            ASSERT_NEAR(out[1][i], G + pedestal, 2e-3) << i;
            ASSERT_NEAR(out[2][i], B + pedestal, 2e-3) << i;
        }
        // Both forms of the brightening and the OIII mix took part.
        EXPECT_GT(brightened, 500u);
        // Guards against a comparison that passes because one branch was hardly reached: samples
        // on both sides of S = 0.5 must occur.
        EXPECT_GT(scaledUp, 20u);
        EXPECT_GT(brightened - scaledUp, 20u);
        EXPECT_GT(withOiii, 500u);
    }
}

TEST(NarrowbandBlendTests, NotesSayHowTheLinesWereMatched) {
    const Field& f = TheField();
    const std::span<const float> rgb[] = {f.Red, f.Green, f.Blue};
    core::ScopedCulture english(core::FormatCulture::English());
    // No star ratio, but the red stars give an estimate from the data: matched by the background.
    const double redSky = NarrowbandBlend::SkyOf(f.Red, f.Width, f.Height);
    const double k = NarrowbandBlend::EstimateContinuumRatio(f.Red, f.Ha, f.Width, f.Height, redSky,
                                                             NarrowbandBlend::SkyOf(f.Ha, f.Width, f.Height));
    ASSERT_TRUE(std::isfinite(k));
    const double o = NarrowbandBlend::Spread(f.Red, f.Width, f.Height) / NarrowbandBlend::Spread(f.Ha, f.Width, f.Height);
    // The gain aims at 1.15 times the noise ratio o but is lowered so that gain · k stays at 0.7,
    // within 0.15 to 1.5 times o. With o = 3 and k = 0.3, min(3.45, 2.33) gives 2.33 and a factor
    // of 0.7.
    const double gain = std::clamp(std::min(1.15 * o, 0.7 / k), 0.15 * o, 1.5 * o);
    const double factor = std::clamp(gain * k, 0.1, 0.7);
    const auto plan = NarrowbandBlend::Prepare(rgb, f.Ha, f.Width, f.Height, 1, std::nullopt, NAN, NAN);
    EXPECT_EQ(plan.Note, "Ha matched to the red by the background (×" + core::NumberFormat::Format(gain, "0.00") +
                             ", continuum ×" + core::NumberFormat::Format(factor, "0.00") + ").");
    EXPECT_DOUBLE_EQ(plan.HaContinuumFactor, factor);
    // An OIII plane adds its own sentence, whatever the source of its ratio.
    const auto withOiii = NarrowbandBlend::Prepare(rgb, f.Ha, f.Width, f.Height, 1, std::span<const float>(f.Green), 0.3, 0.5);
    ASSERT_TRUE(withOiii.Oiii.has_value());
    const double oiiiGain = withOiii.Oiii->Noise / NarrowbandBlend::Spread(f.Green, f.Width, f.Height);
    EXPECT_DOUBLE_EQ(withOiii.Oiii->ContinuumFactor, std::clamp(oiiiGain * 0.5, 0.1, 0.7));
    const std::string oiiiNote = " OIII matched to green and blue (×" + core::NumberFormat::Format(oiiiGain, "0.00") +
                                 ", continuum ×" + core::NumberFormat::Format(withOiii.Oiii->ContinuumFactor, "0.00") +
                                 ").";
    // Must stop the test when it fails: the sizes are unsigned, and the subtraction in the next
    // lines would wrap around.
    ASSERT_GT(withOiii.Note.size(), oiiiNote.size());
    EXPECT_EQ(withOiii.Note.substr(withOiii.Note.size() - oiiiNote.size()), oiiiNote);
    // What remains before the OIII sentence has to be a complete sentence about Ha.
    EXPECT_EQ(withOiii.Note.substr(0, withOiii.Note.size() - oiiiNote.size()).back(), '.');
    // A picture that is not red, green and blue.
    try {
        NarrowbandBlend::Prepare(std::span(rgb).first(2), f.Ha, f.Width, f.Height, 1, std::nullopt, NAN, NAN);
        ADD_FAILURE() << "two planes were taken";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "The picture to blend into needs red, green and blue. (Parameter 'rgb')");
    }
}

TEST(NarrowbandBlendTests, ThresholdAtOrBelowTheLimitIsTheThresholdFreeMode) {
    const Field& f = TheField();
    const std::span<const float> rgb[] = {f.Red, f.Green, f.Blue};
    auto plan = NarrowbandBlend::Prepare(rgb, f.Ha, f.Width, f.Height, 2, f.Ha, 0.3, NAN);
    HaBlendOptions options;
    options.Threshold = 0;
    const auto free = plan.Apply(options);
    // The limit itself, 1e-4, belongs to the threshold-free mode, and so do negative values.
    for (const double t : {1e-4, -1.0}) {
        options.Threshold = t;
        EXPECT_EQ(plan.Apply(options), free) << t;
    }
    options.Threshold = 1e-3;
    EXPECT_NE(plan.Apply(options), free);
    // Without an OIII plane the OIII amount does nothing.
    auto noOiii = NarrowbandBlend::Prepare(rgb, f.Ha, f.Width, f.Height, 2, std::nullopt, 0.3, NAN);
    options.OiiiAmount = 0;
    const auto a = noOiii.Apply(options);
    options.OiiiAmount = 1.5;
    EXPECT_EQ(noOiii.Apply(options), a);
    // Same options, but this plan has an OIII plane, so blue must differ. It shows that the
    // equality above comes from the missing plane and not from an amount that is ignored.
    EXPECT_NE(plan.Apply(options)[2], a[2]);
}

TEST(NarrowbandBlendTests, PlanesOfAnotherSizeAreRefusedBeforeReading) {
    const Field& f = TheField();
    const std::span<const float> rgb[] = {f.Red, f.Green, f.Blue};
    const std::span<const float> smallHa(f.Ha.data(), f.Ha.size() / 4);
    try {
        NarrowbandBlend::Prepare(rgb, smallHa, f.Width, f.Height, 1, std::nullopt, NAN, NAN);
        FAIL() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Every plane must hold width × height samples of the picture it belongs to.");
    }
    EXPECT_THROW(NarrowbandBlend::Prepare(rgb, f.Ha, f.Width, f.Height, 1, smallHa, NAN, NAN), ArgumentError);
    EXPECT_THROW(NarrowbandBlend::Prepare(std::span(rgb).first(2), f.Ha, f.Width, f.Height, 1, std::nullopt, NAN, NAN),
                 ArgumentError);
    // Red has the right size here and the second plane is short, so a check of the first plane
    // alone would not be enough.
    const std::span<const float> mixed[] = {f.Red, smallHa, f.Blue};
    EXPECT_THROW(NarrowbandBlend::PrepareNarrowbandSmooth(mixed, ColourPalette::Hoo, f.Width, f.Height, 1),
                 ArgumentError);
    EXPECT_THROW(NarrowbandBlend::PrepareNarrowbandSmooth(std::span(rgb).first(2), ColourPalette::Hoo, f.Width,
                                                          f.Height, 1),
                 ArgumentError);
}

TEST(NarrowbandBlendTests, SmoothBoxMatchesAnEdgePaddedReference) {
    const Field& f = TheField();
    for (const int r : {0, 1, 3, 10, 24}) {
        const auto reference = orvella::test::ReadDoubles(f.Folder / ("box_" + std::to_string(r) + ".f64"));
        const auto smoothed = NarrowbandBlend::SmoothBox(f.Box, f.Width, f.Height, r);
        // Stops on a size mismatch, because the loop below indexes both arrays by the reference's
        // length.
        ASSERT_EQ(smoothed.size(), reference.size());
        double worst = 0;
        for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::fabs(smoothed[i] - reference[i]));
        EXPECT_LT(worst, 2e-4) << "radius " << r;
    }
}

TEST(NarrowbandBlendTests, SmoothBoxTakesANaNAsNoDataWithoutSpreadingIt) {
    std::vector<float> plane(40 * 30, 2.0f);
    plane[15 * 40 + 20] = NAN;
    const auto smoothed = NarrowbandBlend::SmoothBox(plane, 40, 30, 1);
    for (const float v : smoothed) EXPECT_TRUE(std::isfinite(v));
    // The 3 × 3 window holds eight samples of 2 and the NaN, which adds nothing to the sum but
    // still counts in the divisor: 16 / 9 ≈ 1.78.
    EXPECT_FLOAT_EQ(smoothed[15 * 40 + 21], 2.0f * 8 / 9);
    // Further along the same row, and in the next check further down the same column, the window
    // no longer holds the NaN, so the value must be back at exactly 2.
    EXPECT_FLOAT_EQ(smoothed[15 * 40 + 23], 2.0f);
    EXPECT_FLOAT_EQ(smoothed[25 * 40 + 20], 2.0f);
}

TEST(NarrowbandBlendTests, BlankPlanesHaveNoSkyAndNoSpread) {
    std::vector<float> blank(64 * 64, 0.0f);
    // A mix of zeros and NaN: sky and spread must come out as 0 and not as NaN, while the ratio
    // has nothing to be measured on and is NaN.
    for (size_t i = 0; i < blank.size(); i += 3) blank[i] = NAN;
    EXPECT_EQ(NarrowbandBlend::SkyOf(blank, 64, 64), 0);
    EXPECT_EQ(NarrowbandBlend::Spread(blank, 64, 64), 0);
    EXPECT_TRUE(std::isnan(NarrowbandBlend::EstimateContinuumRatio(blank, blank, 64, 64, 0, 0)));
}

TEST(NarrowbandBlendTests, OptionsCompareHashAndPrint) {
    core::ScopedCulture english(core::FormatCulture::English());
    EXPECT_EQ(HaBlendOptions{}.ToString(),
              "HaBlendOptions { RedAmount = 0.85, LuminanceAmount = 0.2, Threshold = 1.8, ContinuumScale = 1, "
              "BalmerBlue = 0.08, Smoothing = 0.45, OiiiAmount = 0.65 }");
    EXPECT_EQ(NarrowbandCombineOptions{}.ToString(),
              "NarrowbandCombineOptions { SmoothOiii = 0, SmoothHa = 0, SmoothSii = 0, GainOiii = 1, GainHa = 1, "
              "GainSii = 1, ChromaSmooth = 0.5 }");
    HaBlendOptions a, b;
    // NaN differs from itself under plain comparison. The record treats two NaN settings as equal,
    // and equal records must hash alike.
    a.Threshold = b.Threshold = NAN;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.Hash(), b.Hash());
    b.Smoothing = 0.5;
    EXPECT_NE(a, b);
    NarrowbandCombineOptions n;
    // SmoothSii is set although the Hoo text below leaves SII out; it shows up in the Sho text
    // alone.
    n.GainHa = 1.5, n.SmoothOiii = 0.25, n.SmoothSii = 1;
    EXPECT_EQ(n.Describe(ColourPalette::Hoo), "gain Ha 1.50, OIII 1.00 · colour noise 50% · smooth Ha 0%, OIII 25%");
    EXPECT_EQ(n.Describe(ColourPalette::Sho),
              "gain SII 1.00, Ha 1.50, OIII 1.00 · colour noise 50% · smooth SII 100%, Ha 0%, OIII 25%");
    // Takes over from the English culture until the end of the scope, so the same options now
    // print with decimal commas, in Describe and in ToString alike.
    core::ScopedCulture german(core::FormatCulture::German());
    EXPECT_EQ(n.Describe(ColourPalette::Hoo), "gain Ha 1,50, OIII 1,00 · colour noise 50 % · smooth Ha 0 %, OIII 25 %");
    EXPECT_NE(HaBlendOptions{}.ToString().find("RedAmount = 0,85"), std::string::npos);
}

}  // namespace
}  // namespace halvora::engine::stacking
