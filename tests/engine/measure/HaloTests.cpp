/*
 * Tests two measures of unwanted light. Halo works on one image: it finds bright stars and
 * compares the light in rings around them. Glow works across frames: Offset finds the shift
 * between two star lists, and Compute reads the background maps of a session and writes CloudGlow
 * into each frame through the pointers it is given. VotedOffset repeats the offset vote in plain
 * form, and its results must match exactly. Random inputs use fixed seeds so that runs repeat.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <thread>

#include "DefectFieldFixture.h"
#include "measure/FrameResult.h"
#include "measure/Glow.h"
#include "measure/Grid.h"
#include "measure/Halo.h"

namespace halvora::engine {
namespace {

using testing::SyntheticField;

// A function-local static gives callers a reference that stays valid, to an image with no pixels.
const FitsImage& NoImage() {
    static const FitsImage image;
    return image;
}

// One bright star in the middle of an 800 × 800 frame, with or without scattered light.
SyntheticField HaloFrame(double haloLevel) {
    SyntheticField field(800, 800, 100, 5);
    // The flux is given as 0 because the halo functions receive only the image and find the star
    // in its pixels, not in the star list.
    field.AddStar(400, 400, 0, 5, SyntheticField::Gaussian(50000, 5, 5));
    if (haloLevel > 0)
        field.Add(400, 400, 399, [&](double dx, double dy) { return haloLevel * std::exp(-std::hypot(dx, dy) / 50); });
    return field;
}

TEST(HaloTest, ScatteredLightAroundTheBrightStarIsFlagged) {
    const HaloResult halo = Halo::Measure(HaloFrame(2000).Image, 2.0, 100, 5);
    ASSERT_TRUE(halo.HaloSpread.has_value());
    ASSERT_TRUE(halo.HaloGlow.has_value());
    // Rings at 27.5–45.5 and 68.5–137 px of an exp(−r/50) halo: the far ring keeps a fraction.
    EXPECT_GT(*halo.HaloSpread, 0.1);
    // At the middle of the rings, 36.5 and 103 px, a halo of 2000 is about 964 and 256. The ratio
    // of roughly 0.27 lies well within both bounds.
    EXPECT_LT(*halo.HaloSpread, 0.6);
    EXPECT_GT(*halo.HaloGlow, 500);
}

TEST(HaloTest, CleanStarIsNotFlagged) {
    const HaloResult halo = Halo::Measure(HaloFrame(0).Image, 2.0, 100, 5);
    // Without scattered light there is no spread to give, yet the glow is still reported, close to
    // zero. A missing spread alone therefore does not mean that the measurement failed.
    EXPECT_FALSE(halo.HaloSpread.has_value());
    ASSERT_TRUE(halo.HaloGlow.has_value());
    EXPECT_LT(std::fabs(*halo.HaloGlow), 3);
}

TEST(HaloTest, FramesTooSmallOrWithoutNoiseGetNoValues) {
    struct Case {
        const char* Name;
        int Size;
        std::optional<double> Scale;
        double Noise;
    };
    // Each frame has the same bright star, so it is the size, the scale or the noise that must
    // lead to an empty result, not the lack of a star.
    for (const Case& c : {Case{"no scale, 602 px", 602, std::nullopt, 5}, Case{"no noise", 800, 2.0, 0},
                          Case{"tiny", 8, 2.0, 5}, Case{"huge scale", 800, 30.0, 5}}) {
        SyntheticField field(c.Size, c.Size, 100, 0);
        field.Add(c.Size / 2.0, c.Size / 2.0, 20, SyntheticField::Gaussian(50000, 5, 5));
        EXPECT_EQ(Halo::Measure(field.Image, c.Scale, 100, c.Noise), HaloResult{}) << c.Name;
    }
    EXPECT_EQ(Halo::Measure(NoImage(), 2.0, 100, 5), HaloResult{});
    // Nothing bright enough: no star, no values.
    const SyntheticField blank(800, 800, 100, 5);
    EXPECT_EQ(Halo::Measure(blank.Image, 2.0, 100, 5), HaloResult{});
}

TEST(HaloTest, OneStarSpanningSeveralTilesIsChosenOnce) {
    const SyntheticField field = HaloFrame(0);
    // Without merging, a star whose light reaches into neighbouring tiles would be listed once for
    // each, and the same halo would count several times.
    const auto stars = Halo::BrightestStars(field.Image, 100, 5, 274);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_NEAR(stars[0].Row, 400, 1);
    EXPECT_NEAR(stars[0].Column, 400, 1);
}

TEST(HaloTest, RingLevelRemovesALinearGradient) {
    SyntheticField field(300, 300, 0, 0);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) field.At(x, y) = float(500 + 0.7 * x - 0.4 * y);
    // The centre is passed as row 150, column 140, where the plane has the value 500 + 98 - 60 =
    // 538. Around the corner position only a quarter of the ring lies on the image, too little for
    // a level.
    EXPECT_NEAR(Halo::RingLevel(field.Image, 150, 140, 30, 60), 500 + 0.7 * 140 - 0.4 * 150, 0.05);
    // Mostly off the image: not a number.
    EXPECT_TRUE(std::isnan(Halo::RingLevel(field.Image, 0, 0, 30, 60)));
}

TEST(HaloTest, Solve3) {
    // The solution is (1, 1, 1), as the rows add up to 3, 5 and 5. In the second system row two is
    // twice row one, so there is no unique solution and no value comes back.
    const auto x = Halo::Solve3({{{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}}, {3, 5, 5});
    ASSERT_TRUE(x.has_value());
    EXPECT_NEAR((*x)[0], 1, 1e-12);
    EXPECT_NEAR((*x)[1], 1, 1e-12);
    EXPECT_NEAR((*x)[2], 1, 1e-12);
    EXPECT_FALSE(Halo::Solve3({{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}}, {1, 2, 3}).has_value());
}

// The same seed and count give the same list again, which tests use to get two identical lists.
std::vector<Star> RandomStars(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> pos(0, 2000), flux(100, 100000);
    std::vector<Star> stars(static_cast<size_t>(count), Star{});
    for (Star& s : stars) {
        s.X = pos(random);
        s.Y = pos(random);
        s.Flux = flux(random);
    }
    return stars;
}

TEST(GlowTest, OffsetBetweenShiftedStarListsIsFound) {
    const std::vector<Star> b = RandomStars(11, 250);
    std::vector<Star> a = b;
    for (Star& s : a) {
        s.Y += 13.2;
        s.X -= 7.9;
    }
    const GlowOffset offset = Glow::Offset(a, b);
    ASSERT_TRUE(offset.Found);
    // The offset is the first list minus the second. The tight tolerance holds only while no
    // unrelated pair falls close enough to the shift to enter the average, which depends on the
    // seeded positions.
    EXPECT_NEAR(offset.Dy, 13.2, 1e-9);
    EXPECT_NEAR(offset.Dx, -7.9, 1e-9);

    EXPECT_FALSE(Glow::Offset(RandomStars(12, 250), RandomStars(13, 250)).Found);
    // Identical lists would match perfectly, but nine stars are too few: both lists need at least
    // ten.
    const std::vector<Star> nine(b.begin(), b.begin() + 9);
    EXPECT_FALSE(Glow::Offset(nine, nine).Found);
}

// The vote written out plainly: counts in an ordered map, each key remembering when it was first
// voted for (the first of equally voted keys wins), the pairs in A-major order.
GlowOffset VotedOffset(const std::vector<Star>& starsA, const std::vector<Star>& starsB) {
    const std::vector<Star> a = Glow::Brightest(starsA), b = Glow::Brightest(starsB);
    if (a.size() <= 9 || b.size() <= 9) return {};
    std::map<std::pair<long long, long long>, std::pair<int, int>> votes;  // key → (count, first vote)
    int order = 0;
    for (const Star& sa : a)
        for (const Star& sb : b) {
            // Bins are 4 px wide and centred on multiples of 4, with halves rounded to even. A
            // shift of 13.2 gives 3.3 and lands in bin 3.
            const std::pair<long long, long long> key{std::llrint((sa.Y - sb.Y) / 4), std::llrint((sa.X - sb.X) / 4)};
            // The counter advances for every pair, but the number is stored only when the key is
            // new. It thus keeps the position of the key's first vote.
            auto [it, fresh] = votes.try_emplace(key, 0, order++);
            ++it->second.first;
        }
    // The map runs in key order, so on equal counts the earlier first vote has to be compared
    // explicitly.
    auto best = votes.begin();
    for (auto it = votes.begin(); it != votes.end(); ++it)
        if (it->second.first > best->second.first ||
            (it->second.first == best->second.first && it->second.second < best->second.second))
            best = it;
    int second = 0;
    // The eight bins around the winner are no rivals, because a true shift near a bin edge spreads
    // its votes over them.
    for (const auto& [key, v] : votes)
        if (std::llabs(key.first - best->first.first) > 1 || std::llabs(key.second - best->first.second) > 1)
            second = std::max(second, v.first);
    // A clear winner needs at least ten votes and three times those of the best rival. Two shifts
    // with 12 votes each fail, as 12 is less than 36.
    if (best->second.first <= 9 || best->second.first < 3 * second) return {};
    double sumY = 0, sumX = 0;
    int n = 0;
    for (const Star& sa : a)
        for (const Star& sb : b) {
            const double dy = sa.Y - sb.Y, dx = sa.X - sb.X;
            // The window reaches 4 px from the bin centre, twice as far as the bin itself, so
            // pairs whose votes fell into the next bin still enter the average.
            if (std::fabs(dy - 4.0 * double(best->first.first)) <= 4 && std::fabs(dx - 4.0 * double(best->first.second)) <= 4) {
                sumY += dy;
                sumX += dx;
                ++n;
            }
        }
    if (n == 0) return {};
    return {true, sumY / n, sumX / n};
}

TEST(GlowTest, OffsetIsTheVoteOfAllPairs) {
    // Two equally strong shifts (12 stars moved one way, 12 the other) are no clear offset.
    std::vector<Star> tieB = RandomStars(31, 24), tieA = tieB;
    // The conditional picks the coordinate to change: the first 12 stars move 40 px in X, the
    // others 80 px in Y.
    for (size_t i = 0; i < tieA.size(); ++i) (i < 12 ? tieA[i].X : tieA[i].Y) += i < 12 ? 40 : 80;
    std::vector<Star> crowdB = RandomStars(32, 420), crowdA = crowdB;  // beyond the 300 brightest
    for (Star& s : crowdA) s.Y -= 333.3, s.X += 0.5;
    // This marks 60 of the 420 stars, leaving 360, so the limit of 300 still applies. The two
    // lists then keep different stars.
    for (size_t i = 0; i < crowdA.size(); i += 7) crowdA[i].Saturated = true;
    std::vector<Star> halfB = RandomStars(33, 200), halfA = RandomStars(34, 200);
    // Shifts of 2 and 6 px are 0.5 and 1.5 bins, right on the edge, where rounding errors in the
    // subtraction can send votes either way.
    for (size_t i = 0; i < 100; ++i) halfA[i] = halfB[i], halfA[i].X += 2.0, halfA[i].Y += 6.0;  // on bin edges
    const struct {
        const char* Name;
        std::vector<Star> A, B;
    } cases[] = {
        {"two equal shifts", tieA, tieB},
        {"two equal shifts, reversed", tieB, tieA},
        {"crowded and saturated", crowdA, crowdB},
        {"half shifted onto bin edges", halfA, halfB},
        {"unrelated", RandomStars(35, 300), RandomStars(36, 300)},
        {"ten stars", RandomStars(37, 10), RandomStars(37, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The comparison is exact, so Offset must add up the same pairs in the same order; another
        // order could change the last bits of the mean.
        EXPECT_EQ(Glow::Offset(c.A, c.B), VotedOffset(c.A, c.B));
    }
}

TEST(GlowTest, OffsetIsSafeOnManyThreads) {
    const std::vector<Star> b = RandomStars(21, 300);
    std::vector<Star> a = b;
    for (Star& s : a) s.X += 40.25;
    const GlowOffset expected = Glow::Offset(a, b);
    ASSERT_TRUE(expected.Found);
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread alternates between the shared lists and unrelated ones of its own, so
            // anything left over from one call would spoil the next.
            const std::vector<Star> other = RandomStars(100 + unsigned(t), 300);
            for (int i = 0; i < 10; ++i) {
                if (!(Glow::Offset(a, b) == expected)) ++mismatches;
                if (Glow::Offset(other, b).Found) ++mismatches;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(GlowTest, BrightestSkipsSaturatedAndKeepsThreeHundred) {
    std::vector<Star> stars = RandomStars(5, 400);
    // The saturated star is made the brightest by far, so it would come first if it were not
    // skipped.
    stars[0].Flux = 1e9;
    stars[0].Saturated = true;
    const auto bright = Glow::Brightest(stars);
    ASSERT_EQ(bright.size(), 300u);
    for (size_t i = 1; i < bright.size(); ++i) EXPECT_GE(bright[i - 1].Flux, bright[i].Flux);
    for (const Star& s : bright) EXPECT_FALSE(s.Saturated);
}

TEST(GlowTest, ComputeFlagsAFrameWithAGlowPatch) {
    constexpr int rows = 8, cols = 12;
    std::vector<FrameResult> frames(6);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 0.5);
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<float> values(rows * cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double v = 1000 + 3 * c + 2 * r + noise(random);
                // Frame 0 has a glow patch in one corner.
                if (f == 0 && r < 3 && c < 4) v += 40;
                values[size_t(r * cols + c)] = float(v);
            }
        frames[f].BackgroundMap = Grid::FromArray(std::move(values), rows, cols);
        frames[f].BackgroundNoise = 2;
    }
    std::vector<FrameResult*> pointers;
    // The pointers refer to elements of the vector, so it must not grow while they are in use.
    for (auto& f : frames) pointers.push_back(&f);
    ASSERT_TRUE(Glow::Compute(pointers));
    ASSERT_TRUE(frames[0].CloudGlow.has_value());
    EXPECT_GT(*frames[0].CloudGlow, 5);
    for (size_t f = 1; f < frames.size(); ++f) {
        ASSERT_TRUE(frames[f].CloudGlow.has_value());
        EXPECT_LT(*frames[f].CloudGlow, 2) << f;
    }
    // Maps of another size: nothing written.
    frames[1].CloudGlow.reset();
    frames[1].BackgroundMap = Grid::FromArray(std::vector<float>(4 * 4, 1.0f), 4, 4);
    EXPECT_FALSE(Glow::Compute(pointers));
    EXPECT_FALSE(frames[1].CloudGlow.has_value());
    EXPECT_FALSE(Glow::Compute({}));
}

TEST(GlowTest, ComputeOnMapsWithoutTextureMeasuresOnlyTheGlow) {
    // Session maps that are flat or one same plane make some fitted terms vanish or repeat;
    // the fit must still remove the sky, leaving no glow, and still see a real patch.
    constexpr int rows = 8, cols = 12;
    struct Case {
        const char* name;
        double tiltX, tiltY;
        bool patch;
    } cases[] = {{"flat", 0, 0, false}, {"plane", 3, 2, false}, {"flat with patch", 0, 0, true}};
    for (const Case& c : cases) {
        std::vector<FrameResult> frames(5);
        for (size_t f = 0; f < frames.size(); ++f) {
            std::vector<float> values(rows * cols);
            for (int r = 0; r < rows; ++r)
                for (int col = 0; col < cols; ++col) {
                    // No random noise is added here, so frames without a patch are identical and
                    // the fit must reproduce them almost exactly, hence the bound of 0.01.
                    double v = 1000 + c.tiltX * col + c.tiltY * r;
                    if (c.patch && f == 0 && r < 3 && col < 4) v += 40;
                    values[size_t(r * cols + col)] = float(v);
                }
            frames[f].BackgroundMap = Grid::FromArray(std::move(values), rows, cols);
            frames[f].BackgroundNoise = 10;
        }
        std::vector<FrameResult*> pointers;
        for (auto& f : frames) pointers.push_back(&f);
        ASSERT_TRUE(Glow::Compute(pointers)) << c.name;
        for (size_t f = 0; f < frames.size(); ++f) {
            ASSERT_TRUE(frames[f].CloudGlow.has_value()) << c.name << " " << f;
            if (c.patch && f == 0) {
                EXPECT_GT(*frames[f].CloudGlow, 1) << c.name;  // a 40-count patch over noise 10
                EXPECT_LT(*frames[f].CloudGlow, 4) << c.name;
            } else {
                EXPECT_LT(*frames[f].CloudGlow, 0.01) << c.name << " " << f;
            }
        }
    }
}

}  // namespace
}  // namespace halvora::engine
