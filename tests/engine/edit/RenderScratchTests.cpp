// Renders take their masks, preview planes and picture bytes from the scratch keeper, whose
// arrays come back with whatever the last user left in them: a render over poisoned scratch must
// equal one over fresh memory bit for bit. And a lookup in an identity table, which renders skip,
// must equal the real lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/edit/EditPipeline.h"
#include "engine/edit/RenderPlan.h"
#include "frames/ScratchBuffers.h"

using halvora::engine::PreviewImage;
using halvora::engine::Stretch;
using halvora::engine::ScratchBuffers;
using namespace halvora::engine::edit;

namespace {

constexpr int W = 1200, H = 900, kPreview = 600;

LayerPlanes Picture(int channels, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0, 4);
    LayerPlanes planes;
    for (int c = 0; c < channels; ++c) planes.push_back(std::make_shared<Plane>(size_t(W) * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Sky with a gradient, a bright nebula and noise.
            const double dx = (x - 700.0) / 160, dy = (y - 400.0) / 120;
            const double glow = 900 * std::exp(-(dx * dx + dy * dy));
            for (int c = 0; c < channels; ++c)
                (*planes[size_t(c)])[size_t(y) * W + x] = float(300 + 20 * c + 0.05 * x + glow * (1 + 0.3 * c) + noise(rng));
        }
    return planes;
}

// Fills the keeper with arrays of every size a render of this picture asks for, full of values
// no render would make.
void Poison() {
    const size_t binned = size_t(kPreview) * (H * kPreview / W), crop = size_t(500) * 400, full = size_t(W) * H;
    for (const size_t length : {binned, binned * 3, crop, crop * 3, full, full * 3}) {
        std::vector<std::vector<float>> arrays;
        for (int k = 0; k < 8; ++k) {
            arrays.push_back(ScratchBuffers::Rent(length));
            auto& a = arrays.back();
            for (size_t i = 0; i < a.size(); ++i) a[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 7e7f + float(i % 5 + k);
        }
        for (auto& a : arrays) ScratchBuffers::Return(std::move(a));
        std::vector<std::vector<uint8_t>> bytes;
        for (int k = 0; k < 4; ++k) bytes.push_back(std::vector<uint8_t>(length * 4 / 3 + k, 0xA5));
        for (auto& b : bytes) ScratchBuffers::ReturnBytes(std::move(b));
    }
}

struct Renders {
    PreviewImage Preview, Crop;
    std::vector<uint16_t> Full;
};

Renders RenderAll(int channels, bool withStars) {
    auto sky = std::make_shared<EditLayer>(Picture(channels, 5), W, H, kPreview, false);
    EditPipeline pipeline(sky);
    LayerLook look = LayerLook::Default(LayerKind::Sky);
    look.Shadows = 0.3;  // the local tone mask too
    look.FineDetail = 0.2;
    pipeline.SetSkyLayerLook(look);
    if (withStars) pipeline.SetStars(std::make_shared<EditLayer>(Picture(channels, 9), W, H, kPreview, true));
    Renders r;
    r.Preview = pipeline.RenderPreview();
    r.Crop = pipeline.RenderCrop(300, 200, 500, 400);
    r.Full = pipeline.RenderFull().Samples;
    return r;
}

TEST(RenderScratch, RendersOverPoisonedScratchEqualRendersOverFreshMemory) {
    for (const int channels : {1, 3})
        for (const bool stars : {false, true}) {
            SCOPED_TRACE(testing::Message() << channels << " planes, stars " << stars);
            ScratchBuffers::Clear();
            const Renders fresh = RenderAll(channels, stars);
            Poison();
            const Renders reused = RenderAll(channels, stars);
            ASSERT_EQ(fresh.Preview.Bgra.size(), size_t(kPreview) * (H * kPreview / W) * 4);
            EXPECT_TRUE(fresh.Preview.Bgra == reused.Preview.Bgra);
            EXPECT_TRUE(fresh.Crop.Bgra == reused.Crop.Bgra);
            EXPECT_TRUE(fresh.Full == reused.Full);
            // The renders show a picture, not a flat field.
            EXPECT_NE(*std::min_element(fresh.Crop.Bgra.begin(), fresh.Crop.Bgra.end()),
                      *std::max_element(fresh.Crop.Bgra.begin(), fresh.Crop.Bgra.end()));
        }
    ScratchBuffers::Clear();
}

TEST(RenderScratch, PassingAnIdentityTableEqualsLookingItUp) {
    const Plan plan = Plan::Of(Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0}, LayerLook::Default(LayerKind::Sky), 3,
                               LayerKind::Sky);
    ASSERT_TRUE(plan.MasterIsIdentity);
    ASSERT_TRUE(plan.ChannelIsIdentity[0] && plan.ChannelIsIdentity[1] && plan.ChannelIsIdentity[2]);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> any(-0.2, 1.2);
    std::vector<double> xs{0, 1, -0.0, 1e-300, 1 - 1e-16, 0.5, 1.0 / 4096, 4095.5 / 4096, -1, 2,
                           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
    for (int k = 0; k < 200000; ++k) xs.push_back(any(rng));
    for (const double x : xs) {
        const float looked = Plan::Lookup(plan.MasterLut, x), passed = Plan::Pass(x);
        ASSERT_EQ(std::memcmp(&looked, &passed, sizeof(float)), 0) << x;
    }
    // A contrast or a curve is no identity.
    LayerLook contrast = LayerLook::Default(LayerKind::Sky);
    contrast.Contrast = 0.2;
    EXPECT_FALSE(Plan::Of(plan.StretchFit, contrast, 3, LayerKind::Sky).MasterIsIdentity);
    LayerLook curve = LayerLook::Default(LayerKind::Sky);
    curve.Red = std::make_shared<const ToneCurve>(std::vector<CurvePoint>{{0, 0}, {0.5, 0.6}, {1, 1}});
    const Plan curved = Plan::Of(plan.StretchFit, curve, 3, LayerKind::Sky);
    EXPECT_FALSE(curved.ChannelIsIdentity[0]);
    EXPECT_TRUE(curved.ChannelIsIdentity[1]);
}

}  // namespace
