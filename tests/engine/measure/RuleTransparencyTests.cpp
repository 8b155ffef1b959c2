// Transparency: star matching against the anchor frame, the extinction fit, the dimmed-stars
// report and the memo's reuse and invalidation.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>

#include "RuleFixtures.h"

namespace halvora::engine {
namespace {

using testing::MeasuredFrame;
using Texts = std::vector<std::string>;

// A fixed field of stars with known fluxes, seen shifted by (dx, dy) through a sky that passes
// `ratio` of the light.
std::vector<Star> Field(int count, double dx, double dy, double ratio) {
    // The generator starts from the same seed on each call and every star draws three numbers, so
    // star i has the same base position and flux in every field, whatever the shift or ratio. A
    // shorter field is the beginning of a longer one. The tests lean on this to know which stars
    // two frames share.
    std::vector<Star> stars;
    uint32_t state = 12345;
    const auto next = [&state] {
        // Unsigned 32-bit arithmetic wraps, which the generator needs and the language defines.
        // Dropping the low 8 bits leaves 24, so dividing by 2^24 gives a value from 0 up to but
        // not including 1.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1 << 24);
    };
    for (int i = 0; i < count; ++i) {
        Star s;
        s.X = 50 + 900 * next() + dx;
        s.Y = 50 + 900 * next() + dy;
        // The draws for X, Y and flux stand in separate statements to fix their order; inside one
        // expression the order could vary between compilers. Base fluxes lie between 2000 and
        // 62000, and both flux fields get the same dimmed value, so either one carries the ratio
        // exactly.
        const double flux = 2000 + 60000 * next();
        s.Flux = flux * ratio;
        s.ApertureFlux = flux * ratio;
        s.Fwhm = 3;
        stars.push_back(s);
    }
    return stars;
}

// Builds one frame per ratio, a minute apart and drifting steadily, so frame 4 stands at (12, -8)
// from frame 0. The minute is written as a single digit after "22:0", so the list must hold at
// most ten ratios.
std::vector<FramePtr> DimmedSession(const std::vector<double>& ratios, int stars = 80) {
    std::vector<FramePtr> frames;
    for (size_t i = 0; i < ratios.size(); ++i) {
        FramePtr f = MeasuredFrame();
        f->Stars = Field(stars, 3.0 * i, -2.0 * i, ratios[i]);
        // Both counts are set along with the list, because tests that shorten or favour a frame
        // change them separately from Stars.
        f->NStars = f->UnsaturatedStars = stars;
        f->Airmass = 1.2;
        f->DateObs = "2024-03-01T22:0" + std::to_string(i) + ":00";
        frames.push_back(f);
    }
    return frames;
}

// The loss is measured against the clear level, not against the anchor: the middle one of the five
// ratios is 0.99, so 0.70 gives 1 - 0.70 / 0.99 = 0.293, while the transparency itself stays 0.7.
TEST(RuleTransparency, DimmedFrameAgainstTheClearFit) {
    auto frames = DimmedSession({1.00, 0.98, 1.01, 0.99, 0.70});
    SessionRules::ApplyTransparency(frames, RuleSettings());
    EXPECT_EQ(frames[4]->Transparency, 0.7);
    EXPECT_EQ(frames[4]->TransparencyLoss, 0.293);  // 1 − 0.70 / 0.99
    EXPECT_EQ(frames[4]->Reasons,
              Texts{"stars 29% dimmer than this session's clear frames at this altitude - cloud or haze?"});
    // A loss of 0.293 passes the default limit of 0.2 and rejects the frame, yet leaves it usable;
    // the 0.6 in HeavyLossIsUnusable does not.
    EXPECT_FALSE(frames[4]->Unusable);
    EXPECT_EQ(frames[4]->RejectedFor, IssueClass::Clouds);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(frames[i]->TransparencyLoss.has_value()) << i;
        // A frame brighter than the clear level has a negative loss, hence the absolute value:
        // 1.01 gives about -0.020 and 0.98 about 0.010, both inside 0.03.
        EXPECT_LE(std::fabs(*frames[i]->TransparencyLoss), 0.03) << i;
        EXPECT_TRUE(frames[i]->Reasons.empty()) << i;
    }
    // Transparency is relative to the anchor frame and is not capped at 1.
    EXPECT_EQ(frames[2]->Transparency, 1.01);

    core::ScopedCulture german(core::FormatCulture::German());
    // Fresh frames are built so that the German text cannot be mixed up with reasons already
    // written by the first call.
    auto again = DimmedSession({1.00, 0.98, 1.01, 0.99, 0.70});
    SessionRules::ApplyTransparency(again, RuleSettings());
    EXPECT_EQ(again[4]->Reasons,
              Texts{"stars 29 % dimmer than this session's clear frames at this altitude - cloud or haze?"});
}

TEST(RuleTransparency, EachPierSideIsMeasuredOnItsOwn) {
    // East frames as in the worked example; West frames all at half the light (a field of their own
    // after the meridian flip). Measured together, the West frames would all be dimmed; each side
    // against its own anchor, only the 0.70 East frame is. Two frames with no pier side are too few.
    std::vector<FramePtr> frames;
    // The sides alternate in time, so grouping by neighbouring frames would not separate them. The
    // East ratios are the five of the first test, which is why frame 8 must again lose 0.293.
    const struct {
        const char* side;
        double ratio;
    } plan[] = {{"East", 1.00}, {"West", 0.50}, {"East", 0.98}, {"West", 0.50}, {"East", 1.01}, {"West", 0.50},
                {"East", 0.99}, {"West", 0.50}, {"East", 0.70}, {"West", 0.50}, {nullptr, 1.0}, {nullptr, 0.5}};
    for (size_t i = 0; i < std::size(plan); ++i) {
        FramePtr f = MeasuredFrame();
        f->Stars = Field(80, 1.0 * i, -1.0 * i, plan[i].ratio);
        f->NStars = f->UnsaturatedStars = 80;
        f->Airmass = 1.2;
        // Twelve frames need a two-digit minute, so numbers below ten are padded with a zero to
        // keep the timestamps valid.
        f->DateObs = "2024-03-01T22:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00";
        if (plan[i].side) f->PierSide = plan[i].side;
        frames.push_back(f);
    }
    SessionRules::ApplyTransparency(frames, RuleSettings());
    for (size_t i = 0; i < 10; ++i) {
        const bool west = std::string(plan[i].side) == "West";
        ASSERT_TRUE(frames[i]->TransparencyLoss.has_value()) << i;
        // West frames read 1.0 although they pass half the light, because their anchor is a West
        // frame at the same 0.50. Against an East anchor they would read about 0.5.
        EXPECT_EQ(frames[i]->Transparency, west ? 1.0 : plan[i].ratio) << i;
        EXPECT_EQ(frames[i]->Reasons.empty(), i != 8) << i;
    }
    EXPECT_EQ(frames[8]->TransparencyLoss, 0.293);
    // Frames 10 and 11 form a group of two, below the default minimum of five, so not even a
    // transparency is written for them.
    for (size_t i = 10; i < 12; ++i) {
        EXPECT_FALSE(frames[i]->Transparency.has_value()) << i;
        EXPECT_TRUE(frames[i]->Reasons.empty()) << i;
    }
}

TEST(RuleTransparency, AFrameWithoutAirmassTakesTheAnchorsThenOne) {
    // Stars dimming by the typical 0.18 mag per airmass from the anchor's airmass on. A frame whose
    // airmass is missing is fitted at the anchor's: its full light there is no loss. When the anchor
    // has none either, both stand at airmass 1.
    const double k = 0.18;
    const struct {
        std::optional<double> anchorAirmass;
        double lastRatio;
        double lastLoss;
    } cases[] = {{1.3, 1.0, 0.0}, {std::nullopt, 1.0, 0.0}, {1.3, 0.9, 0.1}};
    for (const auto& c : cases) {
        // The same fallback to airmass 1 that the rule is expected to use, so the ratios below are
        // built around the airmass at which the anchor is fitted.
        const double anchorX = c.anchorAirmass.value_or(1.0);
        const std::vector<std::optional<double>> airmass{c.anchorAirmass, anchorX + 0.2, anchorX + 0.4, anchorX + 0.6,
                                                         std::nullopt};
        std::vector<double> ratios;
        // The loop stops before the last frame, whose ratio comes from the case. Each 0.2 of
        // airmass costs 0.036 mag: the ratios are 1, 0.967, 0.936 and 0.905.
        for (size_t i = 0; i + 1 < airmass.size(); ++i)
            ratios.push_back(std::pow(10.0, -0.4 * k * (airmass[i].value_or(1.0) - anchorX)));
        ratios.push_back(c.lastRatio);
        auto frames = DimmedSession(ratios);
        // One star more than the others makes frame 0 win the choice of anchor. Just the counts
        // change; the star list keeps its 80 entries.
        frames[0]->NStars = frames[0]->UnsaturatedStars = 81;  // the anchor
        // Replaces the constant 1.2 set by DimmedSession, and must therefore come before the
        // measurement.
        for (size_t i = 0; i < frames.size(); ++i) frames[i]->Airmass = airmass[i];
        const auto values = SessionRules::MeasureTransparency(frames, 5);
        ASSERT_EQ(values->size(), 5u);
        for (const auto& [frame, dimming] : *values) {
            ASSERT_TRUE(dimming.Loss.has_value());
            // The list refers to its frames weakly, so the entry is locked and compared by object
            // rather than by its position in the list.
            const bool last = frame.lock() == frames[4];
            EXPECT_NEAR(*dimming.Loss, last ? c.lastLoss : 0.0, 0.002)
                << (c.anchorAirmass ? "anchor at 1.3" : "no anchor airmass") << (last ? ", last frame" : "");
        }
    }
}

// The middle ratio is 1.00, so 0.40 gives a loss of exactly 0.6, enough to mark the frame unusable
// and not merely rejected.
TEST(RuleTransparency, HeavyLossIsUnusable) {
    auto frames = DimmedSession({1.00, 1.00, 1.00, 1.00, 0.40});
    SessionRules::ApplyTransparency(frames, RuleSettings());
    EXPECT_EQ(frames[4]->TransparencyLoss, 0.6);
    EXPECT_TRUE(frames[4]->Unusable);
}

// Matching to the anchor works with any of these four frames, but the fit of the clear level needs
// the five passed as minimum. Hence a transparency without a loss, which is a different state from
// Unmatched.
TEST(RuleTransparency, TooFewFramesGiveATransparencyOnly) {
    auto frames = DimmedSession({1.00, 0.98, 1.01, 0.70});
    const auto values = SessionRules::MeasureTransparency(frames, 5);
    // An assertion that stops the test, since entry 3 is read by index further down.
    ASSERT_EQ(values->size(), 4u);
    for (const auto& [frame, dimming] : *values) {
        EXPECT_FALSE(dimming.Unmatched);
        EXPECT_TRUE(dimming.Transparency.has_value());
        EXPECT_FALSE(dimming.Loss.has_value());
    }
    EXPECT_EQ((*values)[3].second.Transparency, 0.7);
    // Through the rule: four frames are fewer than a session needs, so nothing is written.
    SessionRules::ApplyTransparency(frames, RuleSettings());
    EXPECT_FALSE(frames[3]->Transparency.has_value());
}

TEST(RuleTransparency, TooFewSharedStarsIsUnmatched) {
    // Six frames, so that five still match once the last one drops out and the rest of the session
    // can be measured.
    auto frames = DimmedSession({1.00, 1.00, 1.00, 1.00, 1.00, 1.00});
    // The last frame keeps only 29 of the anchor's stars.
    frames[5]->Stars.resize(29);
    // The counts follow the shortened list. Since the field starts the same in all frames, these
    // 29 stars are all shared, one fewer than the thirty a match needs.
    frames[5]->NStars = frames[5]->UnsaturatedStars = 29;
    SessionRules::ApplyTransparency(frames, RuleSettings());
    EXPECT_EQ(frames[5]->Warnings,
              Texts{"transparency not checked - could not match this frame's stars to the session's"});
    EXPECT_FALSE(frames[5]->Transparency.has_value());
    EXPECT_TRUE(frames[0]->Transparency.has_value());
    const auto values = SessionRules::MeasureTransparency(frames, 5);
    EXPECT_TRUE((*values)[0].second.Unmatched);  // unmatched frames come first
    EXPECT_EQ((*values)[0].first.lock(), frames[5]);
}

TEST(RuleTransparency, MatchedFluxRatioNeedsThirtyStarsWithinThreePixels) {
    const auto anchor = Field(40, 0, 0, 1.0);
    const auto frame = Field(40, 10.5, -4.25, 0.5);
    // The offset arguments are given as Dy first, then Dx, the reverse of Field's order. Swapping
    // them would put the pairs more than three pixels apart and nothing would match.
    const auto hit = SessionRules::MatchedFluxRatio(frame, anchor, -4.25, 10.5);
    EXPECT_TRUE(hit.Found);
    EXPECT_NEAR(hit.Ratio, 0.5, 1e-12);
    // With no offset, a star and its partner are √(10.5² + 4.25²) ≈ 11.3 px apart, far outside the
    // three-pixel radius.
    EXPECT_FALSE(SessionRules::MatchedFluxRatio(frame, anchor, 0, 0).Found);
    EXPECT_FALSE(SessionRules::MatchedFluxRatio(std::span(frame).first(29), anchor, -4.25, 10.5).Found);
    // Saturated stars and stars without aperture flux take no part.
    auto saturated = frame;
    // Eleven of forty stars drop out, leaving 29, again just below the thirty needed.
    for (int i = 0; i < 11; ++i) saturated[i].Saturated = true;
    EXPECT_FALSE(SessionRules::MatchedFluxRatio(saturated, anchor, -4.25, 10.5).Found);
}

TEST(RuleTransparency, OffsetsReachFramesThroughTheirNeighbours) {
    auto frames = DimmedSession({1, 1, 1, 1, 1});
    // The result is indexed like the frames and holds the shift of each frame from the anchor,
    // with the sign used by Field: frame 4 must come out near (12, -8).
    const auto offsets = SessionRules::OffsetsToAnchor(frames, frames[0]);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(offsets[i].has_value()) << i;
        EXPECT_NEAR(offsets[i]->Dx, 3.0 * i, 0.05) << i;
        EXPECT_NEAR(offsets[i]->Dy, -2.0 * i, 0.05) << i;
    }
}

TEST(RuleTransparency, TypicalExtinctionAndSlope) {
    // Blanks around the filter name and its letter case do not matter. An empty name gets 0.18,
    // the same value as L.
    EXPECT_EQ(SessionRules::TypicalExtinction(" oiii "), 0.17);
    EXPECT_EQ(SessionRules::TypicalExtinction("Ha"), 0.10);
    EXPECT_EQ(SessionRules::TypicalExtinction("L"), 0.18);
    EXPECT_EQ(SessionRules::TypicalExtinction(""), 0.18);
    EXPECT_EQ(SessionRules::TypicalExtinction("blue"), 0.25);
    EXPECT_EQ(SessionRules::TypicalExtinction("R"), 0.12);

    // These points span 0.1 of airmass, too little to fit: their own slope would be 5 mag per
    // airmass, so the typical value is returned instead.
    const std::vector<std::pair<double, double>> narrow = {{1.0, 0.0}, {1.1, 0.5}};
    EXPECT_EQ(SessionRules::ExtinctionSlope(narrow, 0.18), 0.18);
    // The points rise by 0.3 mag per airmass, but the result is held at 1.3 times the typical
    // value: 1.3 × 0.18 = 0.234. The slope of 0.2 in the next list lies below that bound and is
    // returned unchanged.
    const std::vector<std::pair<double, double>> steep = {{1.0, 0.0}, {1.5, 0.15}, {2.0, 0.3}};
    EXPECT_NEAR(SessionRules::ExtinctionSlope(steep, 0.18), 0.234, 1e-12);
    const std::vector<std::pair<double, double>> fitting = {{1.0, 0.0}, {1.5, 0.1}, {2.0, 0.2}};
    EXPECT_NEAR(SessionRules::ExtinctionSlope(fitting, 0.18), 0.2, 1e-12);
}

TEST(RuleTransparency, MemoIsReusedForTheSameFramesOnly) {
    auto frames = DimmedSession({1.00, 0.98, 1.01, 0.99, 0.70});
    const auto first = SessionRules::MeasureTransparency(frames, 5);
    EXPECT_EQ(SessionRules::MeasureTransparency(frames, 5), first);  // the very same list

    auto memo = SessionRules::MemoFor(frames[0]);
    ASSERT_TRUE(memo.has_value());
    EXPECT_EQ(memo->MinFrames, 5);
    EXPECT_EQ(memo->Values, first);
    EXPECT_EQ(*memo, *SessionRules::MemoFor(frames[0]));

    // Another minFrames, another order, or a frame measured again into a new object: measured afresh.
    EXPECT_NE(SessionRules::MeasureTransparency(frames, 4), first);
    auto reordered = frames;
    // Frame 0 stays first, so the reordered list falls on the same memo entry and has to be told
    // apart by the order of its other frames.
    std::swap(reordered[1], reordered[2]);
    const auto afterReorder = SessionRules::MeasureTransparency(reordered, 5);
    EXPECT_NE(afterReorder, first);
    EXPECT_EQ(SessionRules::MeasureTransparency(reordered, 5), afterReorder);
    auto remeasured = frames;
    // The copy has equal contents but is a new object. The memo must go by identity, because a
    // frame measured again is a new object too.
    remeasured[3] = std::make_shared<FrameResult>(*frames[3]);
    const auto afterNewObject = SessionRules::MeasureTransparency(remeasured, 5);
    EXPECT_NE(afterNewObject, afterReorder);
    EXPECT_EQ(SessionRules::MeasureTransparency(remeasured, 5), afterNewObject);
    // One entry per first frame: the latest list replaced the earlier ones.
    EXPECT_NE(SessionRules::MeasureTransparency(frames, 5), first);

    // Thresholds do not enter the memo: judging with other settings reuses it.
    const auto kept = SessionRules::MeasureTransparency(frames, 5);
    RuleSettings other;
    other.DimmerStarsFraction = 0.5;
    other.RejectFor = IssueClass::Soft;
    // The frame verdict runs first and clears the findings of earlier judging, as it does in a
    // full run, before the transparency rule adds its own.
    for (auto& f : frames) SessionRules::ApplyFrameVerdict(*f, other);
    SessionRules::ApplyTransparency(frames, other);
    EXPECT_EQ(SessionRules::MemoFor(frames[0])->Values, kept);
}

TEST(RuleTransparency, MemoNeverKeepsFramesAlive) {
    std::weak_ptr<FrameResult> watched;
    // Other tests may have left entries behind, so the count is compared with this starting value
    // and not with zero.
    const size_t before = SessionRules::MemoEntries();
    {
        // The inner block ends the life of the frames. If the memo held a strong reference, the
        // weak pointer would not expire after it; the entry count must also fall back.
        auto frames = DimmedSession({1, 1, 1, 1, 1});
        watched = frames[0];
        SessionRules::MeasureTransparency(frames, 5);
        EXPECT_EQ(SessionRules::MemoEntries(), before + 1);
    }
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(SessionRules::MemoEntries(), before);
}

TEST(RuleTransparency, JudgingRunWarmsTheMemoForTheRule) {
    auto frames = DimmedSession({1.00, 0.98, 1.01, 0.99, 0.70});
    testing::Judge(frames);
    const auto memo = SessionRules::MemoFor(frames[0]);
    ASSERT_TRUE(memo.has_value());
    // Comparing this list with the one after the second run shows that judging again reused the
    // measurement instead of making a new one.
    const auto values = memo->Values;
    testing::Judge(frames);
    EXPECT_EQ(SessionRules::MemoFor(frames[0])->Values, values);
    EXPECT_EQ(frames[4]->Reasons,
              Texts{"stars 29% dimmer than this session's clear frames at this altitude - cloud or haze?"});
}

TEST(RuleTransparency, DescribedRecords) {
    // A missing value prints as nothing, which is why two blanks stand before the closing brace in
    // the expected text.
    const SessionRules::Dimming unmatched{true, std::nullopt, std::nullopt};
    EXPECT_EQ(unmatched.Describe(), "Dimming { Unmatched = True, Transparency = , Loss =  }");
    const SessionRules::Dimming measured{false, 0.7, 0.25};
    EXPECT_EQ(measured.Describe(), "Dimming { Unmatched = False, Transparency = 0.7, Loss = 0.25 }");
    EXPECT_EQ(measured, (SessionRules::Dimming{false, 0.7, 0.25}));
    EXPECT_NE(measured, unmatched);
}

}  // namespace
}  // namespace halvora::engine
