// Star-shape deviation, star halos and halo glow against the rest of the session.
#include <gtest/gtest.h>

#include <cmath>

#include "RuleFixtures.h"

namespace halvora::engine {
namespace {

using testing::Session;
using Texts = std::vector<std::string>;

// Twelve values, six per ring, two for each of three harmonics. A half-turn flips odd0 but not
// second, and two signatures with the same second lie as far apart as their odd0 values.
std::vector<double> Signature(double odd0 = 0, double second = 0.3) {
    std::vector<double> s(12, 0.0);
    s[0] = odd0;
    s[2] = second;  // second harmonic, ring 0
    s[8] = second;  // second harmonic, ring 1
    return s;
}

TEST(RuleShape, TurnedAndDistance) {
    const std::vector<double> s = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A half-turn negates the first and third harmonics of both rings and leaves the second alone.
    EXPECT_EQ(SessionRules::Turned(s), (std::vector<double>{-1, -2, 3, 4, -5, -6, -7, -8, 9, 10, -11, -12}));
    double odd = 0;
    for (int i : {0, 1, 4, 5, 6, 7, 10, 11}) odd += s[i] * s[i];
    // Only the negated entries differ, each by twice its value: their squares sum to 444, so the
    // distance is 2 · 21.07 = 42.1.
    EXPECT_NEAR(SessionRules::Dist(s, SessionRules::Turned(s)), 2 * std::sqrt(odd), 1e-12);
    // Align returns the orientation nearer the reference, here the original at distance 0 against
    // 42.1.
    EXPECT_EQ(SessionRules::Align(SessionRules::Turned(s), s), s);
    EXPECT_NEAR(SessionRules::HaloGlowLimit(1.2), 1.6, 1e-12);
    EXPECT_EQ(SessionRules::HaloGlowLimit(1.0), 1.0);
}

TEST(RuleShape, MisshapenStarsAgainstTheShapeNoise) {
    for (double noise : {0.3, 0.2}) {
        auto frames = Session(5);
        for (auto& f : frames) f->ShapeSignature = Signature();
        frames[4]->ShapeSignature = Signature(0.5);
        frames[4]->ShapeNoise = noise;
        testing::Judge(frames);
        // The other four signatures agree, so the session's typical odd0 is 0 and the deviation is
        // 0.5 for either noise. The noise only moves the limit: at 0.3 the deviation is within it,
        // at 0.2 it is 1.3 times the limit.
        EXPECT_EQ(frames[4]->ShapeDeviation, 0.5);
        EXPECT_EQ(frames[0]->ShapeDeviation, 0.0);
        if (noise == 0.3) {
            EXPECT_TRUE(frames[4]->Reasons.empty());
        } else {
            EXPECT_EQ(frames[4]->Reasons,
                      Texts{"misshapen stars - faint light around each star unlike the rest of this session (1.3× the "
                            "limit) - a ghost from a mount jump, or wind?"});
            EXPECT_EQ(frames[4]->RejectedFor, IssueClass::Roundness);
        }
    }
}

TEST(RuleShape, MeridianFlipAndTooFewSignatures) {
    auto frames = Session(6);
    const double odd[] = {0.30, 0.31, 0.29, 0.30, 0.32, 0.28};
    for (int i = 0; i < 6; ++i) {
        frames[i]->ShapeSignature = Signature(odd[i]);
        // Frames after the flip carry odd0 near −0.30; compared unaligned, they would lie about
        // 0.6 from the first three.
        if (i >= 3) frames[i]->ShapeSignature = SessionRules::Turned(*frames[i]->ShapeSignature);
    }
    SessionRules::ApplyShapeDeviation(frames, RuleSettings());
    for (auto& f : frames) {
        ASSERT_TRUE(f->ShapeDeviation.has_value());
        // The typical odd0 is 0.30, so 0.32 and 0.28 are the farthest, at 0.02.
        EXPECT_LE(*f->ShapeDeviation, 0.02);
    }
    auto four = Session(5);
    for (int i = 0; i < 4; ++i) four[i]->ShapeSignature = Signature(i);
    // With this one dropped four signatures remain, too few for a deviation on any frame, although
    // the session has five frames.
    four[4]->ShapeSignature = std::vector<double>(11, 1.0);  // wrong length: ignored
    SessionRules::ApplyShapeDeviation(four, RuleSettings());
    for (auto& f : four) EXPECT_FALSE(f->ShapeDeviation.has_value());
}

TEST(RuleShape, MountProblemsExplainTheShape) {
    auto frames = Session(5);
    for (auto& f : frames) f->ShapeSignature = Signature();
    frames[4]->ShapeSignature = Signature(0.8);
    frames[4]->Reasons = {"double stars - the mount jumped (...)"};
    SessionRules::ApplyShapeDeviation(frames, RuleSettings());
    // The deviation is still recorded; the mount reason only keeps a second reason from being
    // added.
    EXPECT_EQ(frames[4]->ShapeDeviation, 0.8);
    EXPECT_EQ(frames[4]->Reasons.size(), 1u);

    // A trailed-stars warning (its class not chosen) also blocks the misshapen report...
    frames[4]->Reasons.clear();
    frames[4]->Warnings = {"trailed stars (22% longer than wide, at 30°) - not checked"};
    SessionRules::ApplyShapeDeviation(frames, RuleSettings());
    EXPECT_TRUE(frames[4]->Reasons.empty());
}

TEST(RuleShape, StarHalosAgainstTheSessionsTrend) {
    auto frames = Session(6);
    const double fwhm[] = {2.0, 2.2, 2.4, 2.6, 2.8, 3.0};
    for (int i = 0; i < 6; ++i) {
        frames[i]->MedianFwhm = fwhm[i];
        frames[i]->WingShare = 0.1;
    }
    frames[5]->WingShare = 0.5;
    // ...but not the star-halos report.
    frames[5]->Warnings = {"trailed stars (22% longer than wide, at 30°) - not checked"};
    SessionRules::ApplyStarHalos(frames, RuleSettings());
    // The expected share must stay at 0.1 although the outlier is also the frame with the largest
    // FWHM: 0.5 / 0.1 = 5. A fit bent towards it would shrink this ratio and move frame 0 off 1.0.
    EXPECT_EQ(frames[5]->WingRatio, 5.0);
    EXPECT_EQ(frames[5]->Reasons, Texts{"star halos - each star a sharp core in a wide glow (5.0× the light around it "
                                        "of this session's stars that size) - thin cloud, dew or haze?"});
    EXPECT_EQ(frames[0]->WingRatio, 1.0);

    // The same frame with a trailed-stars reason is not reported.
    frames[5]->Reasons = {"trailed stars (22% longer than wide, at 30°)"};
    SessionRules::ApplyStarHalos(frames, RuleSettings());
    EXPECT_EQ(frames[5]->Reasons.size(), 1u);
}

TEST(RuleShape, RisingWingSharesGiveAFlatFit) {
    auto frames = Session(5);
    const double fwhm[] = {2, 3, 4, 5, 6};
    const double share[] = {0.1, 0.2, 0.3, 0.4, 0.5};
    for (int i = 0; i < 5; ++i) {
        frames[i]->MedianFwhm = fwhm[i];
        frames[i]->WingShare = share[i];
    }
    SessionRules::ApplyStarHalos(frames, RuleSettings());
    // b = 0: every ratio is the share over the median share 0.3.
    const double expected[] = {0.33, 0.67, 1.0, 1.33, 1.67};
    // A rising fit would pass through all five points and give 1.0 everywhere, hiding the change.
    // The exact comparison needs ratios rounded to two decimals: 0.1 / 0.3 is stored as 0.33.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frames[i]->WingRatio, expected[i]) << i;
}

TEST(RuleShape, HaloGlowAfterTransparency) {
    auto frames = Session(6);
    for (auto& f : frames) {
        f->HaloGlow = 10;
        f->SkyNoise = 1;
    }
    frames[5]->HaloGlow = 30;
    SessionRules::ApplyHaloGlow(frames, RuleSettings());
    EXPECT_EQ(frames[5]->HaloGlowRatio, 3.0);
    EXPECT_EQ(frames[5]->Reasons,
              Texts{"halo around bright stars (3.0× the glow of this session's clearest frames) - thin cloud or dew?"});
    EXPECT_EQ(frames[0]->HaloGlowRatio, 1.0);

    // Dimmed by half: the glow per unit of light is 60, still a halo; a halo already reported stays one.
    frames[5]->Reasons.clear();
    frames[5]->Transparency = 0.5;
    frames[5]->Warnings = {"halo around bright stars (1.49× wider than this session's) - thin cloud or dew? - not checked"};
    SessionRules::ApplyHaloGlow(frames, RuleSettings());
    // 30 / 0.5 = 60 against the other frames' 10 gives 6. The ratio is updated even though the
    // halo warning already present keeps a new reason from being added.
    EXPECT_EQ(frames[5]->HaloGlowRatio, 6.0);
    EXPECT_TRUE(frames[5]->Reasons.empty());

    RuleSettings off;
    off.HaloRatioLimit = 0;
    // Fresh frames, because the earlier ones already hold a ratio; with the limit at 0 the rule
    // must record none.
    auto again = Session(6);
    for (auto& f : again) {
        f->HaloGlow = 10;
        f->SkyNoise = 1;
    }
    SessionRules::ApplyHaloGlow(again, off);
    EXPECT_FALSE(again[0]->HaloGlowRatio.has_value());
}

}  // namespace
}  // namespace halvora::engine
