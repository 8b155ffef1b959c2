// Overlap alignment of mosaic panels on their shared stars, the edges a panel shares and its
// feather on the canvas, on panels whose plates put panel pixel (x, y) on canvas pixel (x, y): the
// stars a panel sees are where the test puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

constexpr int32_t kAlignW = 400, kAlignH = 300;
constexpr double kAlignScale = std::numbers::pi / 180 / 3600;  // one arc second per pixel, in radians
using AlignPoints = std::vector<std::array<double, 2>>;

// A panel the size of the canvas, centred on it, with the given stars (brightest first).
std::shared_ptr<MosaicPanel> AlignedPanelWith(const AlignPoints& stars) {
    auto p = std::make_shared<MosaicPanel>();
    p->Width = kAlignW;
    p->Height = kAlignH;
    solve::PlateSolution plate;
    plate.RaDeg = 150;
    plate.DecDeg = 20;
    plate.PixelScaleArcsec = 1;
    plate.SensorWidth = kAlignW;
    plate.SensorHeight = kAlignH;
    plate.CdXX = -kAlignScale;  // x grows against right ascension, as the canvas does
    plate.CdYY = kAlignScale;
    p->Plate = plate;
    double flux = 1e6;
    for (const auto& s : stars) {
        Star star;
        star.X = s[0];
        star.Y = s[1];
        star.Flux = flux;
        flux *= 0.97;
        p->Stars.push_back(star);
    }
    return p;
}

MosaicLayout AlignLayoutOf(PanelList panels) {
    MosaicLayout layout;
    layout.Panels = std::move(panels);
    layout.Plate = *layout.Panels.front()->Plate;
    layout.RaRad = 150 * std::numbers::pi / 180;
    layout.DecRad = 20 * std::numbers::pi / 180;
    layout.ScaleRad = kAlignScale;
    layout.Width = kAlignW;
    layout.Height = kAlignH;
    return layout;
}

// n stars on a spiral about the canvas centre, at most `radius` from it, 20 px or more apart.
AlignPoints AlignSpiral(int n, double radius) {
    AlignPoints points;
    for (int k = 0; k < n; ++k) {
        const double r = radius * std::sqrt((k + 0.5) / n), a = k * 2.399963;
        points.push_back({(kAlignW - 1) / 2.0 + r * std::cos(a), (kAlignH - 1) / 2.0 + r * std::sin(a)});
    }
    return points;
}

// The points as a panel would see them that is moved against the canvas by the similarity
// (scale, turn in degrees, shift) about the canvas centre.
AlignPoints AlignSeen(const AlignPoints& points, double scale, double degrees, double dx, double dy) {
    const double a = degrees * std::numbers::pi / 180, cx = (kAlignW - 1) / 2.0, cy = (kAlignH - 1) / 2.0;
    AlignPoints out;
    for (const auto& p : points) {
        const double u = p[0] - cx, v = p[1] - cy;
        // The inverse of x' = scale·R(a)·(x − c) + c + d.
        const double bu = u - dx, bv = v - dy;
        out.push_back({cx + (std::cos(a) * bu + std::sin(a) * bv) / scale,
                       cy + (-std::sin(a) * bu + std::cos(a) * bv) / scale});
    }
    return out;
}

// Whether the transform leaves points where they are (to rounding).
bool LeavesPointsInPlace(const SimilarityTransform& t) {
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{399.0, 0.0}, std::pair{0.0, 299.0}}) {
        const auto [u, v] = t.Apply(x, y);
        if (std::fabs(u - x) > 1e-9 || std::fabs(v - y) > 1e-9) return false;
    }
    return true;
}

}  // namespace

TEST(MosaicAlignment, APanelIsPlacedOnlyByAnAcceptedFitOfMoreThanFiveSharedStars) {
    // The first panel's 40 stars within 100 px of the centre (18 px or more apart), the second
    // panel's view of some of them, and stars of its own far from all of them.
    const AlignPoints first = AlignSpiral(40, 100);
    AlignPoints far;
    for (int k = 0; k < 10; ++k) far.push_back({20.0 + 35 * k, 285});
    struct Case {
        const char* name;
        int shared;
        double scale, degrees;
        bool placed;
    };
    const Case cases[] = {
        {"twelve shared, shifted", 12, 1, 0, true},
        {"five shared", 5, 1, 0, false},
        {"six shared", 6, 1, 0, true},
        {"scale 1.03", 20, 1.03, 0, false},
        {"scale 1.02", 20, 1.02, 0, true},
        {"turned 2.5 degrees", 20, 1, 2.5, false},
        {"turned 1.5 degrees", 20, 1, 1.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlignPoints second = AlignSeen(AlignPoints(first.begin(), first.begin() + c.shared), c.scale, c.degrees, 1.5, -1);
        second.insert(second.end(), far.begin(), far.end());
        MosaicLayout layout = AlignLayoutOf({AlignedPanelWith(first), AlignedPanelWith(second)});
        MosaicStitcher::RefineOverlapAlignment(layout, nullptr);
        EXPECT_TRUE(LeavesPointsInPlace(layout.Panels[0]->CanvasRefinement));
        const SimilarityTransform& t = layout.Panels[1]->CanvasRefinement;
        if (!c.placed) {
            EXPECT_TRUE(LeavesPointsInPlace(t));
            continue;
        }
        EXPECT_NEAR(t.Scale(), c.scale, 1e-6);
        EXPECT_NEAR(t.RotationDegrees(), c.degrees, 1e-6);
        const auto [x, y] = t.Apply((kAlignW - 1) / 2.0, (kAlignH - 1) / 2.0);
        EXPECT_NEAR(x - (kAlignW - 1) / 2.0, 1.5, 1e-6);
        EXPECT_NEAR(y - (kAlignH - 1) / 2.0, -1, 1e-6);
    }
}

TEST(MosaicAlignment, APanelAloneAndAStitchAgainstItsOwnLayoutKeepTheIdentityRefinement) {
    MosaicLayout alone = AlignLayoutOf({AlignedPanelWith(AlignSpiral(30, 120))});
    alone.Panels[0]->CanvasRefinement = SimilarityTransform::FromMatrix(1, 0, 0, 1, 3, 3);  // reset first
    MosaicStitcher::RefineOverlapAlignment(alone, nullptr);
    EXPECT_TRUE(LeavesPointsInPlace(alone.Panels[0]->CanvasRefinement));
    EXPECT_TRUE(alone.Panels[0]->Warp->IsIdentity());

    // Against an earlier layout of the same panel objects each panel meets its own stars first.
    const AlignPoints first = AlignSpiral(40, 100);
    MosaicLayout layout = AlignLayoutOf({AlignedPanelWith(first), AlignedPanelWith(AlignSeen(first, 1, 0, 1.5, -1))});
    MosaicStitcher::RefineOverlapAlignment(layout, nullptr);
    ASSERT_FALSE(LeavesPointsInPlace(layout.Panels[1]->CanvasRefinement));
    MosaicStitcher::RefineOverlapAlignment(layout, &layout);
    for (const auto& p : layout.Panels) EXPECT_TRUE(LeavesPointsInPlace(p->CanvasRefinement));
}

TEST(MosaicAlignment, BoundsOfAPanelLeftOfTheCanvasStartAtColumnZero) {
    MosaicLayout layout = AlignLayoutOf({AlignedPanelWith({})});
    MosaicPanel& p = *layout.Panels[0];
    MosaicStitcher::UpdatePanelBounds(layout);
    // In place: 4 pixels of margin, cut at the canvas edges; the footprint counts y up.
    EXPECT_EQ(p.CanvasX0, 0);
    EXPECT_EQ(p.CanvasY0, 0);
    EXPECT_EQ(p.CanvasX1, kAlignW - 1);
    EXPECT_EQ(p.CanvasY1, kAlignH - 1);
    ASSERT_EQ(p.Footprint.size(), 4u);
    const double corners[4][2] = {{0, kAlignH - 1}, {kAlignW - 1, kAlignH - 1}, {kAlignW - 1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(p.Footprint[size_t(k)][0], corners[k][0], 1e-6) << k;
        EXPECT_NEAR(p.Footprint[size_t(k)][1], corners[k][1], 1e-6) << k;
    }
    // Moved 1000 px to the left: every corner is off the canvas, the box starts at column 0 and
    // ends 4 past the 0 its right edge starts from.
    p.CanvasRefinement = SimilarityTransform::FromMatrix(1, 0, 0, 1, -1000, 10.3);
    MosaicStitcher::UpdatePanelBounds(layout);
    EXPECT_EQ(p.CanvasX0, 0);
    EXPECT_EQ(p.CanvasX1, 4);
    EXPECT_EQ(p.CanvasY0, 6);  // ⌊10.3⌋ − 4
    EXPECT_EQ(p.CanvasY1, kAlignH - 1);
}

TEST(MosaicAlignment, AnEdgeIsSharedWhenFourOfItsFifteenProbesLieInAnotherPanel) {
    // The second panel starts `offset` columns into the first one, to its right.
    struct Case {
        double offset;
        MosaicStitcher::SharedEdgeFlags first, second;
    };
    // Offset 300: the first panel's right probes all land in the second (depths 0.87..0.97 of its
    // width), its top and bottom rows only at 5/6 of the width, 3 probes of 15: not shared. Offset
    // 250 adds the probes at 4/6 (x = 266): 6 of 15.
    const Case cases[] = {
        {300, {false, false, true, false}, {true, false, false, false}},
        {250, {false, true, true, true}, {true, true, false, true}},
        {500, {false, false, false, false}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        auto first = AlignedPanelWith({});
        auto second = AlignedPanelWith({});
        const auto [ra, dec] = first->Plate->ToWcs().PixelToSky((kAlignW - 1) / 2.0 + c.offset, (kAlignH - 1) / 2.0);
        second->Plate->RaDeg = ra * 180 / std::numbers::pi;
        second->Plate->DecDeg = dec * 180 / std::numbers::pi;
        const PanelList panels{first, second};
        EXPECT_EQ(MosaicStitcher::SharedEdges(*first, panels), c.first);
        EXPECT_EQ(MosaicStitcher::SharedEdges(*second, panels), c.second);
        // Without a place on the sky nothing is shared.
        second->Plate->CdXX = second->Plate->CdYY = 0;
        EXPECT_EQ(MosaicStitcher::SharedEdges(*first, panels), (MosaicStitcher::SharedEdgeFlags{}));
    }
}

TEST(MosaicAlignment, TheFeatherRisesOverAClampedWidthOfAtLeastSixteenPixels) {
    MosaicLayout layout = AlignLayoutOf({AlignedPanelWith({})});
    MosaicStitcher::UpdatePanelBounds(layout);
    const PlaneSet planes{std::vector<float>(size_t(kAlignW) * kAlignH, 100.0f)};
    const MosaicStitcher::DataBounds bounds{2, 2, kAlignW - 3, kAlignH - 3};
    // The valid extent is 395 × 295; the feather is 295 × the fraction clamped to 0.03..0.45, and at
    // least 16 px. The pixel at column 10 of row 150 lies 8 px inside the left edge.
    struct Case {
        double fraction, width;
    };
    for (const Case c : {Case{0.01, 16}, Case{0.03, 16}, Case{0.2, 295 * 0.2}, Case{0.9, 295 * 0.45}}) {
        const auto warped = MosaicStitcher::WarpPanelToCanvas(layout.Panels[0], planes, layout, {}, c.fraction, bounds);
        ASSERT_EQ(warped->X0, 0);
        ASSERT_EQ(warped->Width, kAlignW);
        const size_t at = size_t(150) * size_t(warped->Width) + 10;
        const double t = 8 / c.width;
        EXPECT_NEAR(warped->Weight[at], std::max(1e-4, 0.5 - 0.5 * std::cos(std::numbers::pi * t)), 1e-5)
            << c.fraction;
        EXPECT_NEAR(warped->Planes[0][at], 100, 1e-3);
        // Outside the rectangle: no data, no weight.
        EXPECT_TRUE(std::isnan(warped->Planes[0][size_t(150) * size_t(warped->Width) + 1]));
        EXPECT_EQ(warped->Weight[size_t(150) * size_t(warped->Width) + 1], 0.0f);
        // Deep inside, the full weight.
        EXPECT_FLOAT_EQ(warped->Weight[size_t(150) * size_t(warped->Width) + 200], 1.0f);
    }
}
