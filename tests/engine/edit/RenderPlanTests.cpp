/*
 * Checks the render arithmetic at three levels: single pixels sent through RenderBand, two layers
 * joined by ComposeBand, and the row functions that process many values per call. The pixel tests
 * use an identity stretch, so the expected colours follow from the look settings alone and are
 * worked out in the test. The row tests compare LookupRow, ToBgraRow, ToWordsRow and the hue rows
 * with their one-value counterparts or with the same formula written out per pixel. Lookups and
 * hue steps must agree exactly, not within a tolerance, so a change to one form has to be made in
 * the other too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/edit/EditPipeline.h"
#include "engine/edit/RenderPlan.h"

using halvora::engine::Stretch;
using namespace halvora::engine::edit;

namespace {

Stretch::Curve IdentityFit() { return Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0}; }

// Renders one colour pixel through a pre-stretched look whose stretch is the identity.
std::array<float, 3> RenderPixel(const LayerLook& look, std::array<float, 3> rgb) {
    const Plan plan = Plan::Of(IdentityFit(), look, 3, LayerKind::Sky);
    LayerView view;
    // The view points straight into the by-value parameter, which therefore has to stay alive
    // until RenderBand returns.
    view.Planes = {&rgb[0], &rgb[1], &rgb[2]};
    view.Width = view.Height = 1;
    std::array<float, 3> out{};
    RenderBand(view, plan, 0, 0, 1, 1, out.data(), nullptr, 0);
    return out;
}

// Equality is exact here: white balance may scale a channel but must not add even a tiny offset to
// zero.
TEST(RenderPlan, BlackStaysBlack) {
    LayerLook look = LayerLook::IdentityMerged();
    look.Temperature = 0.8;
    look.Tint = -0.5;
    EXPECT_EQ(RenderPixel(look, {0, 0, 0}), (std::array<float, 3>{0, 0, 0}));
    LayerLook sky = LayerLook::Default(LayerKind::Sky);
    sky.Temperature = 1;
    EXPECT_EQ(RenderPixel(sky, {0, 0, 0}), (std::array<float, 3>{0, 0, 0}));
}

// Green is capped at the mean of red and blue: (0.2 + 0.3) / 2 = 0.25. With KeepBrightness the
// three channels are then scaled by the luminance lost, 0.42178 / 0.24298 ≈ 1.736, which gives
// green ≈ 0.434 and red ≈ 0.347.
TEST(RenderPlan, GreenRemoval) {
    LayerLook look = LayerLook::IdentityMerged();
    look.ScnrAmount = 1;
    look.KeepBrightness = false;
    const auto plain = RenderPixel(look, {0.2f, 0.5f, 0.3f});
    EXPECT_NEAR(plain[0], 0.2, 1e-6);
    EXPECT_NEAR(plain[1], 0.25, 1e-6);
    EXPECT_NEAR(plain[2], 0.3, 1e-6);
    look.KeepBrightness = true;
    const auto kept = RenderPixel(look, {0.2f, 0.5f, 0.3f});
    const double before = 0.2126 * 0.2 + 0.7152 * 0.5 + 0.0722 * 0.3;
    const double after = 0.2126 * 0.2 + 0.7152 * 0.25 + 0.0722 * 0.3;
    EXPECT_NEAR(kept[1], 0.25 * before / after, 1e-6);
    EXPECT_NEAR(kept[0], 0.2 * before / after, 1e-6);
}

TEST(RenderPlan, HueRedTurnsRedToYellowKeepingLuminance) {
    LayerLook look = LayerLook::IdentityMerged();
    look.HueRed = 1;
    const auto red = RenderPixel(look, {1, 0, 0});
    EXPECT_NEAR(red[0], red[1], 1e-6);  // the yellow sector: red equals green
    EXPECT_EQ(red[2], 0.0f);
    // Pure red has luminance 0.2126. Yellow spreads it over red and green, so both come to 0.2126
    // / (0.2126 + 0.7152) ≈ 0.229, far below the original 1.
    EXPECT_NEAR(0.2126 * red[0] + 0.7152 * red[1] + 0.0722 * red[2], 0.2126, 1e-6);
    // A grey has no hue to turn, so it must come back unchanged to the last bit.
    EXPECT_EQ(RenderPixel(look, {0.5f, 0.5f, 0.5f}), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
}

TEST(RenderPlan, SaturationWeights) {
    // Half saturation applies fully.
    LayerLook look = LayerLook::IdentityMerged();
    look.Saturation = 0.5;
    const auto half = RenderPixel(look, {0.6f, 0.2f, 0.2f});
    // The luminance is 0.28504; red keeps half its distance from it: 0.28504 + 0.31496 × 0.5 =
    // 0.44252.
    const double y = 0.2126 * 0.6 + 0.7152 * 0.2 + 0.0722 * 0.2;
    EXPECT_NEAR(half[0], y + (0.6 - y) * 0.5, 1e-6);
}

TEST(RenderPlan, ScreenBlend) {
    LayerView sky, stars;
    const std::array<float, 2> skyValues = {0.4f, 0.4f}, starValues = {1.0f, 0.0f};
    sky.Planes = {skyValues.data()};
    stars.Planes = {starValues.data()};
    sky.Width = stars.Width = 2;
    sky.Height = stars.Height = 1;
    const Plan skyPlan = Plan::Of(IdentityFit(), LayerLook::IdentityMerged(), 1, LayerKind::Sky);
    const Plan starsPlan = Plan::Of(IdentityFit(), LayerLook::IdentityMerged(), 1, LayerKind::Stars);
    // Two pixels of three interleaved floats each, even though the layers have one plane; out[3]
    // is thus the first channel of the second pixel.
    std::array<float, 6> skyBuffer{}, starsBuffer{}, out{};
    ComposeBand(sky, skyPlan, &stars, &starsPlan, Composition{}, 0, 0, 2, 1, skyBuffer.data(), starsBuffer.data(),
                out.data(), nullptr, 0, nullptr);
    // Screen is 1 − (1 − sky) × (1 − star): a full star gives 1 whatever the sky, and a zero star
    // leaves the sky's 0.4.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[3], 0.4f, 1e-7);
    Composition half;
    half.Opacity = 0.5;
    ComposeBand(sky, skyPlan, &stars, &starsPlan, half, 0, 0, 2, 1, skyBuffer.data(), starsBuffer.data(), out.data(),
                nullptr, 0, nullptr);
    // Opacity scales the star before the blend: 1 − (1 − 0.4) × (1 − 1 × 0.5) = 0.7.
    EXPECT_NEAR(out[0], 1 - 0.6 * 0.5, 1e-6);
}

TEST(RenderPlan, TablesAndGains) {
    LayerLook look;
    EXPECT_EQ(Plan::Of(IdentityFit(), look, 3, LayerKind::Sky).MasterLut, ToneCurve::Identity()->BuildLut(4096));
    LayerLook stars = LayerLook::Default(LayerKind::Stars);
    EXPECT_EQ(Plan::Of(IdentityFit(), stars, 3, LayerKind::Stars).MasterLut, ToneCurve::Identity()->BuildLut(4096));
    stars.HighlightCompress = 0.5;
    const auto tight = Plan::Of(IdentityFit(), stars, 3, LayerKind::Stars).MasterLut;
    // Entry 2048 of 4096 steps is input 0.5. The compression raises it to the power 1 + 1.4 ×
    // 0.359² ≈ 1.18, giving about 0.441, so the midtone darkens.
    EXPECT_NEAR(tight[2048], std::pow(0.5, 1 + 2.8 * 0.5 * std::pow(1 - 0.5 / 0.78, 2)), 1e-6);
    const auto gains = Plan::BalanceGains(0.5, -0.3);
    // The gains are normalised by the luminance weights, so a balance change leaves the luminance
    // of a grey as it was.
    EXPECT_NEAR(0.2126 * gains[0] + 0.7152 * gains[1] + 0.0722 * gains[2], 1, 1e-12);
    EXPECT_GT(gains[0], gains[2]);
    EXPECT_EQ(Plan::Lookup({0, 1}, 0.25), 0.25f);
    // Inputs past the end take the last entry instead of reading beyond the table.
    EXPECT_EQ(Plan::Lookup({0, 1}, 7), 1.0f);
    EXPECT_EQ(EditPipeline::Byte(0.5), 128);  // 127.5 to even
    EXPECT_EQ(EditPipeline::Byte(-1), 0);
    EXPECT_EQ(EditPipeline::Word(2), 65535);
}

}  // namespace

namespace {

// The row form of a curve lookup gives Plan::Lookup's values exactly, edges included.
TEST(RenderPlanLookupRow, MatchesLookupExactly) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The last: interpolating to its end step would round away its value.
    std::vector<Plan::Lut> tables = {{0.0f, 1.0f}, {0.3f, 0.1f, 0.9f}, {0.0f, 3.0f, 1e-30f}};
    Plan::Lut curve(kLutSteps + 1);
    for (int i = 0; i <= kLutSteps; ++i) curve[size_t(i)] = std::pow(float(i) / kLutSteps, 0.45f) * 0.98f + 0.01f;
    tables.push_back(curve);
    // Out-of-range values, infinities, NaN and the closest neighbours of 0 and 1 test the
    // clamping. As NaN never equals itself, the comparison below also demands that a NaN input
    // gives a number.
    std::vector<double> values = {0, -0.0, 1, -1, 2, 1e300, -1e300, inf, -inf, nan, 1e-300,
                                  std::nextafter(1.0, 0.0), std::nextafter(0.0, 1.0), 0.5};
    for (int i = 0; i <= 10000; ++i) values.push_back(-0.01 + 1.02 * i / 10000.0);
    // Exact table nodes, where a slip in choosing the step would show.
    for (int i = 0; i <= kLutSteps; ++i) values.push_back(double(i) / kLutSteps);
    for (const Plan::Lut& table : tables) {
        // LookupRow overwrites its input, so each table starts from a fresh copy and the original
        // values remain for the comparison.
        std::vector<double> row = values;
        LookupRow(table.data(), table.size(), row.data(), row.size());
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(row[i], double(Plan::Lookup(table, values[i]))) << values[i] << " of " << table.size();
        }
    }
}

}  // namespace

namespace {

// The row conversion to display bytes, over a row long enough for vector lanes and a tail: each
// value in every channel position, with the byte worked out by hand (clamped to 0–1, NaN as 0,
// × 255, halves to even).
TEST(RenderPlanToBgraRow, ConvertsEveryValueAsByteDoes) {
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<float, uint8_t>> cases = {
        {0.0f, 0},     {-0.0f, 0},   {-1.0f, 0},          {nan, 0},      {-inf, 0},  {inf, 255},
        {1.0f, 255},   {2.0f, 255},  {0.5f, 128},         {0.25f, 64},   {0.75f, 191}, {1e-30f, 0},
        {0.001f, 0},   {0.003f, 1},  {0.998f, 254},       {0.9999f, 255}, {0.125f, 32}, {0.375f, 96},
    };
    // There are 18 cases, a multiple of three, so without a shift each case would always fall in
    // the same channel. Three shifts bring each one to red, green and blue.
    for (size_t shift = 0; shift < 3; ++shift) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        const size_t pixels = 37;
        std::vector<float> rgb(pixels * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = cases[(i + shift) % cases.size()].first;
        // The fill value 7 is none of the expected bytes, so a byte the conversion leaves
        // unwritten fails the test.
        std::vector<uint8_t> bytes(pixels * 4, 7);
        ToBgraRow(rgb.data(), bytes.data(), pixels);
        for (size_t p = 0; p < pixels; ++p) {
            for (int c = 0; c < 3; ++c) {
                const auto& [value, expected] = cases[(p * 3 + size_t(c) + shift) % cases.size()];
                // The order is reversed on output: channel 0 goes to byte 2 and channel 2 to byte
                // 0, with byte 3 opaque.
                EXPECT_EQ(bytes[p * 4 + 2 - size_t(c)], expected) << "value " << value << " at pixel " << p;
                EXPECT_EQ(EditPipeline::Byte(value), expected) << "value " << value;
            }
            EXPECT_EQ(bytes[p * 4 + 3], 255);
        }
    }
}

// The same for the full picture's 16-bit words, three channels and one.
TEST(RenderPlanToBgraRow, ConvertsEveryValueToWordsAsWordDoes) {
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 × 65535 = 32767.5 rounds to even.
    const std::vector<std::pair<float, uint16_t>> cases = {
        {0.0f, 0},      {-0.0f, 0},     {-1.0f, 0},    {nan, 0},        {-inf, 0},     {inf, 65535},
        {1.0f, 65535},  {3.0f, 65535},  {0.5f, 32768}, {0.25f, 16384},  {1e-30f, 0},   {0.75f, 49151},
        {0.001f, 66},   {0.9999f, 65528}, {0.125f, 8192}, {1e-5f, 1},    {5e-6f, 0},    {0.3f, 19661},
    };
    for (const int channels : {3, 1}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const size_t pixels = 41;
        std::vector<float> rgb(pixels * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = cases[i % cases.size()].first;
        std::vector<uint16_t> words(pixels * size_t(channels), 7);
        // The input has three floats per pixel in both passes; with one channel only the first of
        // each triple is written out.
        ToWordsRow(rgb.data(), words.data(), pixels, channels);
        for (size_t p = 0; p < pixels; ++p)
            for (int c = 0; c < channels; ++c) {
                const auto& [value, expected] = cases[(p * 3 + size_t(c)) % cases.size()];
                // The 0.3f case depends on precision: the float lies just above 0.3, so the exact
                // product is about 19660.5008 and rounds to 19661. A product rounded to float
                // would be 19660.5 and go to the even 19660.
                EXPECT_EQ(words[p * size_t(channels) + size_t(c)], expected) << "value " << value;
                EXPECT_EQ(EditPipeline::Word(value), expected) << "value " << value;
            }
    }
}

}  // namespace

namespace {

// Display values the hue steps meet: greys, ties between channels, primaries and secondaries, hues
// either side of red's wrap at 6 and of every sector boundary, chroma and brightness either side of
// the steps' thresholds, zeros of both signs, and random colours.
std::vector<std::array<double, 3>> HuePixels() {
    std::vector<std::array<double, 3>> px = {
        {0, 0, 0},         {-0.0, 0, 0},       {0.5, 0.5, 0.5},   {1, 1, 1},           {1, 0, 0},
        {0, 1, 0},         {0, 0, 1},          {1, 1, 0},         {0, 1, 1},           {1, 0, 1},
        {0.6, 0.6, 0.2},   {0.2, 0.6, 0.6},    {0.6, 0.2, 0.6},   {0.5, 0.3, 0.30001}, {0.5, 0.30001, 0.3},
        {0.3, 0.3, 0.3 + 1e-4}, {0.3, 0.3, 0.3 + 1.0001e-4}, {0.3, 0.3, 0.3 + 0.9999e-4}, {5e-7, 1e-7, 2e-7},
        {1e-6, 0, 0},      {1.0001e-6, 0, 0.5e-6}, {0.9, 0.1, 0.1},  {0.98, 0.95, 0.2},   {0.02, 0.03, 0.021},
    };
    for (int k = 0; k <= 24; ++k) {  // round the hue circle in quarter sectors, at two chromas
        const double h = k * 0.25;
        for (double c : {0.05, 0.6}) {
            // x is the middle channel, rising and falling within each pair of sectors. For h =
            // 0.25 and c = 0.6 it is 0.15, and the pixel becomes (0.8, 0.35, 0.2).
            const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = 0.2;
            // The last step has h = 6, one past the final sector; the cap keeps the index inside
            // the table, and as x is 0 there the colour is red again.
            const int s = std::min(static_cast<int>(h), 5);
            const double rgb[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
            px.push_back({rgb[s][0] + m, rgb[s][1] + m, rgb[s][2] + m});
        }
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 400; ++i) px.push_back({u(rng), u(rng), u(rng)});
    return px;
}

// Plain == treats 0 and −0 as equal, so the sign is compared as well. NaN on both sides counts as
// a mismatch.
bool Same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace

TEST(RenderPlanHueRows, MatchThePerPixelSteps) {
    const auto px = HuePixels();
    const size_t n = px.size();
    std::vector<double> r(n), g(n), b(n), out(n);
    for (size_t i = 0; i < n; ++i) r[i] = px[i][0], g[i] = px[i][1], b[i] = px[i][2];
    // One moved sector, several, and all six (the rows sum only the moved ones).
    const std::array<double, 6> lums[] = {{1.3, 1, 0.6, 1, 1.8, 1}, {1, 1, 1, 1, 1.2, 1}, {0.7, 1.4, 0.9, 1.1, 1.6, 0.5}};
    // A sector at rest is 0 here but 1 in lums, since hue settings are offsets and luminance
    // settings are factors.
    const std::array<double, 6> hues[] = {{0.3, 0, -0.5, 0, 0.8, -0.2}, {0.4, 0, 0, 0, 0, 0}, {0.2, -0.3, 0.5, -0.6, 0.1, 0.9}};
    for (int run = 0; run < 6; ++run) {
        // Odd runs use the linear form and run / 2 picks the settings, so each of the three sets
        // is tried both ways.
        const bool linear = run % 2 == 1;
        const std::array<double, 6>& lum = lums[run / 2];
        const std::array<double, 6>& hue = hues[run / 2];
        const double K = 0.12, Wd = 0.07;
        // The hue's own saturation.
        Plan plan;
        plan.SatBySector = {1.4, 0.7, 1, 1.2, 0.5, 1.9};
        HueSaturationRow(plan, r.data(), g.data(), b.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(Same(out[i], HueSaturationMultiplier(plan, r[i], g[i], b[i]))) << i << ": " << out[i];
        // The hue's own luminance, in place.
        std::vector<double> lr = r, lg = g, lb = b;
        HueLuminanceRow(lum, linear, K, Wd, lr.data(), lg.data(), lb.data(), n);
        for (size_t i = 0; i < n; ++i) {
            double R = r[i], G = g[i], B = b[i];
            const double mx = std::max({R, G, B}), c = mx - std::min({R, G, B});
            // Near-grey or near-black pixels pass through unchanged, because their hue is mostly
            // noise.
            if (c > 1e-4 && mx > 1e-6) {
                double w = Smooth(c / mx / 0.6);
                // In linear data the effect also depends on luminance: the argument is 0 at K =
                // 0.12 and 1 at K + Wd = 0.19.
                if (linear) w *= Smooth((Lum(R, G, B) - K) / Wd);
                double E = 1 + (HueReach(lum, R, G, B) - 1) * w;
                // Only brightening is held back near white. The 1 / mx cap keeps the largest
                // channel from passing 1: with mx = 0.9 the gain cannot exceed about 1.11.
                if (E > 1) E = std::min(1 + Smooth((1 - mx) / 0.4) * (E - 1), 1 / mx);
                R *= E, G *= E, B *= E;
            }
            ASSERT_TRUE(Same(lr[i], R) && Same(lg[i], G) && Same(lb[i], B)) << i << " linear " << linear;
        }
        // The hue turn.
        HueTurnRow(hue, linear, K, Wd, r.data(), g.data(), b.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const double R = r[i], G = g[i], B = b[i];
            const double mx = std::max({R, G, B}), c = mx - std::min({R, G, B});
            double s = 0;
            if (c > 1e-4 && mx > 1e-6) {
                // The hue turn divides by 0.35 where the luminance step uses 0.6, so the two
                // weights must not be merged into one.
                double w = Smooth(c / mx / 0.35);
                if (linear) w *= Smooth((Lum(R, G, B) - K) / Wd);
                s = HueOffset(hue, R, G, B) * w;
            }
            // A zero turn may carry either sign, as both leave the hue where it is; any other
            // offset must match exactly.
            ASSERT_TRUE(Same(out[i], s) || (s == 0 && out[i] == 0)) << i << " linear " << linear << ": " << out[i] << " " << s;
        }
    }
}
