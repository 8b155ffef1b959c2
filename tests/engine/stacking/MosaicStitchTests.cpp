// The stitcher on a 2×2 mosaic cut from one synthetic sky (tests/fixtures/mosaic_panels.py): each
// panel with its own astropy TAN WCS disturbed by about half a pixel, its own sky offset and
// gradient. The truth is the catalogue stars' true positions in every panel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stop_token>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine;
using namespace halvora::engine::stacking;
namespace fs = std::filesystem;

namespace {

struct Truth {
    double sigma = 0;
    int panels = 0;
    std::vector<fs::path> files;
    std::vector<bool> hasWcs;
    // panel → star id → true position
    std::vector<std::map<int, std::array<double, 2>>> stars;
};

Truth MakeMosaic(const std::string& name, const std::string& arguments) {
    const fs::path dir = fs::temp_directory_path() / ("orvella-mosaic-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/mosaic_panels.py' --out '" + dir.string() + "' " + arguments + " 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);
    Truth t;
    std::ifstream in(dir / "truth.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "sigma") s >> t.sigma;
        else if (key == "panel") {
            int k, w, h, wcs;
            s >> k >> w >> h >> wcs;
            t.files.push_back(dir / ("panel_" + std::to_string(k) + ".fits"));
            t.hasWcs.push_back(wcs != 0);
            ++t.panels;
        } else if (key == "star") {
            int k, id;
            double x, y;
            s >> k >> id >> x >> y;
            if (size_t(k) >= t.stars.size()) t.stars.resize(size_t(k) + 1);
            t.stars[k][id] = {x, y};
        }
    }
    return t;
}

PanelList Load(const Truth& t) {
    PanelList panels;
    for (const auto& f : t.files) panels.push_back(MosaicStitcher::LoadPanelFromFile(f));
    return panels;
}

// Where a panel puts a star on the canvas, with or without its alignment.
std::array<double, 2> OnCanvas(const MosaicPanel& p, const MosaicLayout& layout, std::array<double, 2> pixel,
                               bool aligned) {
    const auto [ra, dec] = p.Plate->ToWcs().PixelToSky(pixel[0], pixel[1]);
    const auto m = layout.SkyToMosaicPixel(ra, dec);
    if (!m) return {NAN, NAN};
    if (!aligned) return {m->first, m->second};
    const auto [x, y] = p.ApplyCanvasRefinement(m->first, m->second);
    return {x, y};
}

// RMS distance between the two canvas positions of every star that two panels share.
double OverlapRms(const Truth& t, const PanelList& panels, const MosaicLayout& layout, bool aligned, int* count) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < t.panels; ++i)
        for (int j = i + 1; j < t.panels; ++j)
            for (const auto& [id, pi] : t.stars[i]) {
                const auto it = t.stars[j].find(id);
                if (it == t.stars[j].end()) continue;
                const auto a = OnCanvas(*panels[i], layout, pi, aligned);
                const auto b = OnCanvas(*panels[j], layout, it->second, aligned);
                sum += (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
                ++n;
            }
    if (count) *count = n;
    return std::sqrt(sum / std::max(1, n));
}

double Median(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

// The largest sky step across the four seams: the median level of a 48-pixel band that only
// panel i covers (weight ≥ 0.5) against the band that only panel j covers on the far side of
// their overlap, over the same rows (or columns).
double LargestSeamStep(const MosaicResult& r) {
    const int W = r.Width, H = r.Height;
    const auto& warped = r.WarpedPanels;
    std::vector<std::vector<uint8_t>> solid(warped.size(), std::vector<uint8_t>(size_t(W) * H, 0));
    std::vector<int> covered(size_t(W) * H, 0);
    for (size_t k = 0; k < warped.size(); ++k) {
        const auto& p = *warped[k];
        for (int y = 0; y < p.Height; ++y)
            for (int x = 0; x < p.Width; ++x)
                if (p.Weight[size_t(y) * p.Width + x] > 0) {
                    const size_t c = size_t(p.Y0 + y) * W + p.X0 + x;
                    ++covered[c];
                    if (p.Weight[size_t(y) * p.Width + x] >= 0.5f) solid[k][c] = 1;
                }
    }
    const auto& plane = r.Planes[0];
    double worst = 0;
    // Horizontal neighbours (0, 1), (2, 3): walk rows; vertical (0, 2), (1, 3): walk columns.
    for (auto [i, j, horizontal] : {std::tuple{0, 1, true}, {2, 3, true}, {0, 2, false}, {1, 3, false}}) {
        std::vector<float> a, b;
        const int lines = horizontal ? H : W, length = horizontal ? W : H;
        for (int l = 0; l < lines; ++l) {
            const bool rows = horizontal;  // clang 14 cannot capture a structured binding
            auto at = [&](int s) { return rows ? size_t(l) * W + s : size_t(s) * W + l; };
            int lastI = -1, firstJ = -1;
            for (int s = 0; s < length; ++s) {
                const size_t c = at(s);
                if (covered[c] == 1 && solid[i][c]) lastI = s;
                if (covered[c] == 1 && solid[j][c] && firstJ < 0 && lastI >= 0) firstJ = s;
            }
            if (lastI < 48 || firstJ < 0 || firstJ + 48 > length) continue;
            bool clean = true;
            for (int s = lastI - 47; s <= lastI; ++s) clean = clean && covered[at(s)] == 1 && solid[i][at(s)];
            for (int s = firstJ; s < firstJ + 48; ++s) clean = clean && covered[at(s)] == 1 && solid[j][at(s)];
            if (!clean) continue;
            for (int s = lastI - 47; s <= lastI; ++s) a.push_back(plane[at(s)]);
            for (int s = firstJ; s < firstJ + 48; ++s) b.push_back(plane[at(s)]);
        }
        EXPECT_GT(a.size(), 48u * 100) << i << "-" << j;
        worst = std::max(worst, std::fabs(Median(a) - Median(b)));
    }
    return worst;
}

}  // namespace

TEST(MosaicStitch, TwoByTwoWithHalfPixelWcsErrorsAlignsAndBlendsWithoutSeams) {
    const Truth t = MakeMosaic("aligned", "--wcs-error 0.5");
    ASSERT_EQ(t.panels, 4);
    PanelList panels = Load(t);
    for (const auto& p : panels) {
        ASSERT_TRUE(p->HasWcs());
        EXPECT_EQ(p->Name, "Field · L");
        EXPECT_EQ(p->FrameCount, 20);
        EXPECT_EQ(p->ExposureSeconds, 1200);
        EXPECT_GT(p->Stars.size(), 50u);
    }
    const auto layout = MosaicStitcher::PlanLayout(panels, MosaicOptions());
    int pairs = 0;
    const double before = OverlapRms(t, panels, *layout, false, &pairs);
    const double after = OverlapRms(t, panels, *layout, true, nullptr);
    EXPECT_GT(pairs, 200);
    EXPECT_GT(before, 0.4);  // the disturbed plates alone disagree
    EXPECT_LT(after, 0.3);
    std::printf("overlap stars %d: RMS %.3f px before alignment, %.3f px after\n", pairs, before, after);
    for (const auto& p : panels) {
        EXPECT_FALSE(p->Warp->IsIdentity());
        ASSERT_EQ(p->Footprint.size(), 4u);
        EXPECT_LT(p->CanvasX0, p->CanvasX1);
    }

    core::ScopedCulture english(core::FormatCulture::English());
    std::vector<std::string> lines;
    double lastProgress = 0;
    const MosaicResult r = MosaicStitcher::Stitch(
        panels, MosaicOptions(), [&](double f) { lastProgress = f; },
        [&](const std::string& s) { lines.push_back(s); });
    EXPECT_EQ(lastProgress, 1);
    ASSERT_EQ(r.Planes.size(), 1u);
    ASSERT_TRUE(r.Plate.has_value());
    EXPECT_NEAR(r.Plate->PixelScaleArcsec, 1.5, 0.01);
    EXPECT_EQ(r.WarpedPanels.size(), 4u);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Planning celestial mosaic geometry & aligning overlap stars…");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Warping panel 2 of 4 (Field · L)…"), lines.end());
    const std::string head = "4 panels · " + std::to_string(r.Width) + "×" + std::to_string(r.Height) + " px · ";
    EXPECT_EQ(r.Summary.substr(0, head.size()), head);
    EXPECT_NE(r.Summary.find("(1.50″/px)"), std::string::npos) << r.Summary;

    const double step = LargestSeamStep(r);
    std::printf("largest seam step %.3f (sky noise %.1f)\n", step, t.sigma);
    EXPECT_LT(step, 0.5 * t.sigma);

    // The same panels blended without flattening or equalisation show their sky offsets: the
    // seam measure above does see steps.
    MosaicOptions raw;
    raw.EqualizeBackground = false;
    raw.FlattenPanelsFirst = false;
    const MosaicResult rough = MosaicStitcher::Stitch(panels, raw, {}, {}, {}, r.Layout.get());
    EXPECT_GT(LargestSeamStep(rough), 2 * t.sigma);

    // Re-blending on the binned preview matches the full-resolution blend at the sampled pixels,
    // with and without a trim.
    for (bool trimmed : {false, true}) {
        if (trimmed) panels[0]->Brightness = 0.5;
        const auto full = MosaicStitcher::RecomposeFromWarped(r.WarpedPanels, r.Width, r.Height, false, false);
        // A stand-in for the editor's sky fit, which this library does not link.
        int fits = 0;
        const auto cache = MosaicStitcher::BuildBinnedPreviewCache(
            r.WarpedPanels, r.Width, r.Height, r.Planes, 400,
            [&fits](const PlaneSet&, int32_t, int32_t, int32_t) { return ++fits, Stretch::Curve{}; });
        EXPECT_EQ(fits, 1);
        ASSERT_EQ(cache.SkyFits.size(), 1u);
        const auto binned = MosaicStitcher::ComposeBinnedPreviewPlanes(cache, false);
        ASSERT_EQ(binned.size(), 1u);
        int compared = 0, differ = 0;
        for (int by = 2; by < cache.BinnedHeight - 2; ++by)
            for (int bx = 2; bx < cache.BinnedWidth - 2; ++bx) {
                const float a = binned[0][size_t(by) * cache.BinnedWidth + bx];
                const float b = full[0][size_t(cache.Bin / 2 + by * cache.Bin) * r.Width + cache.Bin / 2 + bx * cache.Bin];
                if (a == 0 && b == 0) continue;
                ++compared;
                differ += std::fabs(a - b) > 1e-3f * std::max(1.0f, std::fabs(b));
            }
        EXPECT_GT(compared, 1000);
        EXPECT_LT(differ, compared / 100) << (trimmed ? "trimmed" : "plain");
    }
    panels[0]->ResetTrim();
}

// A 3×3 whose outer panels run to the field's edges: every panel's data count up to its edge crop
// on each side, shared or outer, so the canvas covers each panel to within the crop and the feather.
TEST(MosaicStitch, AThreeByThreeKeepsEveryPanelsDataUpToItsEdgeCrop) {
    const Truth t = MakeMosaic("grid3", "--grid 3 --width 2400 --height 1800 --stars 3000");
    ASSERT_EQ(t.panels, 9);
    PanelList panels = Load(t);
    for (double crop : {0.025, 0.0}) {
        SCOPED_TRACE(crop);
        MosaicOptions options;
        options.EdgeCropFraction = crop;
        const MosaicResult r = MosaicStitcher::Stitch(panels, options, {}, {});
        ASSERT_EQ(r.Planes.size(), 1u);
        ASSERT_EQ(r.WarpedPanels.size(), 9u);
        for (int k = 0; k < 9; ++k) {
            const MosaicPanel& p = *panels[k];
            const PlaneSet planes = p.PlaneLoader({});
            const auto b = MosaicStitcher::FindValidDataBounds(p, planes, p.Width, p.Height,
                                                               MosaicStitcher::SharedEdges(p, panels), crop);
            const double ex = std::max(2.0, std::round(p.Width * crop)), ey = std::max(2.0, std::round(p.Height * crop));
            EXPECT_LE(b.X0, ex + 2) << "panel " << k;
            EXPECT_LE(b.Y0, ey + 2) << "panel " << k;
            EXPECT_GE(b.X1, p.Width - 1 - ex - 2) << "panel " << k;
            EXPECT_GE(b.Y1, p.Height - 1 - ey - 2) << "panel " << k;
            // Points 6 px inside the crop along all four edges land on covered canvas.
            int missing = 0, tried = 0;
            for (int i = 1; i < 20; ++i) {
                const double tx = i / 20.0 * (p.Width - 1), ty = i / 20.0 * (p.Height - 1);
                for (const std::array<double, 2> at : {std::array{ex + 6, ty}, std::array{p.Width - 1 - ex - 6, ty},
                                                       std::array{tx, ey + 6}, std::array{tx, p.Height - 1 - ey - 6}}) {
                    const auto c = OnCanvas(p, *r.Layout, at, true);
                    const int cx = int(std::lround(c[0])), cy = int(std::lround(c[1]));
                    ++tried;
                    if (cx < 0 || cy < 0 || cx >= r.Width || cy >= r.Height) {
                        ++missing;
                        continue;
                    }
                    const float v = r.Planes[0][size_t(cy) * r.Width + cx];
                    missing += !std::isfinite(v) || v <= 0;
                }
            }
            EXPECT_EQ(missing, 0) << "panel " << k << ": " << missing << " of " << tried << " edge points uncovered";
        }
    }
}

TEST(MosaicStitch, PanelsWithoutWcsArePlacedByTheirStars) {
    const Truth t = MakeMosaic("stars", "--wcs-error 0.5 --no-wcs 0,1,2,3 --seed 11");
    PanelList panels = Load(t);
    for (const auto& p : panels) EXPECT_FALSE(p->HasWcs());
    MosaicOptions options;
    options.EqualizeBackground = false;  // placement is what is checked here
    core::ScopedCulture english(core::FormatCulture::English());
    const MosaicResult r = MosaicStitcher::Stitch(panels, options);
    for (const auto& p : panels) {
        ASSERT_TRUE(p->HasWcs());
        EXPECT_TRUE(p->PlateIsProvisional);
        EXPECT_NEAR(p->Plate->PixelScaleArcsec, 1.5, 0.01);
    }
    EXPECT_DOUBLE_EQ(panels[0]->Plate->RaDeg, 180);
    EXPECT_EQ(r.WarpedPanels.size(), 4u);
    EXPECT_LT(OverlapRms(t, panels, *r.Layout, true, nullptr), 0.3);
    // Nothing about the sky is known: no made-up plate solution for the mosaic.
    EXPECT_FALSE(r.Plate.has_value());
    EXPECT_TRUE(r.Layout->IsProvisional);
    EXPECT_EQ(r.Notes, std::vector<std::string>{"No panel was plate-solved, so the mosaic has no sky position."});
    // Neither the stand-in's field nor its scale is told as if measured.
    EXPECT_EQ(r.Summary, "4 panels · " + std::to_string(r.Width) + "×" + std::to_string(r.Height) +
                             " px · placed by their stars");
    for (const auto& p : panels) EXPECT_FALSE(p->HasSkyPosition());
}

TEST(MosaicStitch, PanelsWithPcAndCdeltCoordinatesArePlacedByThem) {
    // The same mosaic with its coordinates in the PC + CDELT form (as astropy writes them) and in
    // the CD form: both are plate-solved panels on the same canvas, none placed by its stars.
    const Truth pc = MakeMosaic("pc", "--wcs-error 0.5 --seed 9 --wcs-form pc");
    const Truth cd = MakeMosaic("pc-as-cd", "--wcs-error 0.5 --seed 9 --wcs-form cd");
    PanelList panels = Load(pc), reference = Load(cd);
    for (size_t k = 0; k < panels.size(); ++k) {
        ASSERT_TRUE(panels[k]->HasWcs()) << k;
        EXPECT_NEAR(panels[k]->Plate->PixelScaleArcsec, 1.5, 1e-6);
        EXPECT_NEAR(panels[k]->Plate->RotationDeg, reference[k]->Plate->RotationDeg, 1e-9);
        EXPECT_NEAR(panels[k]->Plate->RaDeg, reference[k]->Plate->RaDeg, 1e-9);
    }
    MosaicOptions options;
    options.EqualizeBackground = false;  // placement is what is checked here
    core::ScopedCulture english(core::FormatCulture::English());
    const MosaicResult r = MosaicStitcher::Stitch(panels, options);
    for (const auto& p : panels) EXPECT_FALSE(p->PlateIsProvisional);
    EXPECT_FALSE(r.Layout->IsProvisional);
    ASSERT_TRUE(r.Plate.has_value());
    EXPECT_TRUE(r.Notes.empty());
    EXPECT_NE(r.Summary.find("(1.50″/px)"), std::string::npos) << r.Summary;
    EXPECT_LT(OverlapRms(pc, panels, *r.Layout, true, nullptr), 0.3);
    const auto layout = MosaicStitcher::PlanLayout(reference, options);
    EXPECT_EQ(r.Width, layout->Width);
    EXPECT_EQ(r.Height, layout->Height);
    EXPECT_NEAR(r.Layout->RaRad, layout->RaRad, 1e-12);
    EXPECT_NEAR(r.Layout->DecRad, layout->DecRad, 1e-12);
}

TEST(MosaicStitch, OneUnsolvedPanelJoinsTheSolvedOnes) {
    const Truth t = MakeMosaic("mixed", "--wcs-error 0.5 --no-wcs 3 --seed 5");
    PanelList panels = Load(t);
    ASSERT_FALSE(panels[3]->HasWcs());
    const auto layout = MosaicStitcher::PlanLayout(panels, MosaicOptions());
    ASSERT_TRUE(panels[3]->HasWcs());
    EXPECT_FALSE(panels[3]->PlateIsProvisional);
    EXPECT_FALSE(layout->IsProvisional);
    EXPECT_LT(OverlapRms(t, panels, *layout, true, nullptr), 0.3);
}

TEST(MosaicStitch, LayoutFailures) {
    try {
        MosaicStitcher::PlanLayout({}, MosaicOptions());
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "At least one panel is required.");
    }
    auto starless = std::make_shared<MosaicPanel>();
    starless->Width = 100;
    starless->Height = 100;
    auto other = std::make_shared<MosaicPanel>();
    other->Width = 100;
    other->Height = 100;
    // The first panel gets the stand-in position; the other has no stars to be placed by.
    const auto layout = MosaicStitcher::PlanLayout({starless, other}, MosaicOptions());
    EXPECT_TRUE(starless->HasWcs());
    EXPECT_FALSE(other->HasWcs());
    EXPECT_EQ(layout->Width, 108 + 2);
    EXPECT_EQ(layout->Panels.size(), 2u);
}

TEST(MosaicStitch, ScaleAndSizeLimits) {
    auto panel = [](int w, int h) {
        auto p = std::make_shared<MosaicPanel>();
        p->Width = w;
        p->Height = h;
        solve::PlateSolution s;
        s.RaDeg = 10;
        s.DecDeg = 40;
        s.PixelScaleArcsec = 2;
        s.SensorWidth = w;
        s.SensorHeight = h;
        s.CdXX = -2 * 4.84813681109536e-6;
        s.CdYY = 2 * 4.84813681109536e-6;
        p->Plate = s;
        return p;
    };
    MosaicOptions o;
    o.ScaleFactor = 4;  // used as 2
    auto l = MosaicStitcher::PlanLayout({panel(40, 30)}, o);
    EXPECT_NEAR(l->ScaleRad, 1 * 4.84813681109536e-6, 1e-15);
    // Extents 39·2 + 8 = 86 and 29·2 + 8 = 66 (give or take rounding of the projection): the
    // smallest even numbers at least ⌈a⌉ + 2.
    EXPECT_GE(l->Width, 88);
    EXPECT_LE(l->Width, 90);
    EXPECT_GE(l->Height, 68);
    EXPECT_LE(l->Height, 70);
    o.ScaleFactor = 1;
    l = MosaicStitcher::PlanLayout({panel(20, 20)}, o);
    EXPECT_EQ(l->Width, 66);  // a = 64 at least, then ⌈64⌉ + 2
    EXPECT_EQ(l->Height, 66);
    o.MaxOutputDimension = 500;  // used as 2048
    l = MosaicStitcher::PlanLayout({panel(6000, 1000)}, o);
    EXPECT_GE(l->Width, 2050);
    EXPECT_LE(l->Width, 2052);
    EXPECT_NEAR(l->ScaleRad / (2 * 4.84813681109536e-6), (5999.0 + 8) / 2048, 1e-3);
}

TEST(MosaicStitch, PanelsCutFromA3000By2200Sky) {
    const Truth t = MakeMosaic("large", "--width 3000 --height 2200 --stars 6000 --wcs-error 0.5 --seed 3");
    PanelList panels = Load(t);
    core::ScopedCulture english(core::FormatCulture::English());
    const MosaicResult r = MosaicStitcher::Stitch(panels, MosaicOptions());
    int pairs = 0;
    const double before = OverlapRms(t, panels, *r.Layout, false, &pairs);
    const double after = OverlapRms(t, panels, *r.Layout, true, nullptr);
    std::printf("overlap stars %d: RMS %.3f px before alignment, %.3f px after\n", pairs, before, after);
    EXPECT_GT(pairs, 1000);
    EXPECT_LT(after, 0.3);
    const double step = LargestSeamStep(r);
    std::printf("largest seam step %.3f (sky noise %.1f)\n", step, t.sigma);
    EXPECT_LT(step, 0.5 * t.sigma);
}

namespace {

// The median of a channel's covered pixels, and of its difference to another set of planes.
double MedianOf(std::vector<float> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

TEST(MosaicStitch, TheFinalGradientRemovalIsTheBlendsOwnAndLeavesTheWarpedPanelsAsTheyWere) {
    // Panels with their own sky offsets and gradients: after the panels are flattened one by one
    // the blend of the whole mosaic still holds a residual gradient, which the stitch removes as
    // part of RecomposeFromWarped. The warped panels keep what they held, so a later blend of
    // them without the removal (a trimmed mosaic, the fine-tuning preview) shows that gradient.
    const Truth t = MakeMosaic("final-removal", "--wcs-error 0.5 --seed 4");
    PanelList panels = Load(t);
    MosaicOptions options;
    ASSERT_TRUE(options.FlattenPanelsFirst);
    const MosaicResult r = MosaicStitcher::Stitch(panels, options);
    ASSERT_EQ(r.Planes.size(), 1u);
    const int W = r.Width, H = r.Height;
    // The stitch's blend is RecomposeFromWarped with the flattening on, bit for bit.
    const PlaneSet again = MosaicStitcher::RecomposeFromWarped(r.WarpedPanels, W, H, options.MultiBandBlend, true);
    EXPECT_TRUE(again == r.Planes);
    // Blended without it, the panels bring back the plane the removal took out: the quarters of
    // the canvas differ from the stitch by different amounts.
    const PlaneSet plain = MosaicStitcher::RecomposeFromWarped(r.WarpedPanels, W, H, options.MultiBandBlend, false);
    std::vector<double> quarters;
    for (int q = 0; q < 4; ++q) {
        std::vector<float> d;
        for (int y = (q / 2) * H / 2; y < (q / 2 + 1) * H / 2; y += 2)
            for (int x = (q % 2) * W / 2; x < (q % 2 + 1) * W / 2; x += 2) {
                const size_t i = size_t(y) * W + x;
                const float a = r.Planes[0][i], b = plain[0][i];
                if (a > 1e-3f && b > 1e-3f) d.push_back(b - a);
            }
        ASSERT_GT(d.size(), 1000u);
        quarters.push_back(MedianOf(d));
    }
    const auto [low, high] = std::minmax_element(quarters.begin(), quarters.end());
    std::printf("removed gradient across the quarters: %.3f (sky noise %.1f)\n", *high - *low, t.sigma);
    EXPECT_GT(*high - *low, 0.1 * t.sigma);
}

}  // namespace

TEST(MosaicStitch, AMonoPanelFeedsAllThreeChannelsOfAColourMosaic) {
    const Truth colour = MakeMosaic("mono-in-colour-rgb", "--wcs-error 0.5 --colour --seed 8");
    const Truth mono = MakeMosaic("mono-in-colour-l", "--wcs-error 0.5 --seed 8");
    PanelList panels = Load(colour);
    panels[3] = MosaicStitcher::LoadPanelFromFile(mono.files[3]);
    ASSERT_EQ(panels[3]->Channels, 1);
    MosaicOptions options;
    options.EqualizeBackground = false;  // no per-channel equalisation between warp and result
    options.FlattenPanelsFirst = false;
    const MosaicResult r = MosaicStitcher::Stitch(panels, options);
    ASSERT_EQ(r.Planes.size(), 3u);
    const auto found = std::find_if(r.WarpedPanels.begin(), r.WarpedPanels.end(),
                                    [&](const auto& w) { return w->Panel == panels[3]; });
    ASSERT_NE(found, r.WarpedPanels.end());
    const WarpedPanel& w = **found;
    ASSERT_EQ(w.Planes.size(), 3u);
    // One plane warped three times; afterwards only the colour floor moved red and blue, each by
    // one amount.
    for (const size_t c : {size_t(0), size_t(2)}) {
        std::vector<float> d;
        for (size_t i = 0; i < w.Weight.size(); ++i)
            if (w.Weight[i] > 0 && std::isfinite(w.Planes[1][i])) d.push_back(w.Planes[c][i] - w.Planes[1][i]);
        ASSERT_GT(d.size(), w.Weight.size() / 2);
        const auto [low, high] = std::minmax_element(d.begin(), d.end());
        EXPECT_LT(*high - *low, 1e-3) << "channel " << c;
    }
    // The mosaic holds the panel in every channel: where only it covers the canvas, all three
    // channels carry its stars and sky.
    int covered = 0;
    for (int y = 0; y < w.Height; y += 7)
        for (int x = 0; x < w.Width; x += 7) {
            const size_t i = size_t(y) * w.Width + x;
            if (!(w.Weight[i] >= 0.999f)) continue;
            const size_t k = size_t(w.Y0 + y) * r.Width + w.X0 + x;
            for (int c = 0; c < 3; ++c) ASSERT_GT(r.Planes[size_t(c)][k], 100.0f) << c;
            ++covered;
        }
    EXPECT_GT(covered, 1000);
}

TEST(MosaicStitch, ACancelledStitchStopsBeforeTheNextPanelAndARetryFinishes) {
    const Truth t = MakeMosaic("cancel", "--wcs-error 0.5 --seed 6");
    PanelList panels = Load(t);
    MosaicOptions options;
    // Already cancelled: nothing is planned.
    {
        std::stop_source stopped;
        stopped.request_stop();
        std::vector<std::string> lines;
        EXPECT_THROW(MosaicStitcher::Stitch(panels, options, {}, [&](const std::string& s) { lines.push_back(s); },
                                            stopped.get_token()),
                     CancelledError);
        EXPECT_TRUE(lines.empty());
    }
    // Cancelled while the second panel loads (its warp stops), or once it is warped (the check
    // before the next panel stops): the third panel is never loaded.
    int loads = 0;
    bool stopInLoad = false;
    std::stop_source source;
    for (const auto& p : panels) {
        auto load = p->PlaneLoader;
        p->PlaneLoader = [load, &loads, &stopInLoad, &source](std::stop_token stop) {
            PlaneSet planes = load(stop);
            if (++loads == 2 && stopInLoad) source.request_stop();
            return planes;
        };
    }
    for (const bool duringLoad : {true, false}) {
        SCOPED_TRACE(duringLoad ? "during the load" : "after the warp");
        loads = 0;
        stopInLoad = duringLoad;
        source = std::stop_source();
        std::vector<std::string> lines;
        int warped = 0;
        const auto progress = [&](double f) {
            warped = int(std::lround(f / 0.45 * 4));
            if (!duringLoad && warped == 2) source.request_stop();
        };
        EXPECT_THROW(MosaicStitcher::Stitch(panels, options, progress,
                                            [&](const std::string& s) { lines.push_back(s); }, source.get_token()),
                     CancelledError);
        EXPECT_EQ(loads, 2);
        EXPECT_EQ(warped, duringLoad ? 1 : 2);
        for (const auto& line : lines) {
            EXPECT_EQ(line.find("3 of 4"), std::string::npos) << line;
            EXPECT_EQ(line.find("blending"), std::string::npos) << line;
        }
    }
    // The retry with a fresh token runs the whole stitch.
    loads = 0;
    stopInLoad = false;
    double progress = 0;
    const MosaicResult r = MosaicStitcher::Stitch(panels, options, [&](double f) { progress = f; });
    EXPECT_EQ(loads, 4);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(r.WarpedPanels.size(), 4u);
}

TEST(MosaicStitch, ALayoutWithNoPlacedPanelFailsBeforeAnyWarping) {
    auto layout = std::make_shared<MosaicLayout>();
    layout->Width = 200;
    layout->Height = 100;
    layout->ScaleRad = 1.5 * 4.84813681109536e-6;
    auto empty = std::make_shared<MosaicPanel>();  // no size, so no stand-in position either
    for (const PanelList& panels : {PanelList{}, PanelList{empty}}) {
        std::vector<std::string> lines;
        try {
            MosaicStitcher::Stitch(panels, MosaicOptions(), {}, [&](const std::string& s) { lines.push_back(s); }, {},
                                   layout.get());
            ADD_FAILURE() << "no error for " << panels.size() << " panels";
        } catch (const InvalidDataError& e) {
            EXPECT_STREQ(e.what(), "None of the panels has a place on the mosaic canvas.");
        }
        EXPECT_EQ(lines, std::vector<std::string>{"Planning celestial mosaic geometry & aligning overlap stars…"});
    }
}

TEST(MosaicStitch, StoredTrimsComeInOnlyWhenNoPanelHasOneAndATrimmedMosaicIsNotFlattenedAgain) {
    const Truth t = MakeMosaic("trims", "--wcs-error 0.5 --seed 6");
    MosaicOptions options;
    MosaicPanelTrim stored;
    stored.Key = "#1:old name";  // found by its position, whatever the name
    stored.Brightness = 0.4;
    options.PanelTrims = std::vector{stored};
    struct Case {
        const char* name;
        double contrastOfPanel0;  // a trim the panel has before the stitch
        double expectedBrightnessOfPanel1;
    };
    for (const Case c : {Case{"untrimmed panels", 0, 0.4}, Case{"panel 0 already trimmed", 0.3, 0}}) {
        SCOPED_TRACE(c.name);
        PanelList panels = Load(t);
        panels[0]->Contrast = c.contrastOfPanel0;
        const MosaicResult r = MosaicStitcher::Stitch(panels, options);
        EXPECT_EQ(panels[0]->Contrast, c.contrastOfPanel0);
        EXPECT_EQ(panels[1]->Brightness, c.expectedBrightnessOfPanel1);
        // Either way a panel is trimmed, so the mosaic is the plain blend of the warped panels: no
        // gradient removal of the whole mosaic came after it.
        const PlaneSet blended =
            MosaicStitcher::RecomposeFromWarped(r.WarpedPanels, r.Width, r.Height, options.MultiBandBlend, false);
        ASSERT_EQ(blended.size(), r.Planes.size());
        EXPECT_TRUE(blended == r.Planes);
    }
    // Without any trim the mosaic's own gradient removal runs and changes the blend.
    MosaicOptions plain;
    PanelList panels = Load(t);
    const MosaicResult r = MosaicStitcher::Stitch(panels, plain);
    const PlaneSet blended = MosaicStitcher::RecomposeFromWarped(r.WarpedPanels, r.Width, r.Height, plain.MultiBandBlend,
                                                                 false);
    EXPECT_FALSE(blended == r.Planes);
}
