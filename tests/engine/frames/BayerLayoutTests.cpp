// Bayer layout from headers and data, super-pixel debayering and star colour gains.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include "frames/BayerLayout.h"
#include "frames/ColourRender.h"
#include "frames/Debayer.h"
#include "support/ColourGainOracle.h"

using halvora::engine::HeaderMap;
using halvora::engine::BayerLayout;
using halvora::engine::ColourRender;
using halvora::engine::Debayer;
using halvora::engine::StarMark;

// A layout reads as red row, red column, blue row, blue column, so RGGB is {0, 0, 1, 1}. BOTTOM-UP
// and an odd YBAYROFF each swap the rows, and together they cancel. An odd XBAYROFF, negative too,
// swaps the columns, while 2 changes nothing. A BAYERPAT that is not four letters gives way to
// COLORTYP.
TEST(BayerLayout, HeaderCases) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> cards;
        std::optional<BayerLayout> expected;
    };
    const Case cases[] = {
        {{{"BAYERPAT", "'rggb' "}}, BayerLayout{0, 0, 1, 1}},
        {{{"BAYERPAT", "GRBG"}}, BayerLayout{0, 1, 1, 0}},
        {{{"BAYERPAT", "RGGB"}, {"ROWORDER", "BOTTOM-UP"}}, BayerLayout{1, 0, 0, 1}},
        {{{"BAYERPAT", "RGGB"}, {"ROWORDER", "bottom-up"}, {"YBAYROFF", "1"}}, BayerLayout{0, 0, 1, 1}},
        {{{"BAYERPAT", "RGGB"}, {"XBAYROFF", "1"}}, BayerLayout{0, 1, 1, 0}},
        {{{"BAYERPAT", "RGGB"}, {"XBAYROFF", "-1"}}, BayerLayout{0, 1, 1, 0}},
        {{{"BAYERPAT", "RGGB"}, {"XBAYROFF", "2"}}, BayerLayout{0, 0, 1, 1}},
        {{{"BAYERPAT", "RGB"}, {"COLORTYP", "BGGR"}}, BayerLayout{1, 1, 0, 0}},
        {{{"BAYERPAT", "RGGX"}}, std::nullopt},
        {{{"BAYERPAT", "GGGG"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        HeaderMap h;
        for (const auto& [k, v] : c.cards) h.Set(k, v);
        // The first card's value names the failing case; the empty case has no card to index.
        EXPECT_EQ(BayerLayout::From(h), c.expected) << (c.cards.empty() ? "" : c.cards[0].second);
    }
}

TEST(BayerLayout, ValidateFlipsRowsOnlyWhenTheDataDisagree) {
    const int w = 100, h = 100;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 2);
    // Data laid out as GBRG (red at (1,0), blue at (0,1)) while the header says RGGB.
    std::vector<float> mosaic(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (y % 2) * 2 + x % 2;
            // At k = 2, row 1 and column 0, lies red with 3000; at k = 1 lies blue with 800. The
            // two greens share 1500. Under the header's RGGB the green sites would hold 800 and
            // 3000, a gap far beyond the noise of 2, while flipped rows put green on the two equal
            // sites.
            const double level = k == 2 ? 3000 : k == 1 ? 800 : 1500;
            mosaic[y * w + x] = float(level + noise(rng));
        }
    const auto checked = BayerLayout::Validate(BayerLayout{0, 0, 1, 1}, mosaic, w, h);
    EXPECT_EQ(checked.Layout, (BayerLayout{1, 0, 0, 1}));
    EXPECT_NE(checked.Note.find("rows flipped"), std::string::npos);
    // Flat data speak for neither row order, so the header's layout has to stand and no note is
    // given.
    const std::vector<float> flat(w * h, 1000.0f);
    const auto same = BayerLayout::Validate(BayerLayout{0, 0, 1, 1}, flat, w, h);
    EXPECT_EQ(same.Layout, (BayerLayout{0, 0, 1, 1}));
    EXPECT_TRUE(same.Note.empty());
    const auto small = BayerLayout::Validate(BayerLayout{0, 0, 1, 1}, std::vector<float>(64, 1.0f), 8, 8);
    EXPECT_TRUE(small.Note.empty());
}

// The first cell is 1, 2 over 5, 6. As RGGB it gives red 1, blue 6 and green (2 + 5) / 2 = 3.5; as
// GBRG red 5, blue 2 and green (1 + 6) / 2 = 3.5. Green agrees by the choice of numbers, so red
// and blue are what tell the layouts apart.
TEST(Debayer, SuperPixelTakesEachCell) {
    // 5 × 3 mosaic: 2 × 1 planes; the odd column and row are dropped.
    const std::vector<float> m = {1, 2, 3, 4, 9, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9};
    const auto rggb = Debayer::SuperPixel(m, 5, 3, BayerLayout{0, 0, 1, 1});
    EXPECT_EQ(rggb[0], (std::vector<float>{1, 3}));
    EXPECT_EQ(rggb[1], (std::vector<float>{3.5f, 5.5f}));
    EXPECT_EQ(rggb[2], (std::vector<float>{6, 8}));
    const auto gbrg = Debayer::SuperPixel(m, 5, 3, BayerLayout{1, 0, 0, 1});
    EXPECT_EQ(gbrg[0], (std::vector<float>{5, 7}));
    EXPECT_EQ(gbrg[2], (std::vector<float>{2, 4}));
    EXPECT_EQ(gbrg[1], (std::vector<float>{3.5f, 5.5f}));
}

// Green is the reference with gain exactly 1, and the other gains are green over the channel: 1 /
// 0.5 = 2 for red and 1 / 2 = 0.5 for blue.
TEST(ColourRender, GainsMakeStarsGrey) {
    const int w = 400, h = 300;
    std::vector<float> planes[3];
    const double scale[3] = {0.5, 1.0, 2.0};  // red stars half as bright, blue twice
    for (int k = 0; k < 3; ++k) planes[k].assign(size_t(w) * h, 100.0f);
    std::vector<StarMark> stars;
    for (int i = 0; i < 40; ++i) {
        StarMark s;
        // Eight stars to a row, 45 apart, and rows 50 apart keep the stamps from overlapping and
        // the stars at least 40 from the edges.
        s.X = 40 + (i % 8) * 45;
        s.Y = 40 + (i / 8) * 50;
        s.Flux = 1000 + i;
        s.Fwhm = 2;
        stars.push_back(s);
        for (int k = 0; k < 3; ++k)
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    planes[k][size_t(s.Y + dy) * w + size_t(s.X + dx)] +=
                        float(scale[k] * 1000 * std::exp(-(dx * dx + dy * dy) / 2.0));
    }
    const std::vector<std::span<const float>> views = {planes[0], planes[1], planes[2]};
    const auto g = ColourRender::MeasureGains(views, w, h, stars, 4);
    EXPECT_NEAR(g[0], 2.0, 1e-3);
    EXPECT_EQ(g[1], 1.0);
    EXPECT_NEAR(g[2], 0.5, 1e-3);
    // Eleven stars are too few to measure, so every gain stays at the neutral 1.
    const auto few = ColourRender::MeasureGains(views, w, h, std::span<const StarMark>(stars).first(11), 4);
    EXPECT_EQ(few, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(ColourRender::MeasureGains({views[0]}, w, h, stars, 4), (std::vector<double>{1}));
    EXPECT_TRUE(std::isnan(ColourRender::ApertureFlux(planes[0], w, h, 2, 2, 4)));  // box leaves the plane
}


namespace {

// Three planes of sky with noise and stars of their own colours, sizes and fluxes.
struct GainField {
    int W = 360, H = 280;
    std::vector<float> Planes[3];
    std::vector<StarMark> Stars;
    // The spans borrow the planes' memory, so the field must outlive them and they must be taken
    // anew after a plane is resized.
    std::vector<std::span<const float>> Views() const { return {Planes[0], Planes[1], Planes[2]}; }
};

// Builds the same field for the same seed within one standard library. The distributions may draw
// other values in another library, so tests should not hard-code gains measured from it. Adding or
// reordering draws changes every star that follows.
GainField MakeGainField(unsigned seed, int count) {
    GainField f;
    std::mt19937 rng(seed);
    const float sky[3] = {100, 120, 90}, sigma[3] = {3, 2, 3};
    for (int k = 0; k < 3; ++k) {
        std::normal_distribution<float> noise(sky[k], sigma[k]);
        f.Planes[k].resize(size_t(f.W) * f.H);
        for (float& v : f.Planes[k]) v = noise(rng);
    }
    std::uniform_real_distribution<double> at(0, 1), colour(0.5, 1.5);
    const double sizes[] = {0, 1, 2.5, 4, 12};  // 0 and 1 take the smallest radius, 12 is held to 22
    for (int i = 0; i < count; ++i) {
        StarMark s;
        s.X = 3 + at(rng) * (f.W - 6);  // some lie too near the edge for their box
        s.Y = 3 + at(rng) * (f.H - 6);
        s.Fwhm = sizes[i % 5];
        s.Flux = 200 + 4000 * at(rng);
        // Rounds down to a step of 500, so 1834 becomes 1500; a flux below 500 becomes 0 and the
        // star then no longer counts as usable.
        if (i % 7 == 3) s.Flux = double(int(s.Flux / 500) * 500);  // equal fluxes keep their order
        s.Saturated = i % 11 == 5;
        // Comes last so that it overrides the flux set above: star 6 gets -5, star 19 gets 0.
        // Neither may be picked.
        if (i % 13 == 6) s.Flux = i % 2 ? 0 : -5;
        const double peak = s.Flux / 20, red = colour(rng), blue = colour(rng);
        const double scale[3] = {red, 1, blue};
        const int cx = int(s.X), cy = int(s.Y);
        for (int k = 0; k < 3; ++k)
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    const int x = cx + dx, y = cy + dy;
                    // A star may lie 3 samples from the edge while its stamp reaches 4, so the
                    // part outside is skipped.
                    if (x < 0 || y < 0 || x >= f.W || y >= f.H) continue;
                    const double d2 = (x - s.X) * (x - s.X) + (y - s.Y) * (y - s.Y);
                    f.Planes[k][size_t(y) * f.W + x] += float(scale[k] * peak * std::exp(-d2 / 3.0));
                }
        f.Stars.push_back(s);
    }
    return f;
}

}  // namespace

TEST(ColourRender, GainsFollowTheRuleStarByStar) {
    // Each case against tests/fixtures/colour_gain_oracle.py, which computes the gains from the
    // rule's description: the 250 brightest unsaturated stars of positive flux, an aperture of
    // 2.2 × size within [smallest, 22] above the annulus' clipped median, trimmed means clamped.
    struct Case {
        const char* Name;
        unsigned Seed;
        int Count;
        // With 8, a star of size 2.5 is raised as well, since 2.2 × 2.5 = 5.5; with 4 it keeps its
        // 5.5. The first two cases share a seed and so differ in this alone.
        double Smallest;
        std::function<void(GainField&)> Change;
        std::array<double, 3> Expected;  // 0 where only the oracle knows
    };
    const Case cases[] = {
        {"more stars than are measured", 3, 420, 4, {}, {0, 1, 0}},
        {"the larger smallest radius", 3, 420, 8, {}, {0, 1, 0}},
        {"a zero pixel, a hole and a star darker than its red sky", 5, 120, 4,
         [](GainField& f) {
             // Stars 0 to 2 are neither saturated nor given a zero or negative flux by the index
             // rules, and 120 stars stay under the limit of 250, so the damage hits stars that can
             // be picked.
             f.Planes[1][size_t(int(f.Stars[0].Y)) * f.W + size_t(int(f.Stars[0].X)) + 2] = 0;
             f.Planes[2][size_t(int(f.Stars[1].Y)) * f.W + size_t(int(f.Stars[1].X))] = NAN;
             const StarMark& s = f.Stars[2];
             // Centres lie at least 3 from each edge, so this patch stays inside the plane. Its 40
             // is below the red sky of about 100, which makes the star's red flux negative.
             for (int dy = -3; dy <= 3; ++dy)
                 for (int dx = -3; dx <= 3; ++dx) f.Planes[0][size_t(int(s.Y) + dy) * f.W + size_t(int(s.X) + dx)] = 40;
         },
         {0, 1, 0}},
        {"eleven usable stars", 7, 60, 4,
         [](GainField& f) {
             int usable = 0;
             for (StarMark& s : f.Stars) {
                 const bool inside = s.X > 30 && s.Y > 30 && s.X < f.W - 30 && s.Y < f.H - 30;
                 // The counter rises only for stars that are inside, unsaturated and of positive
                 // flux, because && stops early. The first eleven of them stay usable and the rest
                 // are marked saturated.
                 if (!inside || (!s.Saturated && s.Flux > 0 && ++usable > 11)) s.Saturated = true;
             }
         },
         {1, 1, 1}},
        {"gains past their clamp", 9, 120, 4,
         [](GainField& f) {
             // Star colours run from 0.5 to 1.5, so even the palest red, with green over red of 2,
             // falls to 0.2 here and lies under the clamp.
             for (float& v : f.Planes[0]) v *= 10;   // green over red 0.1: held to 0.25
             for (float& v : f.Planes[2]) v *= 0.1f;  // green over blue 10: held to 8
         },
         {0.25, 1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GainField f = MakeGainField(c.Seed, c.Count);
        // Cases without a change hold an empty function, and calling that would throw. The change
        // must come before Views is passed on, so that both sides measure the altered planes.
        if (c.Change) c.Change(f);
        const auto oracle = orvella::test::ColourGainOracle(f.Views(), f.W, f.H, f.Stars, c.Smallest);
        const auto g = ColourRender::MeasureGains(f.Views(), f.W, f.H, f.Stars, c.Smallest);
        // Stops the test here, since the loop below indexes three gains.
        ASSERT_EQ(g.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // The tolerance is relative: a gain of 8 may differ by 8e-9.
            EXPECT_NEAR(g[size_t(k)], oracle.Gains[size_t(k)], 1e-9 * oracle.Gains[size_t(k)]) << k;
            if (c.Expected[size_t(k)] > 0) {
                EXPECT_EQ(g[size_t(k)], c.Expected[size_t(k)]) << k;
            }
        }
        if (c.Count > 250) {
            EXPECT_LE(oracle.Stars, 250u);
        }
        // Only the eleven-star case expects a red gain of 1. Checking the oracle's count shows
        // that the neutral gains come from one star too few, and that the other cases really
        // measured at least twelve.
        if (c.Expected[0] == 1) {
            EXPECT_EQ(oracle.Stars, 11u);
        } else {
            EXPECT_GE(oracle.Stars, 12u);
        }
    }
}
