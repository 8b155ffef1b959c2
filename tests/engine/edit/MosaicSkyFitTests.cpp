// The sky stretch a mosaic's previews are shown through: the editor's default sky fit on the
// full-resolution planes with the sky's colour left as it is, and the binned preview cache that
// keeps it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/edit/EditLayer.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/MosaicSkyFit.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;
using stacking::MosaicStitcher;
using stacking::PlaneSet;

namespace {

constexpr int32_t W = 640, H = 400;

// A noisy sky of 300 with stars, red and blue scaled by the given casts.
PlaneSet Mosaic(float redCast, float blueCast) {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0, 6);
    std::vector<float> grey(size_t(W) * H);
    for (float& v : grey) v = 300 + noise(rng);
    for (int k = 0; k < 150; ++k) {
        const int cx = 10 + (k * 37) % (W - 20), cy = 10 + (k * 53) % (H - 20);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                grey[size_t(cy + dy) * W + cx + dx] += 4000 * std::exp(-(dx * dx + dy * dy) / 3.0f);
    }
    PlaneSet planes{grey, grey, grey};
    for (float& v : planes[0]) v *= redCast;
    for (float& v : planes[2]) v *= blueCast;
    return planes;
}

// The default sky fit of a layer of the planes, with the given resolution and neutralisation.
Stretch::Curve PipelineFit(const PlaneSet& planes, int32_t previewWidth, bool fullResolution, bool neutralise) {
    LayerPlanes shared;
    for (const auto& p : planes) shared.push_back(std::make_shared<Plane>(p));
    auto layer = std::make_shared<EditLayer>(std::move(shared), W, H, previewWidth, false);
    if (!neutralise) layer->NeutralizeOnce([](EditLayer&) {});
    EditPipeline pipeline(layer);
    pipeline.SetFitFullResolution(fullResolution);
    return pipeline.FitOf(LayerKind::Sky);
}

}  // namespace

TEST(MosaicSkyFit, FullResolutionDefaultSkyLookWithTheSkyColourKept) {
    struct Case {
        float redCast, blueCast;
    };
    for (const Case c : {Case{1, 1}, Case{1.6f, 0.7f}}) {
        const PlaneSet planes = Mosaic(c.redCast, c.blueCast);
        const PlaneSet before = planes;
        const Stretch::Curve fit = MosaicPreviewSkyFit(planes, W, H, 160);
        EXPECT_EQ(planes, before);  // the caller's planes stay as they are
        EXPECT_EQ(fit, PipelineFit(planes, 160, true, false)) << c.redCast;
        // Binned sampling (every fourth pixel here) would have given another curve.
        EXPECT_NE(fit, PipelineFit(planes, 160, false, false)) << c.redCast;
    }
    // A cast sky neutralised first would have been fitted differently.
    const PlaneSet cast = Mosaic(1.6f, 0.7f);
    EXPECT_NE(MosaicPreviewSkyFit(cast, W, H, 160), PipelineFit(cast, 160, true, true));
}

TEST(MosaicSkyFit, TheBinnedPreviewCacheKeepsTheFittersCurve) {
    const PlaneSet planes = Mosaic(1.2f, 0.9f);
    struct Call {
        size_t planes = 0;
        int32_t width = 0, height = 0, preview = 0;
    };
    std::vector<Call> calls;
    const MosaicStitcher::SkyStretchFitter recorder = [&](const PlaneSet& p, int32_t w, int32_t h, int32_t preview) {
        calls.push_back({p.size(), w, h, preview});
        EXPECT_EQ(p, planes);
        return MosaicPreviewSkyFit(p, w, h, preview);
    };
    const auto cache = MosaicStitcher::BuildBinnedPreviewCache({}, W, H, planes, 300, recorder);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].planes, 3u);
    EXPECT_EQ(calls[0].width, W);
    EXPECT_EQ(calls[0].height, H);
    EXPECT_EQ(calls[0].preview, 300);
    ASSERT_EQ(cache.SkyFits.size(), 1u);
    EXPECT_EQ(cache.SkyFits[0], MosaicPreviewSkyFit(planes, W, H, 300));
    // Planes of another size are not fitted.
    calls.clear();
    const auto other = MosaicStitcher::BuildBinnedPreviewCache({}, W, H + 1, planes, 300, recorder);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(other.SkyFits.empty());
}
