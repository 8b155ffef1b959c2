// Narrowband channel smoothing: copies at neutral settings, gain limits, blanks kept, grey kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/NarrowbandBlend.h"

namespace halvora::engine::stacking {
namespace {

// The planes hold kW * kH = 19200 samples each, stored row by row, so sample (x, y) is at y * kW +
// x.
constexpr int32_t kW = 160, kH = 120;

// Spans() only views the planes, so the Picture must outlive the spans and its vectors must not be
// resized meanwhile.
struct Picture {
    std::array<std::vector<float>, 3> Planes;
    std::array<std::span<const float>, 3> Spans() const { return {Planes[0], Planes[1], Planes[2]}; }
};

// Sky with noise, a bright patch, and blanks (0 and NaN) at known places.
Picture MakePicture(bool blanks) {
    Picture p;
    // The fixed seed repeats the same noise on each call, so pictures with and without blanks
    // differ only in the blanks.
    std::mt19937 rng(11);
    const float skies[] = {0.10f, 0.12f, 0.08f};
    for (size_t c = 0; c < 3; ++c) {
        std::normal_distribution<float> n(skies[c], 0.01f);
        p.Planes[c].resize(size_t(kW) * kH);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                float v = n(rng);
                // The patch covers x 61 to 99 and y 41 to 79 and adds 0.3, 0.6 and 0.9 to the
                // three planes, so it is coloured, not grey.
                if (x > 60 && x < 100 && y > 40 && y < 80) v += 0.3f * float(c + 1);
                p.Planes[c][size_t(y) * kW + x] = v;
            }
    }
    if (blanks) {
        // i % 3 blanks one plane per pixel: i = 0, 7, 14 hit planes 0, 1, 2. Zeros fall in rows 0
        // to 2 and NaNs in rows 31 to 33, clear of the patch.
        for (size_t i = 0; i < 400; i += 7) p.Planes[i % 3][i] = 0;
        for (size_t i = 5000; i < 5400; i += 11) p.Planes[i % 3][i] = NAN;
    }
    return p;
}

NarrowbandBlend::NarrowbandSmoothPlan PlanOf(const Picture& p, ColourPalette palette) {
    const auto spans = p.Spans();
    return NarrowbandBlend::PrepareNarrowbandSmooth(spans, palette, kW, kH, 1);
}

TEST(NarrowbandSmoothTests, NeutralSettingsGiveCopies) {
    const Picture p = MakePicture(true);
    const auto plan = PlanOf(p, ColourPalette::Hoo);
    NarrowbandCombineOptions neutral;
    // The other options keep their defaults, so this test also requires those defaults to be
    // neutral.
    neutral.ChromaSmooth = 0;
    const auto out = plan.Apply(neutral);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NE(out[c].data(), p.Planes[c].data());
        ASSERT_EQ(out[c].size(), p.Planes[c].size());
        // Bytes are compared because NaN is unequal to itself: == would fail on correctly copied
        // blanks.
        EXPECT_EQ(0, std::memcmp(out[c].data(), p.Planes[c].data(), out[c].size() * sizeof(float))) << c;
    }
    EXPECT_FALSE(plan.ChromaSmoothed(1e-4));
}

TEST(NarrowbandSmoothTests, GainsAreLimitedToTwelveAndZero) {
    // A NaN blank would make the vector comparison below fail even for equal results.
    const Picture p = MakePicture(false);
    const auto plan = PlanOf(p, ColourPalette::Sho);
    NarrowbandCombineOptions o;
    o.ChromaSmooth = 0;
    o.GainSii = 12, o.GainHa = -3, o.GainOiii = 2;
    const auto twelve = plan.Apply(o);
    o.GainSii = 40;
    EXPECT_EQ(plan.Apply(o), twelve);
    for (size_t i = 0; i < twelve[0].size(); i += 97) {
        // Gain stretches a sample's distance from the sky, with a floor of 0.001. Sky 0.10, sample
        // 0.09 and gain 12 give 0.10 - 0.12 = -0.02, which becomes 0.001.
        EXPECT_EQ(twelve[0][i], float(std::max(plan.Skies[0] + 12 * (p.Planes[0][i] - plan.Skies[0]), 0.001)));
        EXPECT_EQ(twelve[1][i], float(std::max(plan.Skies[1], 0.001)));  // gain 0: every sample on the sky
        EXPECT_EQ(twelve[2][i], float(std::max(plan.Skies[2] + 2 * (p.Planes[2][i] - plan.Skies[2]), 0.001)));
    }
}

TEST(NarrowbandSmoothTests, BlanksStayThroughEveryStep) {
    const Picture p = MakePicture(true);
    const auto plan = PlanOf(p, ColourPalette::Sho);
    NarrowbandCombineOptions o{1, 0.7, 0.4, 3, 0.5, 2, 1};
    const auto out = plan.Apply(o);
    size_t checked = 0;
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < out[c].size(); ++i) {
            const float v = p.Planes[c][i];
            if (std::isnan(v)) {
                EXPECT_TRUE(std::isnan(out[c][i]));
                ++checked;
            } else if (v == 0) {
                EXPECT_EQ(out[c][i], 0.0f);
                ++checked;
            }
        }
    // MakePicture sets 58 zeros and 37 NaNs, 95 in all, so the checks above cannot pass by meeting
    // no blanks.
    EXPECT_GT(checked, 80u);
}

TEST(NarrowbandSmoothTests, ColourNoiseStepKeepsEveryPixelsGreyLevel) {
    const Picture p = MakePicture(true);
    const auto plan = PlanOf(p, ColourPalette::Hoo);
    const auto chroma = plan.ChromaSmoothed(1);
    ASSERT_TRUE(chroma);
    double moved = 0;
    for (size_t i = 0; i < p.Planes[0].size(); ++i) {
        const float a = p.Planes[0][i], b = p.Planes[1][i], c = p.Planes[2][i];
        const double before = (double(a) + b + c) / 3, after = (double((*chroma)[0][i]) + (*chroma)[1][i] + (*chroma)[2][i]) / 3;
        // One NaN plane makes the mean NaN, leaving no grey level to compare.
        if (std::isnan(before)) continue;
        EXPECT_NEAR(after, before, 1e-6 + 1e-6 * std::fabs(before)) << i;
        moved += std::fabs((*chroma)[0][i] - a);
        // The 0.001 floor applies only where all three planes have data; beside a zero blank a
        // sample may go down to 0.
        for (size_t j = 0; j < 3; ++j) EXPECT_GE((*chroma)[j][i], a == 0 || b == 0 || c == 0 ? 0.0f : 0.001f);
    }
    EXPECT_GT(moved, 1.0);  // the colour did move
}

TEST(NarrowbandSmoothTests, HooGivesGreenAndBlueTheOiiiSettings) {
    Picture p = MakePicture(false);
    // This must come before PlanOf. With equal inputs, different green and blue results could only
    // come from different settings.
    p.Planes[2] = p.Planes[1];  // OIII as green and blue
    const auto plan = PlanOf(p, ColourPalette::Hoo);
    NarrowbandCombineOptions o{0.6, 0.2, 0.9, 1.7, 3, 5, 0};
    const auto out = plan.Apply(o);
    EXPECT_EQ(out[1], out[2]);
    EXPECT_NE(out[0], p.Planes[0]);
    // Smoothing pulls faint sky toward its local mean: the noise drops.
    const auto spreadOf = [](const std::vector<float>& v) {
        return NarrowbandBlend::Spread(v, kW, kH);
    };
    // 1.7 repeats the fourth option above, so change both together. The limit is 0.8 * 1.7 = 1.36
    // times the input's spread, a fifth below a plain 1.7-fold stretch.
    EXPECT_LT(spreadOf(out[1]), 0.8 * spreadOf(p.Planes[1]) * 1.7);
}

}  // namespace
}  // namespace halvora::engine::stacking
