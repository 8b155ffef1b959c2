// Mosaic records, their text forms, trims and the small pieces of geometry and arithmetic the
// stitcher is built from.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Leaves the remaining values of the trim at their defaults; brightness 0 and saturation 1 are the
// neutral values, so Trim(key) alone changes nothing.
MosaicPanelTrim Trim(std::string key, double brightness = 0, double saturation = 1) {
    MosaicPanelTrim t;
    t.Key = std::move(key);
    t.Brightness = brightness;
    t.Saturation = saturation;
    return t;
}

std::shared_ptr<MosaicPanel> Named(std::string name, std::string path = "") {
    auto p = std::make_shared<MosaicPanel>();
    p->Name = std::move(name);
    p->Path = std::move(path);
    return p;
}

}  // namespace

TEST(MosaicOptions, TextFormsOfTheStartValues) {
    // Number formats follow the culture in force, so the scope object has to live until the last
    // expectation; otherwise the decimal sign would depend on the culture set outside the test.
    core::ScopedCulture english(core::FormatCulture::English());
    MosaicOptions o;
    EXPECT_EQ(o.Describe(), "TAN, 100%, feather 18%, edge crop 2.5%, panel grad deg 2");
    EXPECT_EQ(o.ToString(), "Mosaic(GnomonicTan,1,0.18,True,True,12000,True,False,BuiltIn,2,False,False,0.3,0.025,[])");
}

TEST(MosaicOptions, DescribeParts) {
    core::ScopedCulture english(core::FormatCulture::English());
    struct Case {
        MosaicOptions options;
        std::string text;
    };
    MosaicOptions ai;
    ai.PanelGradientMethod = GradientMethod::Ai;
    // Three trims against one in the next case cover the plural and the singular wording of the
    // last part.
    ai.PanelTrims = std::vector{Trim("#0:a", 0.1), Trim("#1:b", 0.1), Trim("#2:c", 0.1)};
    MosaicOptions stg;
    stg.Projection = MosaicProjection::Stereographic;
    stg.ScaleFactor = 0.5;
    // A crop of 0.2 % is left out of the text, while the start value of 2.5 % is listed.
    stg.EdgeCropFraction = 0.002;
    stg.PanelGradientMethod = GradientMethod::SampleFree;
    stg.PanelGradientDegree = 4;
    stg.PanelTrims = std::vector{Trim("#0:a", 0.2)};
    MosaicOptions plain;
    // With flattening off the gradient part disappears, and a trim list that is present but empty
    // adds no "fine-tuned" part.
    plain.FlattenPanelsFirst = false;
    plain.PanelTrims = std::vector<MosaicPanelTrim>{};
    const Case cases[] = {
        {ai, "TAN, 100%, feather 18%, edge crop 2.5%, panel GraXpert AI, 3 panels fine-tuned"},
        {stg, "STG, 50%, feather 18%, panel GraXpert deg 4, 1 panel fine-tuned"},
        {plain, "TAN, 100%, feather 18%, edge crop 2.5%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.options.Describe(), c.text);
}

TEST(MosaicOptions, BothTextFormsFollowTheUserCulture) {
    MosaicOptions o;
    o.ScaleFactor = 1.256;
    // A trailing 5 goes up and not to the even digit: 0.0125 becomes 0.013 in one form and 1.3 %
    // in the other, where rounding to even would give 0.012 and 1.2 %.
    o.EdgeCropFraction = 0.0125;
    o.PanelGradientSmoothing = 0.35;
    o.PanelTrims = std::vector{Trim("#0:M31", -0.05, 1.25)};
    {
        core::ScopedCulture english(core::FormatCulture::English());
        EXPECT_EQ(o.ToString(),
                  "Mosaic(GnomonicTan,1.26,0.18,True,True,12000,True,False,BuiltIn,2,False,False,0.35,0.013,"
                  "[#0:M31:-0.05,0,0,0,0,0,0,1.25])");
    }
    // In this culture the decimal comma looks the same as the field separator, so the text
    // "1,26,0,18" cannot be split back into its fields by the commas.
    core::ScopedCulture german(core::FormatCulture::German());
    EXPECT_EQ(o.ToString(),
              "Mosaic(GnomonicTan,1,26,0,18,True,True,12000,True,False,BuiltIn,2,False,False,0,35,0,013,"
              "[#0:M31:-0,05,0,0,0,0,0,0,1,25])");
    EXPECT_EQ(o.Describe(), "TAN, 126 %, feather 18 %, edge crop 1,3 %, panel grad deg 2, 1 panel fine-tuned");
}

TEST(MosaicOptions, OneTrimInTheIdentityText) {
    MosaicOptions o;
    MosaicPanelTrim t = Trim("#0:M31 · L", 0.12, 1.1);
    // Background is the third of the eight numbers behind the key; brightness is the first and
    // saturation the last. The order is part of the expected text.
    t.Background = -0.05;
    o.PanelTrims = std::vector{t};
    const std::string text = o.ToString();
    const std::string tail = ",[#0:M31 · L:0.12,0,-0.05,0,0,0,0,1.1])";
    // Guards the subtraction below: the sizes are unsigned, so a text shorter than the tail would
    // wrap round to a huge start position and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(MosaicOptions, TrimKeysAndValuesAreWrittenAsTheyAre) {
    core::ScopedCulture english(core::FormatCulture::English());
    MosaicOptions o;
    o.ScaleFactor = 0.755;
    o.FeatherFraction = 0.1234;
    o.Projection = MosaicProjection::Stereographic;
    o.PanelGradientMethod = GradientMethod::SampleFree;
    o.PanelGradientDivide = true;
    o.MaxOutputDimension = 24000;
    // The key contains the very signs that separate keys, values and trims, and they come out
    // unescaped. The text can therefore be compared, but not reliably parsed.
    MosaicPanelTrim odd = Trim("#0:North; (core), [west]\\x:y", 0.5, 1.2);
    // Trim values keep at most four decimals and lose trailing zeros: -0.30004 is written as -0.3
    // and 0.123456 as 0.1235. Feather keeps three, so 0.1234 above gives 0.123.
    odd.TiltX = -0.30004;
    odd.RedCyan = 0.123456;
    o.PanelTrims = std::vector{odd, Trim("#1:plain", -0.25)};
    EXPECT_EQ(o.ToString(),
              "Mosaic(Stereographic,0.76,0.123,True,True,24000,True,False,SampleFree,2,True,False,0.3,0.025,"
              "[#0:North; (core), [west]\\x:y:0.5,0,0,0,-0.3,0.1235,0,1.2;#1:plain:-0.25,0,0,0,0,0,0,1])");
}

TEST(MosaicOptions, EqualityTolerancesAndTrimLists) {
    MosaicOptions a, b;
    // The tolerance lies between 5e-7, which still counts as equal, and 2e-6, which does not.
    // Options that compare equal must also hash equal, so the hash may not react to a difference
    // this small.
    b.ScaleFactor = 1 + 5e-7;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.Hash(), b.Hash());
    b.ScaleFactor = 1 + 2e-6;
    EXPECT_NE(a, b);
    MosaicOptions empty;
    // An empty trim list and no list at all mean the same for equality and for both text forms.
    empty.PanelTrims = std::vector<MosaicPanelTrim>{};
    EXPECT_EQ(a, empty);
    EXPECT_EQ(a.ToString(), empty.ToString());
    EXPECT_EQ(a.Describe(), empty.Describe());
    MosaicOptions t1, t2;
    t1.PanelTrims = std::vector{Trim("#0:x", 0.1)};
    t2.PanelTrims = std::vector{Trim("#0:X", 0.1)};
    EXPECT_NE(t1, t2);  // keys compare case-sensitively
    MosaicOptions other;
    other.MaxOutputDimension = 8000;
    EXPECT_NE(a, other);
}

TEST(MosaicPanel, ManualTrimThresholdAndExposure) {
    MosaicPanel p;
    EXPECT_FALSE(p.HasManualTrim());
    // A trim counts as manual only beyond a small threshold: 0.00005 away from the neutral
    // saturation is ignored, 0.0002 is not.
    p.Saturation = 1.00005;
    EXPECT_FALSE(p.HasManualTrim());
    p.Saturation = 1.0002;
    EXPECT_TRUE(p.HasManualTrim());
    p.ResetTrim();
    EXPECT_FALSE(p.HasManualTrim());
    p.ExposureSeconds = 3600;
    // Without a frame count the result is 0 instead of a division by zero; with 30 frames it is
    // 3600 / 30 = 120 s.
    EXPECT_EQ(p.ExposurePerFrame(), 0);
    p.FrameCount = 30;
    EXPECT_DOUBLE_EQ(p.ExposurePerFrame(), 120);
    // A new panel already has an identity warp and a callable plane loader, so both can be used
    // here without being set first.
    EXPECT_TRUE(p.Warp->IsIdentity());
    EXPECT_TRUE(p.PlaneLoader({}).empty());
}

TEST(MosaicPanel, TrimKeysFindTheirPanels) {
    PanelList panels;
    // Eleven panels are needed so that the key "#10:" exists and a reader that stops after the
    // first digit would be caught putting its trim on panel 1.
    for (int i = 0; i < 11; ++i) panels.push_back(Named("P" + std::to_string(i), "/d/p" + std::to_string(i) + ".fits"));
    panels[3]->Name = "New name";
    panels[5]->Name = "m31";
    // A blank name cannot identify a panel, so this one has to be found, and later exported, by
    // its path.
    panels[6]->Name = " ";
    panels[2]->Brightness = 0.7;  // every panel is reset first
    // Covers the ways a key finds its panel. An index wins even if the name has changed since
    // ("#3:Old name") or is absent ("#1:", "#7"). A key without an index is matched against the
    // name ("M31" finds "m31") or the path ("/D/P6.FITS"), both regardless of case.
    MosaicPanel::ImportPanelTrims(panels, std::vector{Trim("#3:Old name", 0.3), Trim("M31", 0.5),
                                                      Trim("#1:", 0.9), Trim("#10:M33", 0.2),
                                                      Trim("/D/P6.FITS", 0.4), Trim("#7", 0.6)});
    EXPECT_DOUBLE_EQ(panels[3]->Brightness, 0.3);
    EXPECT_DOUBLE_EQ(panels[5]->Brightness, 0.5);
    EXPECT_DOUBLE_EQ(panels[1]->Brightness, 0.9);
    EXPECT_DOUBLE_EQ(panels[10]->Brightness, 0.2);
    EXPECT_DOUBLE_EQ(panels[6]->Brightness, 0.4);
    EXPECT_DOUBLE_EQ(panels[7]->Brightness, 0.6);
    EXPECT_DOUBLE_EQ(panels[2]->Brightness, 0);
    EXPECT_DOUBLE_EQ(panels[0]->Brightness, 0);

    EXPECT_EQ(panels[6]->ToPanelTrim(6).Key, "#6:/d/p6.fits");
    const auto exported = MosaicPanel::ExportPanelTrims(panels);
    // Only panels with a manual trim are exported, in panel order: 1, 3, 5, 6, 7 and 10. The keys
    // carry the current names, so importing under an old name and exporting again renews the key.
    ASSERT_EQ(exported.size(), 6u);
    EXPECT_EQ(exported[0].Key, "#1:P1");
    EXPECT_EQ(exported[1].Key, "#3:New name");
}

TEST(MosaicLayout, SkyAndCanvasAreExactInverses) {
    for (auto projection : {MosaicProjection::GnomonicTan, MosaicProjection::Stereographic}) {
        MosaicLayout l;
        l.RaRad = 1.2;
        l.DecRad = 0.6;
        // 1.5 arcseconds a pixel, expressed in radians; one arcsecond is π / 648000, about
        // 4.848e-6.
        l.ScaleRad = 1.5 * 4.84813681109536e-6;
        l.RotationRad = 0.3;
        l.Width = 3001;
        l.Height = 2001;
        l.Projection = projection;
        // The tangent point sits on the centre pixel, (3001 - 1) / 2 = 1500 and (2001 - 1) / 2 =
        // 1000. The odd sizes make it a whole pixel.
        const auto [ra, dec] = l.MosaicPixelToSky(1500, 1000);
        EXPECT_NEAR(ra, 1.2, 1e-12);
        EXPECT_NEAR(dec, 0.6, 1e-12);
        for (auto [x, y] : {std::pair{0.0, 0.0}, {2999.5, 17.25}, {123.0, 1999.0}}) {
            const auto [r, d] = l.MosaicPixelToSky(x, y);
            const auto back = l.SkyToMosaicPixel(r, d);
            // The way back to the canvas yields an optional, so the test must stop here before the
            // result is dereferenced.
            ASSERT_TRUE(back);
            EXPECT_NEAR(back->first, x, 1e-6);
            EXPECT_NEAR(back->second, y, 1e-6);
        }
        // East to the left at rotation 0: a larger right ascension lands at a smaller x.
        l.RotationRad = 0;
        // The step is 1e-4 × cos 0.6 / 7.27e-6, about 11 pixels, so the point lands near x = 1489,
        // clearly left of the centre.
        const auto east = l.SkyToMosaicPixel(1.2 + 1e-4, 0.6);
        ASSERT_TRUE(east);
        EXPECT_LT(east->first, 1500);
    }
}

TEST(PanelDistortionWarp, BasisClampAndInverse) {
    double basis[8];
    // The offset from the centre is divided by the radius and then clamped: (300 - 0) / 100 = 3
    // becomes 1.6, which keeps the cubic terms from growing without limit far outside. The other
    // coordinate is at the centre and gives 0.
    PanelDistortionWarp::FillBasis(basis, 8, 300, 100, 0, 100, 100);
    EXPECT_DOUBLE_EQ(basis[1], 1.6);
    EXPECT_DOUBLE_EQ(basis[3], 1.6 * 1.6);
    EXPECT_DOUBLE_EQ(basis[6], 1.6 * 1.6 * 1.6);
    // The nines act as markers. With a count of 3 only the first three terms are written, so index
    // 3 must still hold 9.
    double three[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    PanelDistortionWarp::FillBasis(three, 3, 50, 150, 0, 100, 100);
    EXPECT_DOUBLE_EQ(three[0], 1);
    EXPECT_DOUBLE_EQ(three[2], 0.5);
    EXPECT_DOUBLE_EQ(three[3], 9);

    const auto& id = *PanelDistortionWarp::Identity();
    EXPECT_TRUE(id.IsIdentity());
    EXPECT_EQ(id.Radius(), 64);
    EXPECT_EQ(id.EvaluateDelta(10, 20), std::pair(0.0, 0.0));
    // Identity has to hand the point back bit for bit, hence the exact comparison, whereas the
    // inverse of a real warp below is only held to a thousandth of a pixel.
    EXPECT_EQ(id.ApplyInverse(10.5, 20.25), std::pair(10.5, 20.25));

    const PanelDistortionWarp w({0.4, 0.3, -0.2, 0.1, 0.05, -0.1, 0.02, 0.01},
                                {-0.3, 0.1, 0.25, -0.05, 0.1, 0.05, -0.02, 0.03}, 500, 400, 600);
    EXPECT_FALSE(w.IsIdentity());
    for (auto [x, y] : {std::pair{500.0, 400.0}, {100.0, 50.0}, {900.0, 777.0}}) {
        const auto f = w.ApplyForward(x, y);
        const auto back = w.ApplyInverse(f.first, f.second);
        EXPECT_NEAR(back.first, x, 1e-3);
        EXPECT_NEAR(back.second, y, 1e-3);
    }
}

TEST(MosaicStitcher, SolveLinearSystemSkipsEmptyColumns) {
    // The second unknown appears in no equation. It is set to 0 and the rest is still solved,
    // instead of the whole system being refused as singular.
    const auto x = MosaicStitcher::SolveLinearSystem({1, 0, 0, 0}, {1, 0});
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, (std::vector<double>{1, 0}));
    // A right-hand side that is not finite gives no result at all, so callers have to test the
    // optional.
    EXPECT_FALSE(MosaicStitcher::SolveLinearSystem({1, 0, 0, 1}, {std::nan(""), 0}));
    // The equations are 2a + b = 3 and a + 3b = 5, with the matrix stored as one flat array; a =
    // 0.8 and b = 1.4 satisfy both.
    const std::vector<double> m = {2, 1, 1, 3};
    const std::vector<double> b = {3, 5};
    const auto y = MosaicStitcher::SolveLinearSystem(m, b);
    ASSERT_TRUE(y);
    EXPECT_NEAR((*y)[0], 0.8, 1e-12);
    EXPECT_NEAR((*y)[1], 1.4, 1e-12);
    EXPECT_EQ(m, (std::vector<double>{2, 1, 1, 3}));  // the caller's arrays stay
}

TEST(MosaicStitcher, LanczosKernelAndSampling) {
    // The formula is 0 / 0 at the centre, so exactly 1 has to come from a separate case, and the
    // kernel is cut to exactly 0 at 3. At 1 the value comes from sin π, which in floating point is
    // only nearly 0.
    EXPECT_EQ(MosaicStitcher::Lanczos3(0), 1);
    EXPECT_EQ(MosaicStitcher::Lanczos3(3), 0);
    EXPECT_EQ(MosaicStitcher::Lanczos3(-1.5), MosaicStitcher::Lanczos3(1.5));
    EXPECT_NEAR(MosaicStitcher::Lanczos3(1), 0, 1e-15);

    const int W = 16, H = 16;
    std::vector<float> ramp(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ramp[y * W + x] = 100 + 2.0f * x + 3.0f * y;
    // The windowed kernel reproduces a linear ramp only approximately, hence the tolerance of
    // 0.05. Next to the edge its six columns no longer fit, and bilinear sampling, which is exact
    // on a ramp, allows a much tighter one.
    EXPECT_NEAR(MosaicStitcher::SampleLanczos3(ramp, W, H, 7.25, 8.5), 100 + 14.5 + 25.5, 0.05);
    EXPECT_NEAR(MosaicStitcher::SampleLanczos3(ramp, W, H, 0.5, 0.25), 100 + 1 + 0.75, 1e-4);  // bilinear edge

    // Ringing next to a bright star is cut off at the darkest of the four nearest pixels.
    std::vector<float> star(W * H, 100.0f);
    // The star is 1.5 columns from the sample point at x = 8.5, in a negative lobe of the kernel.
    // Without the cut-off it would pull the result far below 0, although the four nearest pixels
    // are all 100. The limit is 98.
    star[8 * W + 10] = 10000;
    const float v = MosaicStitcher::SampleLanczos3(star, W, H, 8.5, 8.5);
    EXPECT_GE(v, 0.98f * 100);
    // This pixel is not among the four nearest to (7.5, 7.5), but it lies inside the kernel's
    // window of columns and rows 5 to 10. One missing value there makes the whole sample missing.
    star[9 * W + 9] = kNaN;
    EXPECT_TRUE(std::isnan(MosaicStitcher::SampleLanczos3(star, W, H, 7.5, 7.5)));
}

TEST(MosaicStitcher, OverlapPairsNeedAConsistentMajority) {
    std::vector<MosaicStitcher::OverlapStarPair> candidates;
    // Each pair holds two panel indices and the star's position in both. All eight start with the
    // same offset of (2, 1).
    for (int k = 0; k < 8; ++k) candidates.push_back({0, 1, 10.0 * k, 5, 10.0 * k + 2, 6});
    for (int k = 0; k < 3; ++k) candidates[k].Xj += 6;  // three disagree by more than 4.5 px
    std::vector<MosaicStitcher::OverlapStarPair> pairs;
    MosaicStitcher::FilterAndAppendOverlapPairs(candidates, pairs);
    EXPECT_TRUE(pairs.empty());
    // Putting one pair back leaves six of eight in agreement, which is enough, where five of eight
    // was not. The two outliers are dropped, so six pairs arrive.
    candidates[2].Xj -= 6;
    MosaicStitcher::FilterAndAppendOverlapPairs(candidates, pairs);
    EXPECT_EQ(pairs.size(), 6u);
    // Seven candidates with the same two outliers leave five that agree, and nothing is taken
    // over.
    candidates.resize(7);
    // The list still holds the six pairs from before; without clearing it the check for emptiness
    // would say nothing about this call.
    pairs.clear();
    MosaicStitcher::FilterAndAppendOverlapPairs(candidates, pairs);
    EXPECT_TRUE(pairs.empty());
}

TEST(MosaicStitcher, EmptyBorderBecomesMissingButInteriorZerosStay) {
    const int W = 10, H = 8;
    std::vector<float> plane(W * H, 5.0f);
    for (int x = 0; x < W; ++x) plane[x] = plane[(H - 1) * W + x] = 0;
    for (int y = 0; y < H; ++y) plane[y * W] = plane[y * W + W - 1] = 0;
    plane[1 * W + 1] = 0;  // touches the border through empty pixels
    plane[1 * W + 2] = 0;
    plane[4 * W + 5] = 0;  // enclosed
    // An infinite value turns into NaN wherever it lies, unlike a zero, which must be connected to
    // the border.
    plane[5 * W + 3] = std::numeric_limits<float>::infinity();
    MosaicStitcher::MaskEmptyBorder(plane, W, H);
    EXPECT_TRUE(std::isnan(plane[0]));
    EXPECT_TRUE(std::isnan(plane[1 * W + 2]));
    EXPECT_EQ(plane[4 * W + 5], 0);
    EXPECT_TRUE(std::isnan(plane[5 * W + 3]));
    EXPECT_EQ(plane[2 * W + 2], 5);
}

TEST(MosaicStitcher, DataBoundsOfAFullPanelAndEdgeCrop) {
    const int W = 200, H = 100;
    PlaneSet planes{std::vector<float>(W * H, 50.0f)};
    MosaicPanel panel;
    panel.Width = W;
    panel.Height = H;
    panel.IsPicture = true;
    // The first flag belongs to the left edge, as the step detection test shows: setting it keeps
    // X0 where it was.
    const MosaicStitcher::SharedEdgeFlags none{false, false, false, false};
    auto b = MosaicStitcher::FindValidDataBounds(panel, planes, W, H, none, 0);
    // Bounds are inclusive and lie two pixels inside the panel even without a crop: columns 0 to
    // 199 become 2 to 197.
    EXPECT_EQ(b, (MosaicStitcher::DataBounds{2, 2, W - 3, H - 3}));
    // The crop is limited to 0.2 a side, giving 0.2 × 200 = 40 columns and 0.2 × 100 = 20 rows.
    // The margin of two pixels is not added on top. A negative crop acts as 0.
    b = MosaicStitcher::FindValidDataBounds(panel, planes, W, H, none, 0.9);  // acts as 0.2
    EXPECT_EQ(b, (MosaicStitcher::DataBounds{40, 20, W - 1 - 40, H - 1 - 20}));
    b = MosaicStitcher::FindValidDataBounds(panel, planes, W, H, none, -1);
    EXPECT_EQ(b.X0, 2);

    // A blank band of 5 rows at the top and a covered region 10 rows short at the top and 3 at the
    // bottom: both vertical edges move in by 10.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < W; ++x) planes[0][y * W + x] = 0;
    panel.HasCoverage = true;
    panel.CoverageX0 = 0;
    panel.CoverageX1 = W - 1;
    panel.CoverageY0 = 10;
    panel.CoverageY1 = H - 4;
    b = MosaicStitcher::FindValidDataBounds(panel, planes, W, H, none, 0);
    // The deeper of the two insets counts, not their sum: 10 uncovered rows, not 5 + 10, plus the
    // margin of 2. The bottom is only 3 rows short but takes over the 10 from the top, so it ends
    // at 99 - 10 - 2 = 87.
    EXPECT_EQ(b.Y0, 12);
    EXPECT_EQ(b.Y1, H - 1 - 10 - 2);

    PlaneSet masked{std::vector<float>(W * H, 1.0f)};
    // The order is X0, Y0, X1, Y1, and a pixel stays if its index lies within the limits, ends
    // included. Column 10 is below 10.5 and goes, 11 and 20 stay; row 50 is below 50.7 and stays,
    // 51 goes.
    MosaicStitcher::MaskOutsideBoundsInPlace(masked, W, H, {10.5, 3, 20, 50.7});
    EXPECT_TRUE(std::isnan(masked[0][5 * W + 10]));
    EXPECT_EQ(masked[0][5 * W + 11], 1);
    EXPECT_EQ(masked[0][5 * W + 20], 1);
    EXPECT_TRUE(std::isnan(masked[0][5 * W + 21]));
    EXPECT_TRUE(std::isnan(masked[0][2 * W + 15]));
    EXPECT_EQ(masked[0][50 * W + 15], 1);
    EXPECT_TRUE(std::isnan(masked[0][51 * W + 15]));
}

TEST(MosaicStitcher, StepDetectionMovesAnOpenEdgeInwardsOnly) {
    // A stack whose left 40 columns come from fewer nights: a brightness step there.
    const int W = 400, H = 300;
    PlaneSet planes{std::vector<float>(W * H)};
    // A fixed seed and a small generator give the same noise on every run. The unsigned
    // multiplication wraps round by definition, and the upper 24 bits fit a float exactly, so the
    // values run from -0.5 to just under 0.5.
    uint32_t seed = 1;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) - 0.5f;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) planes[0][y * W + x] = 1000 + 10 * noise() + (x < 40 ? 60.0f : 0.0f);
    MosaicPanel panel;
    panel.Width = W;
    panel.Height = H;
    const auto open = MosaicStitcher::FindValidDataBounds(panel, planes, W, H, {false, false, false, false}, 0);
    // The step of 60 stands well above the noise of ±5. The edge must clear all 40 bright columns
    // but may give up at most 12 more.
    EXPECT_GE(open.X0, 40);
    EXPECT_LE(open.X0, 52);
    // On an edge marked as shared the same step is ignored and only the margin of 2 remains.
    const auto shared = MosaicStitcher::FindValidDataBounds(panel, planes, W, H, {true, false, false, false}, 0);
    EXPECT_EQ(shared.X0, 2);
    EXPECT_EQ(open.X1, W - 3);
}

TEST(MosaicStitcher, StepDetectionFindsANoisierStripOfFewerNights) {
    // The left 40 columns from a third of the nights: as bright, but √3 times as noisy.
    const int W = 400, H = 300;
    PlaneSet planes{std::vector<float>(W * H)};
    uint32_t seed = 5;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) - 0.5f;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) planes[0][y * W + x] = 1000 + (x < 40 ? 17.3f : 10.0f) * noise();
    MosaicPanel panel;
    panel.Width = W;
    panel.Height = H;
    const auto open = MosaicStitcher::FindValidDataBounds(panel, planes, W, H, {false, false, false, false}, 0);
    EXPECT_GE(open.X0, 40);
    EXPECT_LE(open.X0, 52);
    EXPECT_EQ(open.X1, W - 3);
}

TEST(MosaicStitcher, ExposureNormalisation) {
    auto make = [](double perFrame) {
        auto w = std::make_shared<WarpedPanel>();
        w->Panel = std::make_shared<MosaicPanel>();
        w->Panel->FrameCount = 10;
        // The exposure of a panel is its total, so ten frames need ten times the value per frame.
        // Passing 0 gives a panel with an unknown exposure.
        w->Panel->ExposureSeconds = perFrame * 10;
        w->Planes = {{100.0f, 0.0f, kNaN}};
        w->Weight = {1, 1, 0};
        w->Width = 3;
        w->Height = 1;
        return w;
    };
    std::vector<std::string> lines;
    auto status = [&](const std::string& s) { lines.push_back(s); };
    core::ScopedCulture english(core::FormatCulture::English());

    // The scale is the middle of the known exposures, 60 s. The factors are 60 / 30 = 2, 1 and 60
    // / 120 = 0.5. The panel without an exposure neither takes part in the choice nor gets scaled.
    WarpedList three{make(30), make(60), make(120), make(0)};
    MosaicStitcher::NormalizeExposure(three, status);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Bringing the panels to one exposure scale (frames of 30 to 120 s, to 60 s)…");
    EXPECT_FLOAT_EQ(three[0]->Planes[0][0], 200);
    EXPECT_FLOAT_EQ(three[1]->Planes[0][0], 100);
    EXPECT_FLOAT_EQ(three[2]->Planes[0][0], 50);
    EXPECT_FLOAT_EQ(three[3]->Planes[0][0], 100);
    EXPECT_EQ(three[0]->Planes[0][1], 0);

    lines.clear();
    // 60 s and 62 s are close enough to be left alone, and then no status line is sent either.
    WarpedList close{make(60), make(62)};
    MosaicStitcher::NormalizeExposure(close, status);
    EXPECT_TRUE(lines.empty());
    EXPECT_FLOAT_EQ(close[0]->Planes[0][0], 100);

    WarpedList two{make(60), make(120)};
    // With two panels the reference is the longer exposure, 120 s, and not the mean of 90 s, so
    // only the first panel is scaled.
    MosaicStitcher::NormalizeExposure(two, status);
    EXPECT_FLOAT_EQ(two[0]->Planes[0][0], 200);
    EXPECT_FLOAT_EQ(two[1]->Planes[0][0], 100);
}

TEST(MosaicStitcher, ChannelBlendWeighsBySquaredFeather) {
    auto box = [](float value, float weight) {
        auto w = std::make_shared<WarpedPanel>();
        w->Panel = std::make_shared<MosaicPanel>();
        // The four pixels stand for canvas columns 1 to 4: two good ones, one missing value that
        // does have weight, and one good value with weight 0.
        w->Planes = {{value, value, kNaN, value}};
        w->Weight = {weight, weight, 0.5f, 0};
        w->X0 = 1;
        w->Width = 4;
        w->Height = 1;
        return w;
    };
    WarpedList panels{box(100, 1), box(200, 0.25f)};
    const auto out = MosaicStitcher::ComposeChannel(panels, 0, 6, 1, false);
    EXPECT_EQ(out[0], 0);
    // The weights enter squared, 1 and 0.0625, giving 112.5 / 1.0625, about 105.9; unsquared they
    // would give 120.
    EXPECT_NEAR(out[1], (100 * 1 + 200 * 0.0625) / 1.0625, 1e-3);
    EXPECT_EQ(out[3], 0);  // NaN adds nothing
    EXPECT_EQ(out[4], 0);
    WarpedList one{box(100, 0.3f)};
    const auto single = MosaicStitcher::ComposeChannel(one, 0, 6, 1, true);
    // The sum is divided by the total weight, so a lone panel keeps its value of 100 even where
    // its weight is only 0.3.
    EXPECT_FLOAT_EQ(single[1], 100);
    EXPECT_EQ(single[5], 0);
}

TEST(MosaicStitcher, TwoBandBlendSwapsTheSharpSkyForTheWideOne) {
    // Two flat panels of sky 100 and 200 overlapping completely, weights 1 and 0.25: the detail
    // keeps the sharp 16:1 mix, the sky underneath mixes 2:1 as √w does.
    const int W = 60, H = 60;
    auto flat = [&](float value, float weight) {
        auto w = std::make_shared<WarpedPanel>();
        w->Panel = std::make_shared<MosaicPanel>();
        w->Planes = {std::vector<float>(W * H, value)};
        w->Weight = std::vector<float>(W * H, weight);
        w->Width = W;
        w->Height = H;
        return w;
    };
    WarpedList panels{flat(100, 1), flat(200, 0.25f)};
    const auto out = MosaicStitcher::ComposeChannel(panels, 0, W, H, true);
    // Flat panels have no detail, so only the wide sky mix remains: √0.25 = 0.5 gives 200 / 1.5,
    // about 133.3, where the sharp mix alone would give about 105.9.
    EXPECT_NEAR(out[30 * W + 30], (100 * 1 + 200 * 0.5) / 1.5, 0.01);
    const auto envelope = MosaicStitcher::StarFreeBackgroundEnvelope(panels[0]->Planes[0], panels[0]->Weight, W, H);
    EXPECT_FLOAT_EQ(envelope[10], 100);
    const std::vector<float> noWeight(W * H, 0.0f);
    const auto empty = MosaicStitcher::StarFreeBackgroundEnvelope(panels[0]->Planes[0], noWeight, W, H);
    EXPECT_EQ(empty[10], 0);
}

namespace {

std::shared_ptr<WarpedPanel> TrimBox(int w, int h, PlaneSet planes, float sky, float spread) {
    auto p = std::make_shared<WarpedPanel>();
    p->Panel = std::make_shared<MosaicPanel>();
    p->Planes = std::move(planes);
    p->Weight.assign(size_t(w) * h, 1.0f);
    p->Width = w;
    p->Height = h;
    // The plane count is read from p->Planes because the parameter has already been moved from.
    p->SkyLevel.assign(p->Planes.size(), sky);
    p->SkySpread.assign(p->Planes.size(), spread);
    return p;
}

}  // namespace

TEST(MosaicTrims, ArithmeticOfTheTrimValues) {
    const int w = 11, h = 3;
    auto mono = TrimBox(w, h, {std::vector<float>(w * h, 100.0f)}, 100, 10);
    mono->Planes[0][1] = 130;  // 30 above the sky
    mono->Weight[2] = 0;
    // With a neutral trim the same object comes back, not a copy, so callers can tell by the
    // pointer whether anything was changed.
    EXPECT_EQ(MosaicStitcher::ApplyPanelTrimIfNeeded(mono), mono);

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table may not capture anything.
        void (*set)(MosaicPanel&);
        size_t index;
        float expected;
    };
    // Sky 100 and spread 10 make the results easy to follow: 100 + 1.6 × 10 = 116, 100 ± 8 at the
    // ends of a row, 100 + 30 × 2 = 160. Index w - 1 is the right end of the first row and w the
    // left end of the second.
    const Case cases[] = {
        {"background 1 lifts the sky by 1.6 spreads", [](MosaicPanel& p) { p.Background = 1; }, 5, 116},
        {"tilt x 1 raises the right edge by 8", [](MosaicPanel& p) { p.TiltX = 1; }, size_t(w - 1), 108},
        {"tilt x 1 lowers the left edge by 8", [](MosaicPanel& p) { p.TiltX = 1; }, size_t(w), 92},
        {"brightness 0.5 doubles what is above the sky", [](MosaicPanel& p) { p.Brightness = 0.5; }, 1, 160},
        {"brightness 2 is clamped to a gain of 2^2.5", [](MosaicPanel& p) { p.Brightness = 2; }, 1,
         float(100 + 30 * std::exp2(2.5))},
    };
    for (const auto& c : cases) {
        // All cases share one panel, so the trim of the previous case has to be cleared first.
        mono->Panel->ResetTrim();
        c.set(*mono->Panel);
        const auto out = MosaicStitcher::ApplyPanelTrimIfNeeded(mono);
        ASSERT_NE(out, mono) << c.what;
        EXPECT_NEAR(out->Planes[0][c.index], c.expected, 1e-3) << c.what;
        EXPECT_TRUE(std::isnan(out->Planes[0][2])) << c.what;  // weight 0 gives no data
        EXPECT_EQ(mono->Planes[0][1], 130) << c.what;          // the warped panel stays
    }

    // Contrast 1 gives γ = 2^1.15 on the luminance above the sky (Lref = 6.5).
    mono->Panel->ResetTrim();
    mono->Panel->Contrast = 1;
    const float gamma = float(std::exp2(1.15));
    auto out = MosaicStitcher::ApplyPanelTrimIfNeeded(mono);
    // Above 2.5 times the reference the curve flattens to 0.35 of its exponent. Here the ratio is
    // 30 / 6.5, about 4.6, so the 30 above the sky grow to about 119 and not further along the
    // full power.
    EXPECT_NEAR(out->Planes[0][1] - 100, 30 * std::pow(2.5f, gamma - 1) * std::pow(30 / 6.5f / 2.5f, 0.35f * (gamma - 1)), 1e-2);
    mono->Panel->Contrast = 0.0005;  // inactive, but still a manual trim: values unchanged
    out = MosaicStitcher::ApplyPanelTrimIfNeeded(mono);
    EXPECT_NEAR(out->Planes[0][1], 130, 1e-4);

    // Colour: saturation 0 turns everything above the sky grey; red-cyan 0.8 (1.5 acts as 0.8).
    auto colour = TrimBox(2, 1, {{110, 100}, {120, 100}, {100, 100}}, 100, 10);
    colour->Panel->Saturation = 0;
    out = MosaicStitcher::ApplyPanelTrimIfNeeded(colour);
    // The first pixel is 10, 20 and 0 above the sky in red, green and blue. Its luminance is 2.126
    // + 14.304 = 16.43, and all three planes end at 116.43.
    const float v = 0.2126f * 10 + 0.7152f * 20;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out->Planes[c][0], 100 + v, 1e-3);
    // Saturation has to go back to 1 first, since at 0 the colour shift could not be checked on
    // its own.
    colour->Panel->Saturation = 1;
    colour->Panel->RedCyan = 1.5;
    out = MosaicStitcher::ApplyPanelTrimIfNeeded(colour);
    EXPECT_NEAR(out->Planes[0][0] - 100, 10 * std::exp(0.8f), 1e-3);
    EXPECT_NEAR(out->Planes[1][0] - 100, 20 * std::exp(-0.4f), 1e-3);
}

TEST(MosaicTrims, BinnedCanvasArithmetic) {
    struct Case {
        int W, H, bin, bw, bh;
    };
    // The bin follows the width alone, rounded up: 9000 / 1800 = 5, and 2000 / 1800 gives 2 even
    // though the height is 9000.
    for (const Case c : {Case{9000, 6000, 5, 1800, 1200}, Case{1000, 800, 1, 1000, 800}, Case{2000, 9000, 2, 1000, 4500}}) {
        const auto cache = MosaicStitcher::BuildBinnedPreviewCache({}, c.W, c.H, {}, 1800);
        EXPECT_EQ(cache.Bin, c.bin);
        EXPECT_EQ(cache.BinnedWidth, c.bw);
        EXPECT_EQ(cache.BinnedHeight, c.bh);
    }
    // A box at canvas column 7 with bin 5 starts at binned column 1; binned column 1 + i takes
    // box column 5·(1 + i) + 2 − 7 = 5·i.
    auto p = std::make_shared<WarpedPanel>();
    p->Panel = std::make_shared<MosaicPanel>();
    const int w = 40, h = 10;
    p->Planes = {std::vector<float>(w * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->Planes[0][y * w + x] = float(1000 + 10 * y + x);
    p->Weight.assign(w * h, 1.0f);
    // Clears the very pixel that binned column 1 of the box samples, at box column 5 and row 2, so
    // the loop over the values below leaves out i = 1.
    p->Weight[2 * w + 5] = 0;
    p->X0 = 7;
    p->Y0 = 0;
    p->Width = w;
    p->Height = h;
    const PlaneSet mosaic{std::vector<float>(60 * 10, 1000.0f)};
    Stretch::Curve fitted;
    fitted.Midtone = 0.2;
    const auto cache = MosaicStitcher::BuildBinnedPreviewCache(
        {p}, 60, 10, mosaic, 12, [&](const PlaneSet&, int32_t, int32_t, int32_t) { return fitted; });
    ASSERT_EQ(cache.Bin, 5);
    ASSERT_EQ(cache.Panels.size(), 1u);
    const auto& b = cache.Panels[0];
    EXPECT_EQ(b.X0, 1);
    // The box covers canvas columns 7 to 46, which fall into binned columns 1 to 9.
    EXPECT_EQ(b.Width, 9 - 1 + 1);
    EXPECT_EQ(b.Height, 2);
    for (int i : {0, 2, 3}) EXPECT_EQ(b.Planes[0][i], 1000 + 10 * 2 + 5 * i) << i;  // row 2 is sampled
    EXPECT_EQ(cache.SkyFits, std::vector<Stretch::Curve>{fitted});
    EXPECT_EQ(b.Weight[1], 0);  // box (5, 2) has weight 0
    EXPECT_TRUE(std::isnan(b.Planes[0][1]));
}

TEST(MosaicTrims, RecomposeOfNothingIsEmpty) {
    EXPECT_TRUE(MosaicStitcher::RecomposeFromWarped({}, 10, 10, true, true).empty());
}

TEST(MosaicStitcher, ColourPedestalShiftIsCarriedIntoTheWarpedPanels) {
    // Floors 120 / 100 / 90: red comes down by 20 and blue up by 10, on the mosaic and on every
    // weighted, finite pixel of the warped panels and their sky levels; green stays.
    PlaneSet planes(3, std::vector<float>(100));
    // The three planes have the same shape and differ only by a constant, so their floors differ
    // by exactly 20 and 10.
    for (int i = 0; i < 100; ++i) {
        planes[0][size_t(i)] = float(120 + i % 7);
        planes[1][size_t(i)] = float(100 + i % 7);
        planes[2][size_t(i)] = float(90 + i % 7);
    }
    planes[0][99] = 0;  // uncovered stays uncovered
    auto p = std::make_shared<WarpedPanel>();
    p->Width = 3;
    p->Height = 2;
    p->Planes = {{130, 125, NAN, 15, 140, 126}, {110, 105, 100, 101, 120, 106}, {95, 90, 85, 86, 100, 91}};
    p->Weight = {1, 0.5f, 1, 1, 0, 1};
    p->SkyLevel = {121, 101, 91};
    // The green plane holds no NaN, so it can be compared as a whole; NaN is unequal even to
    // itself, which is also why red needs its own branch below.
    const PlaneSet green = {p->Planes[1]};
    MosaicStitcher::AlignGlobalColourPedestal({p}, planes, 10, 10);
    EXPECT_FLOAT_EQ(planes[0][0], 100);
    EXPECT_FLOAT_EQ(planes[2][0], 100);
    EXPECT_FLOAT_EQ(planes[1][0], 100);
    EXPECT_EQ(planes[0][99], 0);
    // Index 3 would be -5 and is held just above 0, so it stays distinct from the 0 that marks
    // uncovered pixels on the mosaic.
    const std::vector<float> red = {110, 105, NAN, 1e-6f, 140, 106}, blue = {105, 100, 95, 96, 100, 101};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        if (std::isnan(red[i])) EXPECT_TRUE(std::isnan(p->Planes[0][i]));
        else EXPECT_FLOAT_EQ(p->Planes[0][i], red[i]);  // weight 0 (index 4) unchanged; 15 − 20 floored
        EXPECT_FLOAT_EQ(p->Planes[2][i], blue[i]);
    }
    EXPECT_EQ(p->Planes[1], green[0]);
    EXPECT_EQ(p->SkyLevel, (std::vector<float>{101, 101, 101}));
}

TEST(MosaicStitcher, ColourPedestalNeedsEnoughSamples) {
    PlaneSet planes(3, std::vector<float>(100, 0.0f));
    // Only 20 of the 100 pixels are covered, too few to judge the floors, so the planes must come
    // back unchanged despite their clear colour offset.
    for (int i = 0; i < 20; ++i) {
        planes[0][i] = 120;
        planes[1][i] = 100;
        planes[2][i] = 90;
    }
    const PlaneSet before = planes;
    MosaicStitcher::AlignGlobalColourPedestal({}, planes, 10, 10);
    EXPECT_EQ(planes, before);
    for (int i = 0; i < 100; ++i) {
        planes[0][i] = 120 + i % 7;
        planes[1][i] = 100 + i % 7;
        planes[2][i] = 90 + i % 7;
    }
    // With all 100 pixels covered the same offsets are corrected, and an empty panel list does not
    // prevent it.
    MosaicStitcher::AlignGlobalColourPedestal({}, planes, 10, 10);
    EXPECT_FLOAT_EQ(planes[0][0], 100);
    EXPECT_FLOAT_EQ(planes[1][0], 100);
    EXPECT_FLOAT_EQ(planes[2][0], 100);
}
