// Picture alignment on synthetic star fields whose shift and turn are planted by starfield.py.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/edit/PictureAlign.h"
#include "engine/measure/StarfieldFixture.h"
#include "frames/ColourRender.h"
#include "engine/stacking/StackAlign.h"

namespace halvora::engine::edit {
namespace {

// These repeat the numbers given to --transform below, and both places must change together. The
// length of the shift, hypot(3.0, 1.2) = 3.23, is what the message reports as 3.2 px.
constexpr double kDx = 3.0, kDy = 1.2, kTurnDeg = 0.5;  // moving → reference
// Both fields are made from these arguments, seed included, so the transform is the one argument
// that differs between them.
const std::string kField = "--width 640 --height 480 --stars 160 --bitpix -32 --sky 1000 --seed 7";

const testing::Starfield& Reference() { return testing::LoadStarfield(kField); }
const testing::Starfield& Moved() { return testing::LoadStarfield(kField + " --transform 3.0,1.2,0.5"); }

// Makes a new plane on every call, so two calls on the same pixels give equal values at different
// addresses. Scale and offset stand in for a colour channel or a removed sky level.
SharedPlane PlaneOf(const std::vector<float>& pixels, float scale = 1, float offset = 0) {
    auto plane = std::make_shared<Plane>(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) (*plane)[i] = scale * pixels[i] + offset;
    return plane;
}

// Turns about pixel (0, 0) first and shifts afterwards; the other order would turn the shift as
// well. The origin goes to (3, 1.2), and (639, 0) goes to about (641.98, 6.78).
std::pair<double, double> Planted(double x, double y) {
    const double t = kTurnDeg * std::numbers::pi / 180;
    return {x * std::cos(t) - y * std::sin(t) + kDx, x * std::sin(t) + y * std::cos(t) + kDy};
}

// The stars of the reference and of the moved field, each found on its one plane.
const std::pair<std::vector<Star>, std::vector<Star>>& StarLists() {
    // The static is filled on first use, so the search for stars runs once however many tests ask
    // for the lists.
    static const auto lists = [] {
        const auto& ref = Reference();
        const auto& mov = Moved();
        const int32_t w = ref.Image.Width, h = ref.Image.Height;
        return std::pair{PictureAlign::FindStars({PlaneOf(ref.Image.Pixels)}, w, h),
                         PictureAlign::FindStars({PlaneOf(mov.Image.Pixels)}, w, h)};
    }();
    return lists;
}

TEST(PictureAlignTests, RecoversPlantedShiftAndTurnAtTheCorners) {
    const auto& ref = Reference();
    const auto& mov = Moved();
    const int32_t w = ref.Image.Width, h = ref.Image.Height;
    const auto& [refStars, movStars] = StarLists();
    ASSERT_GT(refStars.size(), 100u);
    const auto found = stacking::StackAlign::Register(refStars, movStars, 12);
    ASSERT_TRUE(found);
    // The corners are the strictest place to compare, because an error in the turn grows with the
    // distance from the centre of rotation.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {w - 1.0, 0.0}, {0.0, h - 1.0}, {w - 1.0, h - 1.0}}) {
        const auto [px, py] = Planted(x, y);
        const auto [fx, fy] = found->Transform.Apply(x, y);
        EXPECT_LT(std::hypot(fx - px, fy - py), 0.05) << "corner " << x << ", " << y;
    }
    // The expected message has a decimal point, so the culture is fixed before Align writes it.
    core::ScopedCulture english(core::FormatCulture::English());
    const auto aligned = PictureAlign::Align({PlaneOf(mov.Image.Pixels)}, movStars, refStars, w, h);
    ASSERT_TRUE(aligned.Planes);
    EXPECT_EQ(aligned.Message,
              "Lined up on " + std::to_string(found->Inliers) + " stars (moved 3.2 px, turned 0.5°).");
    // The aligned stars sit where the reference's are.
    const auto again = PictureAlign::FindStars(*aligned.Planes, w, h);
    // Registering the result against the reference once more must leave no move worth making,
    // which tests the resampled pixels and not just the transform.
    const auto check = stacking::StackAlign::Register(refStars, again, 12);
    ASSERT_TRUE(check);
    EXPECT_TRUE(stacking::StackAlign::IsIdentity(check->Transform));
}

// The three channels are one picture at 1, 0.7 and 0.4, so the flux ratios of a star are known
// beforehand and must survive the resampling.
TEST(PictureAlignTests, ThreePlanesKeepTheirColourRatios) {
    const auto& ref = Reference();
    const auto& mov = Moved();
    const int32_t w = ref.Image.Width, h = ref.Image.Height;
    const LayerPlanes rgb{PlaneOf(mov.Image.Pixels, 1.0f), PlaneOf(mov.Image.Pixels, 0.7f),
                          PlaneOf(mov.Image.Pixels, 0.4f)};
    const auto movStars = PictureAlign::FindStars(rgb, w, h);  // on the luminance
    const auto refStars = PictureAlign::FindStars({PlaneOf(ref.Image.Pixels)}, w, h);
    const auto aligned = PictureAlign::Align(rgb, movStars, refStars, w, h);
    ASSERT_TRUE(aligned.Planes);
    ASSERT_EQ(aligned.Planes->size(), 3u);
    int measured = 0;
    // The true positions belong to the reference field, and the aligned planes lie on that same
    // grid, so they can be measured there directly.
    for (const auto& star : ref.Truth["stars"]) {
        const double x = star["x"], y = star["y"];
        const double r = ColourRender::ApertureFlux(*(*aligned.Planes)[0], w, h, x, y, 8);
        const double g = ColourRender::ApertureFlux(*(*aligned.Planes)[1], w, h, x, y, 8);
        const double b = ColourRender::ApertureFlux(*(*aligned.Planes)[2], w, h, x, y, 8);
        if (!(g > 2000)) continue;  // bright stars: the ratio is the interpolation's, not the noise's
        // Both tolerances are half a percent of the expected ratio: 1.4286 ± 0.0071 for red to
        // green and 0.5714 ± 0.0029 for blue to green.
        EXPECT_NEAR(r / g, 1.0 / 0.7, 0.005 / 0.7) << x << ", " << y;
        EXPECT_NEAR(b / g, 0.4 / 0.7, 0.005 * 0.4 / 0.7) << x << ", " << y;
        ++measured;
    }
    // Guards against a pass with nothing measured, should the flux limit skip nearly all the
    // stars.
    EXPECT_GT(measured, 20);
}

TEST(PictureAlignTests, FillsTheUncoveredWedgeWithSkyOrZero) {
    const auto& ref = Reference();
    const auto& mov = Moved();
    const int32_t w = ref.Image.Width, h = ref.Image.Height;
    const auto& [refStars, movStars] = StarLists();
    const SharedPlane sky = PlaneOf(mov.Image.Pixels);
    // Taking off the sky level of 1000 leaves a plane whose background scatters around zero, as in
    // a picture of stars alone. Such a plane is filled with 0 and not with its median.
    const SharedPlane starsOnly = PlaneOf(mov.Image.Pixels, 1, -1000);
    // Align takes two planes here because the star lists are handed in; FindStars would refuse
    // that number.
    const auto aligned = PictureAlign::Align({sky, starsOnly}, movStars, refStars, w, h);
    ASSERT_TRUE(aligned.Planes);
    const Plane& outSky = *(*aligned.Planes)[0];
    const Plane& outStars = *(*aligned.Planes)[1];
    const double median = PictureAlign::SkyAndNoise(*sky).first;
    // The first row and column have no source behind them (the planted shift is positive).
    EXPECT_EQ(outSky[0], float(median));
    EXPECT_EQ(outSky[size_t(w) * (h - 1)], float(median));
    EXPECT_EQ(outStars[0], 0.0f);
    size_t negatives = 0, nans = 0;
    // A NaN is not less than zero, so it would slip through the first count and needs its own.
    for (const float v : outStars) negatives += v < 0, nans += std::isnan(v);
    for (const float v : outSky) nans += std::isnan(v);
    EXPECT_EQ(negatives, 0u);
    EXPECT_EQ(nans, 0u);
}

// The sky that fills the uncovered border is no dark border a trim of the planes could find: the
// alignment reports the covered rectangle itself, and inside it no row or column holds more of
// the fill than the trim lets pass.
TEST(PictureAlignTests, TheCoveredRectangleLeavesOutTheSkyFill) {
    const auto& ref = Reference();
    const auto& mov = Moved();
    const int32_t w = ref.Image.Width, h = ref.Image.Height;
    const auto& [refStars, movStars] = StarLists();
    const SharedPlane moving = PlaneOf(mov.Image.Pixels);
    const auto aligned = PictureAlign::Align({moving}, movStars, refStars, w, h);
    ASSERT_TRUE(aligned.Planes && aligned.Covered);
    const Plane& out = *(*aligned.Planes)[0];
    const float fill = float(PictureAlign::SkyAndNoise(*moving).first);
    // The rectangle counts rows from the top of the display while the plane stores the bottom row
    // first, so display row 0 is plane row 479 here. A pixel counts as filled when it equals the
    // median exactly.
    const auto filled = [&](int32_t x, int32_t displayY) { return out[size_t(h - 1 - displayY) * w + x] == fill; };
    size_t total = 0;
    for (const float v : out) total += v == fill;
    // A shift of 3 px and a turn of 0.5° leave more than a column's worth to fill.
    ASSERT_GT(total, size_t(h));
    const PixelRect c = *aligned.Covered;
    ASSERT_GE(c.X, 0);
    ASSERT_GE(c.Y, 0);
    ASSERT_LE(c.X + c.Width, w);
    ASSERT_LE(c.Y + c.Height, h);
    for (int32_t y = c.Y; y < c.Y + c.Height; ++y) {
        int32_t n = 0;
        for (int32_t x = c.X; x < c.X + c.Width; ++x) n += filled(x, y);
        // The limit is a whole-number division: a width of 622 allows 7 filled pixels in a row.
        // The lower bound of 1 keeps a narrow rectangle from allowing none.
        ASSERT_LE(n, std::max(1, c.Width / 80)) << "row " << y;
    }
    for (int32_t x = c.X; x < c.X + c.Width; ++x) {
        int32_t n = 0;
        for (int32_t y = c.Y; y < c.Y + c.Height; ++y) n += filled(x, y);
        ASSERT_LE(n, std::max(1, c.Height / 80)) << "column " << x;
    }
    // No more is left out than the move needs: the shift, the turn's wedge across the other side
    // (0.5° over 480 and 640 px), the sampler's three pixels and the trim's two on each side.
    const double t = std::tan(kTurnDeg * std::numbers::pi / 180);
    // With tan 0.5° = 0.00873 the width may lose ceil(3 + 4.19 + 10) = 18 pixels, leaving at least
    // 622, and the height ceil(1.2 + 5.59 + 10) = 17, leaving at least 463.
    EXPECT_GE(c.Width, w - std::ceil(kDx + h * t + 2 * (3 + 2)));
    EXPECT_GE(c.Height, h - std::ceil(kDy + w * t + 2 * (3 + 2)));
    EXPECT_LT(c.Width * int64_t(c.Height), int64_t(w) * h);
}

TEST(PictureAlignTests, IdenticalListsGiveTheMovingPlanesThemselves) {
    const auto& ref = Reference();
    const LayerPlanes planes{PlaneOf(ref.Image.Pixels)};
    const auto stars = PictureAlign::FindStars(planes, ref.Image.Width, ref.Image.Height);
    const auto aligned = PictureAlign::Align(planes, stars, stars, ref.Image.Width, ref.Image.Height);
    ASSERT_TRUE(aligned.Planes);
    EXPECT_EQ(aligned.Message, "The pictures are on the same pixels.");
    // Shared pointers compare by address, so this asks for the very plane that was passed in, not
    // a resampled copy. With nothing filled there is no covered rectangle to report either.
    EXPECT_EQ((*aligned.Planes)[0], planes[0]);
    EXPECT_FALSE(aligned.Covered);
}

// Star lists placed by hand: a shift of 3.24 px and a turn of 0.004°.
TEST(PictureAlignTests, SmallTurnReadsAsZeroInTheUsersCulture) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(20, 280);
    std::vector<Star> reference, moving;
    const double t = 0.004 * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    for (int i = 0; i < 40; ++i) {
        Star r;
        r.X = pos(rng), r.Y = pos(rng), r.Flux = 1000 + 100 * i, r.Fwhm = 3;
        Star m = r;
        // The inverse of the wanted move: the shift comes off first, then the turn is undone.
        // Align, going from moving to reference, must then find the turn of 0.004° and the shift
        // of 3.24 px.
        const double x = r.X - 3.24, y = r.Y;
        m.X = c * x + s * y, m.Y = -s * x + c * y;
        reference.push_back(r), moving.push_back(m);
    }
    // The plane is noise without stars, so the match can come only from the two lists.
    std::normal_distribution<float> noise(100, 5);
    auto plane = std::make_shared<Plane>(300 * 300);
    for (float& v : *plane) v = noise(rng);
    {
        core::ScopedCulture english(core::FormatCulture::English());
        const auto aligned = PictureAlign::Align({plane}, moving, reference, 300, 300);
        ASSERT_TRUE(aligned.Planes);
        EXPECT_NE(aligned.Message.find("(moved 3.2 px, turned 0°)."), std::string::npos) << aligned.Message;
    }
    // The English culture ended with its block; this one lasts to the end of the test. The turn
    // rounds to a bare "0°" in both.
    core::ScopedCulture german(core::FormatCulture::German());
    const auto aligned = PictureAlign::Align({plane}, moving, reference, 300, 300);
    EXPECT_NE(aligned.Message.find("(moved 3,2 px, turned 0°)."), std::string::npos) << aligned.Message;
}

// The two lists are the same, yet five stars are too few even for that. The outcome is a result
// without planes, not an exception.
TEST(PictureAlignTests, TooFewStarsIsAMessageNotAFailure) {
    std::vector<Star> few(5);
    for (int i = 0; i < 5; ++i) few[size_t(i)].X = 10 * i, few[size_t(i)].Y = 7 * i, few[size_t(i)].Flux = 100;
    const auto aligned = PictureAlign::Align({std::make_shared<Plane>(100, 1.0f)}, few, few, 10, 10);
    EXPECT_FALSE(aligned.Planes);
    EXPECT_EQ(aligned.Message, "Too few stars match to line the pictures up.");
}

TEST(PictureAlignTests, SkyAndNoiseOfSmallAndKnownPlanes) {
    // Zero and NaN mark pixels without data and are not counted. With 14 values left the answer is
    // a pair of zeros.
    const std::vector<float> few{1, 2, 3, 0, NAN, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};  // 14 usable
    EXPECT_EQ(PictureAlign::SkyAndNoise(few), (std::pair{0.0, 0.0}));
    // 1 … 17 (and blanks): median 9, deviations 0,1,1,…,8,8 → element 8 is 4.
    std::vector<float> known;
    // The values run downwards with a blank after each, so neither the order nor the blanks may
    // matter. Counting the 17 zeros would pull the median from 9 down to 1 or less.
    for (int i = 17; i >= 1; --i) known.push_back(float(i)), known.push_back(0);
    const auto [sky, noise] = PictureAlign::SkyAndNoise(known);
    EXPECT_EQ(sky, 9.0);
    // 1.4826 turns the median absolute deviation into the standard deviation of normal noise, here
    // 5.93.
    EXPECT_DOUBLE_EQ(noise, 1.4826 * 4);
}

TEST(PictureAlignTests, PlanesOfTheWrongSizeAreRefused) {
    const LayerPlanes short1{std::make_shared<Plane>(99, 1.0f)};
    EXPECT_THROW(PictureAlign::FindStars(short1, 10, 10), ArgumentError);
    // The star lists are empty too, so the size must be checked before the stars are counted;
    // otherwise this would end in the message about too few stars.
    EXPECT_THROW(PictureAlign::Align(short1, {}, {}, 10, 10), ArgumentError);
    const LayerPlanes two{std::make_shared<Plane>(100, 1.0f), std::make_shared<Plane>(100, 1.0f)};
    EXPECT_THROW(PictureAlign::FindStars(two, 10, 10), ArgumentError);
}

}  // namespace
}  // namespace halvora::engine::edit
