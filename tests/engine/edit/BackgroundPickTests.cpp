// Background pick on planted skies: known channel levels, a bright star in the patch, black borders.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/edit/BackgroundPick.h"

namespace halvora::engine::edit {
namespace {

struct Sky {
    float Red = 0.30f, Green = 0.20f, Blue = 0.25f, Noise = 0.002f;
};

// A three-plane layer of Gaussian noise around the given channel levels.
std::shared_ptr<EditLayer> SkyLayer(int32_t w, int32_t h, const Sky& sky, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, sky.Noise);
    LayerPlanes planes;
    for (float level : {sky.Red, sky.Green, sky.Blue}) {
        auto plane = std::make_shared<Plane>(size_t(w) * size_t(h));
        for (float& v : *plane) v = level + noise(rng);
        planes.push_back(plane);
    }
    return std::make_shared<EditLayer>(planes, w, h, 1600, false);
}

float& At(const EditLayer& layer, int plane, int32_t x, int32_t displayY) {
    return (*layer.Planes()[size_t(plane)])[size_t(layer.Height() - 1 - displayY) * size_t(layer.Width()) + size_t(x)];
}

TEST(BackgroundPickTests, PatchSideFollowsTheShorterSide) {
    const auto small = SkyLayer(1000, 800, {});
    const auto result = BackgroundPick::Neutralize(*small, 500, 400, 1600, NAN, NAN);
    ASSERT_TRUE(result);
    EXPECT_EQ(13, result->PatchSize);
    const auto larger = SkyLayer(1200, 1050, {});
    EXPECT_EQ(15, BackgroundPick::Neutralize(*larger, 600, 500, 1600, NAN, NAN)->PatchSize);
}

TEST(BackgroundPickTests, StarInThePatchLeavesTheMediansOnTheSky) {
    const Sky sky;
    const auto layer = SkyLayer(300, 200, sky);
    // A bright star of 3 × 3 pixels at the click, 50 times the sky.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int p = 0; p < 3; ++p) At(*layer, p, 100 + dx, 80 + dy) = 10.0f;
    const auto result = BackgroundPick::Neutralize(*layer, 100, 80, 1600, NAN, NAN);
    ASSERT_TRUE(result);
    EXPECT_NEAR(sky.Red, result->Red, 2 * sky.Noise / 13 * 3);
    EXPECT_NEAR(sky.Green, result->Green, 2 * sky.Noise / 13 * 3);
    EXPECT_NEAR(sky.Blue, result->Blue, 2 * sky.Noise / 13 * 3);
    EXPECT_DOUBLE_EQ(result->Red - result->Green, result->ShiftRed);
    EXPECT_DOUBLE_EQ(result->Blue - result->Green, result->ShiftBlue);
}

TEST(BackgroundPickTests, AfterThePickThePatchIsNeutralGreenIsUntouchedAndZerosStayZero) {
    const auto layer = SkyLayer(200, 150, {});
    // A black stacking border along the left 40 columns.
    for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 40; ++x)
            for (int p = 0; p < 3; ++p) At(*layer, p, x, y) = 0;
    const auto result = BackgroundPick::Neutralize(*layer, 120, 70, 1600, NAN, NAN);
    ASSERT_TRUE(result);
    const EditLayer& out = *result->Layer;
    EXPECT_TRUE(out.SkyNeutralized());
    EXPECT_EQ(*layer->Planes()[1], *out.Planes()[1]);  // bit for bit
    for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 40; ++x)
            for (int p = 0; p < 3; ++p) ASSERT_EQ(0.0f, At(out, p, x, y));
    // The same patch measured on the new layer: all three medians agree.
    const auto again = BackgroundPick::Neutralize(out, 120, 70, 1600, NAN, NAN);
    ASSERT_TRUE(again);
    EXPECT_NEAR(again->Green, again->Red, 1e-6);
    EXPECT_NEAR(again->Green, again->Blue, 1e-6);
    EXPECT_EQ(result->Green, again->Green);
}

TEST(BackgroundPickTests, LooksLikeSkyJustBelowAndJustAboveSixSigma) {
    const Sky sky{0.2f, 0.2f, 0.2f, 0.0f};  // a flat patch: its luminance is exactly known
    auto layer = SkyLayer(100, 100, sky);
    layer->SetSkyBaseline(SkyStretchBaseline{nullptr, 0.1, 0.01, 1, std::nullopt});
    const double noise = 0.01;
    // Medians are 0.2 in every channel, so the luminance of the patch is 0.2 (double).
    const double patch = 0.2126 * double(0.2f) + 0.7152 * double(0.2f) + 0.0722 * double(0.2f);
    const auto below = BackgroundPick::Neutralize(*layer, 50, 50, 1600, patch - 6 * noise + 1e-9, noise);
    ASSERT_TRUE(below);
    EXPECT_TRUE(below->LooksLikeSky);
    ASSERT_TRUE(below->Layer->SkyBaseline());
    EXPECT_DOUBLE_EQ(double(0.2f), below->Layer->SkyBaseline()->SkyMed);
    EXPECT_DOUBLE_EQ(0.01, below->Layer->SkyBaseline()->SkySig);
    const auto above = BackgroundPick::Neutralize(*layer, 50, 50, 1600, patch - 6 * noise - 1e-9, noise);
    ASSERT_TRUE(above);
    EXPECT_FALSE(above->LooksLikeSky);
    EXPECT_FALSE(above->Layer->SkyBaseline());
    // An unknown fit accepts the patch.
    EXPECT_TRUE(BackgroundPick::Neutralize(*layer, 50, 50, 1600, 0.0, 0.0)->LooksLikeSky);
}

TEST(BackgroundPickTests, ZeroBorderGreyLayerAndTooFewPixelsGiveNone) {
    const auto layer = SkyLayer(100, 100, {});
    for (int p = 0; p < 3; ++p)
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 30; ++x) At(*layer, p, x, y) = 0;
    EXPECT_FALSE(BackgroundPick::Neutralize(*layer, 10, 50, 1600, NAN, NAN));
    // A patch half on the border uses only the other half.
    const auto half = BackgroundPick::Neutralize(*layer, 30, 50, 1600, NAN, NAN);
    ASSERT_TRUE(half);
    EXPECT_NEAR(0.2, half->Green, 0.002);
    // A click in the corner of a picture leaves a 7 × 7 = 49 patch; a 5 × 5 corner leaves 25 usable pixels
    // of which one is made non-finite: 24, too few.
    auto tiny = SkyLayer(5, 5, {});
    EXPECT_TRUE(BackgroundPick::Neutralize(*tiny, 2, 2, 1600, NAN, NAN));
    At(*tiny, 1, 0, 0) = NAN;
    EXPECT_FALSE(BackgroundPick::Neutralize(*tiny, 2, 2, 1600, NAN, NAN));
    LayerPlanes grey{std::make_shared<Plane>(100 * 100, 0.2f)};
    EXPECT_FALSE(BackgroundPick::Neutralize(EditLayer(grey, 100, 100, 1600, false), 50, 50, 1600, NAN, NAN));
}

TEST(BackgroundPickTests, FewKeptAfterTheCutTakesEveryPixelAndMedianIsTheUpperMiddle) {
    // 5 × 5 picture: 13 sky pixels at 0.1 .. 0.112, 12 star pixels at 5.
    LayerPlanes planes;
    for (int p = 0; p < 3; ++p) planes.push_back(std::make_shared<Plane>(25));
    for (size_t i = 0; i < 25; ++i)
        for (int p = 0; p < 3; ++p) (*planes[size_t(p)])[i] = i < 13 ? 0.1f + 0.001f * float(i) : 5.0f;
    const auto result = BackgroundPick::Neutralize(EditLayer(planes, 5, 5, 1600, false), 2, 2, 1600, NAN, NAN);
    ASSERT_TRUE(result);
    // All 25 taken: the element at 12 of the sorted values is the brightest sky pixel.
    EXPECT_EQ(double(0.1f + 0.001f * 12), result->Green);

    std::vector<float> even{4, 1, 3, 2};
    EXPECT_EQ(3.0, BackgroundPick::Median(even));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), even);
    std::vector<float> values{1, 2, 3, 4, 100};
    const auto [m, s] = BackgroundPick::MedianAndSigma(values);
    EXPECT_EQ(3.0, m);
    EXPECT_DOUBLE_EQ(1.4826 * 1, s);  // deviations 2 1 0 1 97 → sorted 0 1 1 2 97 → 1
}

}  // namespace
}  // namespace halvora::engine::edit
