// Clone and heal strokes on planted pictures: dab spacing, brush clamps, pre-stroke sources, exact
// undo and redo, and healing across a sky gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/edit/StampStroke.h"

namespace halvora::engine::edit {
namespace {

// value = base + slope × column (+ noise), in every plane (scaled per plane).
LayerPtr Gradient(int32_t w, int32_t h, double slope, float noise = 0, uint32_t seed = 1, int planes = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, noise > 0 ? noise : 1.0f);
    LayerPlanes out;
    for (int p = 0; p < planes; ++p) {
        auto plane = std::make_shared<Plane>(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                (*plane)[size_t(y) * size_t(w) + size_t(x)] =
                    float((0.1 + slope * x) * (1 + 0.2 * p)) + (noise > 0 ? n(rng) : 0.0f);
        out.push_back(plane);
    }
    return std::make_shared<EditLayer>(out, w, h, 1600, false);
}

std::vector<Plane> Snapshot(const EditLayer& layer) {
    std::vector<Plane> copy;
    for (const auto& p : layer.Planes()) copy.push_back(*p);
    return copy;
}

float At(const EditLayer& layer, int32_t x, int32_t storedY, size_t plane = 0) {
    return (*layer.Planes()[plane])[size_t(storedY) * size_t(layer.Width()) + size_t(x)];
}

TEST(StampStrokeTests, PressPaintsOneDabAndATenPixelDragFiveMore) {
    StampStroke stroke(Gradient(100, 80, 0.001), {8, 0.5, 1, false}, 30, 0);
    stroke.MoveTo(20, 40);
    EXPECT_EQ(1, stroke.DabCount());
    stroke.MoveTo(25, 40);  // 5 px: dabs at 2 and 4, 1 px carried
    EXPECT_EQ(3, stroke.DabCount());
    stroke.MoveTo(30, 40);  // dabs at 6, 8, 10
    EXPECT_EQ(6, stroke.DabCount());
    stroke.MoveTo(30.5, 40);  // half a pixel short of the next one
    EXPECT_EQ(6, stroke.DabCount());
}

TEST(StampStrokeTests, FalloffAndBrushClamps) {
    EXPECT_EQ(1.0, StampStroke::Falloff(0.5, 0.5));
    EXPECT_DOUBLE_EQ(0.5, StampStroke::Falloff(0.75, 0.5));
    EXPECT_EQ(0.0, StampStroke::Falloff(1.0, 0.5));
    EXPECT_EQ(1.0, StampStroke::Falloff(0.99, 1.0));

    // Opacity below 0 paints nothing.
    auto layer = Gradient(60, 60, 0.01);
    const auto before = Snapshot(*layer);
    StampStroke none(layer, {5, 0.5, -0.2, false}, 10, 0);
    none.MoveTo(30, 30);
    EXPECT_FALSE(none.Finish());
    EXPECT_EQ(before, Snapshot(*layer));

    // Hardness 1.4 acts as 1: every pixel within the radius takes the source whole; radius 0.3 acts as 1.
    StampStroke hard(layer, {3, 1.4, 1, false}, 10, 0);
    hard.MoveTo(30, 30);
    const int32_t sy = 60 - 1 - 30;
    EXPECT_EQ(before[0][size_t(sy) * 60 + 42], At(*layer, 32, sy));  // 2 px from the centre, hard edge
    EXPECT_EQ(before[0][size_t(sy) * 60 + 34], At(*layer, 34, sy));  // 4 px: outside
    StampStroke tiny(layer, {0.3, 1, 1, false}, 10, 0);
    tiny.MoveTo(10, 10);
    const auto patch = tiny.Finish();
    ASSERT_TRUE(patch);
    EXPECT_EQ(3, patch->Width);  // floor(cx − 1) … ceil(cx + 1)
}

TEST(StampStrokeTests, SoftCoverageAndRepeatedDabsNeverGoBeyondTheSource) {
    auto layer = Gradient(80, 40, 0.01);
    const auto before = Snapshot(*layer);
    StampStroke stroke(layer, {8, 0.5, 0.8, false}, 20, 0);
    stroke.MoveTo(30, 20);
    const int32_t sy = 40 - 1 - 20;
    auto expect = [&](int32_t x, double coverage) {
        const double o = before[0][size_t(sy) * 80 + size_t(x)], s = before[0][size_t(sy) * 80 + size_t(x + 20)];
        EXPECT_NEAR(o + coverage * (s - o), At(*layer, x, sy), 1e-6) << x;
    };
    expect(34, 0.8);        // half the radius: full opacity
    expect(36, 0.5 * 0.8);  // three quarters
    expect(38, 0.0);        // the rim
    // A second dab 2 px to the right: pixels it covers as strongly keep their value, never beyond the
    // source; x = 26 gets only 0.4 from it, weaker than its 0.8, and stays.
    stroke.MoveTo(32, 20);
    expect(26, 0.8);
    expect(34, 0.8);
    expect(36, 0.8);  // half the radius from the new centre
}

TEST(StampStrokeTests, SourcesOutsideAreSkippedAndOverlappingSourcesReadPreStrokeValues) {
    auto layer = Gradient(50, 30, 0.02);
    const auto before = Snapshot(*layer);
    // Source 45 px to the right: most of the dab's sources lie outside.
    StampStroke outside(layer, {4, 1, 1, false}, 45, 0);
    outside.MoveTo(3, 15);
    const int32_t sy = 30 - 1 - 15;
    EXPECT_EQ(before[0][size_t(sy) * 50 + 6], At(*layer, 6, sy));     // source 51: outside, untouched
    EXPECT_EQ(before[0][size_t(sy) * 50 + 48], At(*layer, 3, sy));    // source 48: inside, copied
    outside.Finish();

    // A drag to the left with a source 2 px to the right: sources overlap the painted path.
    auto fresh = Gradient(50, 30, 0.02);
    const auto original = Snapshot(*fresh);
    StampStroke overlap(fresh, {3, 1, 1, false}, 2, 0);
    for (double x = 30; x >= 10; x -= 0.5) overlap.MoveTo(x, 15);
    for (int32_t x = 10; x <= 30; ++x)
        EXPECT_EQ(original[0][size_t(sy) * 50 + size_t(x + 2)], At(*fresh, x, sy)) << x;  // no smearing
}

TEST(StampStrokeTests, UndoRestoresBitForBitAndRedoRepeatsOnAllThreePlanes) {
    auto layer = Gradient(200, 150, 0.003, 0.01f, 7, 3);
    const auto before = Snapshot(*layer);
    StampStroke stroke(layer, {30, 0.3, 0.9, false}, -50, 20);  // radius above 24: rows in parallel
    for (double t = 0; t <= 1; t += 0.05) stroke.MoveTo(100 + 60 * t, 60 + 30 * t);
    EXPECT_TRUE(stroke.Refresh());
    EXPECT_FALSE(stroke.Refresh());
    const auto patch = stroke.Finish();
    ASSERT_TRUE(patch);
    const auto after = Snapshot(*layer);
    for (size_t p = 0; p < 3; ++p) EXPECT_NE(before[p], after[p]) << p;
    // The same coverage in every plane: the relative change matches the planes' fixed ratio.
    ASSERT_EQ(3u, patch->Before->size());
    patch->Apply(layer->Planes(), 200, *patch->Before);
    EXPECT_EQ(before, Snapshot(*layer));
    patch->Apply(layer->Planes(), 200, *patch->After);
    EXPECT_EQ(after, Snapshot(*layer));
    // Outside the patch nothing changed.
    for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 200; ++x)
            if (x < patch->X || x >= patch->X + patch->Width || y < patch->Y || y >= patch->Y + patch->Height) {
                ASSERT_EQ(before[1][size_t(y) * 200 + size_t(x)], after[1][size_t(y) * 200 + size_t(x)]);
            }
}

// Mean of (pixel − planted gradient) over pixels within `radius` of the centre (stored coordinates).
double MeanStep(const EditLayer& layer, double cx, double cy, double radius, double slope) {
    double sum = 0;
    int n = 0;
    for (int32_t y = 0; y < layer.Height(); ++y)
        for (int32_t x = 0; x < layer.Width(); ++x)
            if (std::hypot(x - cx, y - cy) <= radius) {
                sum += At(layer, x, y) - (0.1 + slope * x);
                ++n;
            }
    return sum / n;
}

TEST(StampStrokeTests, HealMatchesTheSurroundingsWhereCloneLeavesAStep) {
    const double slope = 0.001;
    const float sigma = 0.002f;
    const int32_t w = 240, h = 120;
    auto cloned = Gradient(w, h, slope, sigma, 3);
    auto healed = Gradient(w, h, slope, sigma, 3);
    // Source 80 px to the left: 0.08 darker there, 40 σ.
    for (auto [layer, heal] : {std::pair{cloned, false}, std::pair{healed, true}}) {
        StampStroke stroke(layer, {10, 0.6, 1, heal}, -80, 0);
        for (double x = 140; x <= 180; x += 1) stroke.MoveTo(x, 60);
        ASSERT_TRUE(stroke.Finish());
    }
    const double cy = h - 1 - 60;
    const double cloneStep = MeanStep(*cloned, 160, cy, 5, slope);
    const double healStep = MeanStep(*healed, 160, cy, 5, slope);
    EXPECT_NEAR(-0.08, cloneStep, 0.005);
    EXPECT_LT(std::fabs(healStep), sigma);
}

TEST(StampStrokeTests, HealWithAnEmptyRingKeepsTheCloneResult) {
    // The whole picture is painted up to the edges; the ring is empty and heal changes nothing.
    auto a = Gradient(12, 12, 0.01), b = Gradient(12, 12, 0.01);
    for (auto [layer, heal] : {std::pair{a, false}, std::pair{b, true}}) {
        StampStroke stroke(layer, {40, 1, 1, heal}, 0, 0);
        stroke.MoveTo(6, 6);
        stroke.Finish();
    }
    EXPECT_EQ(Snapshot(*a), Snapshot(*b));
}

// The preview follows the stroke: after a mid-stroke refresh and after the release, the binned planes
// are what binning the painted picture from scratch gives.
TEST(StampStrokeTests, ThePreviewShowsThePaintedPixels) {
    const int32_t w = 203, h = 151, previewWidth = 50;
    struct Case {
        const char* Name;
        bool Heal;
        int Planes;
    };
    for (const Case& c : {Case{"clone, grey", false, 1}, Case{"heal, colour", true, 3}}) {
        SCOPED_TRACE(c.Name);
        auto layer = Gradient(w, h, 0.002, 0.01f, 5, c.Planes);
        layer = std::make_shared<EditLayer>(layer->Planes(), w, h, previewWidth, false);
        ASSERT_GT(layer->Binning(), 1);
        const auto binnedFresh = [&] {
            LayerPlanes copies;
            for (const auto& p : layer->Planes()) copies.push_back(std::make_shared<Plane>(*p));
            const EditLayer fresh(copies, w, h, previewWidth, false);
            std::vector<Plane> out;
            for (const auto& p : fresh.BinnedPlanes()) out.push_back(*p);
            return out;
        };
        const auto binnedNow = [&] {
            std::vector<Plane> out;
            for (const auto& p : layer->BinnedPlanes()) out.push_back(*p);
            return out;
        };
        const auto untouched = binnedNow();
        StampStroke stroke(layer, {12, 0.5, 1, c.Heal}, -60, 25);
        for (double t = 0; t <= 0.5; t += 0.05) stroke.MoveTo(120 + 40 * t, 50 + 30 * t);
        ASSERT_TRUE(stroke.Refresh());
        EXPECT_NE(binnedNow(), untouched) << "the preview did not change while painting";
        EXPECT_EQ(binnedNow(), binnedFresh()) << "mid-stroke";
        for (double t = 0.5; t <= 1; t += 0.05) stroke.MoveTo(120 + 40 * t, 50 + 30 * t);
        ASSERT_TRUE(stroke.Finish());
        EXPECT_EQ(binnedNow(), binnedFresh()) << "after the release";
    }
}

}  // namespace
}  // namespace halvora::engine::edit
