// The session judging run: session sizes, star size and count, sky, altitude, cloud glow,
// relaxed trails, halo spread, and repeatability.
#include <gtest/gtest.h>

#include "RuleFixtures.h"
#include <cmath>

#include "measure/Grid.h"

namespace halvora::engine {
namespace {

using testing::Judge;
using testing::MeasuredFrame;
using testing::Session;

using Texts = std::vector<std::string>;

TEST(SessionJudging, SmallSessionsAreLeftToTheEye) {
    // Three and one cover the plural and the singular wording. Too small a session is a warning,
    // not a rejection, so the verdict stays good while SessionUnchecked tells that the session
    // rules had nothing to compare with.
    for (int n : {3, 1}) {
        auto frames = Session(n);
        Judge(frames);
        const std::string note = "clouds, bright sky and soft stars not checked - only " + std::to_string(n) +
                                 (n == 1 ? " frame" : " frames") +
                                 " of this target/filter/exposure that night (needs 5); judge by eye";
        for (const FramePtr& f : frames) {
            EXPECT_EQ(f->SessionSize, n);
            EXPECT_TRUE(f->SessionUnchecked);
            EXPECT_EQ(f->Warnings, Texts{note});
            EXPECT_EQ(f->Verdict, "good");
        }
    }
}

TEST(SessionJudging, FramesWithoutStarsBelongToNoSession) {
    auto frames = Session(5);
    // A frame without stars is left out of the count as well as out of the rules: it gets size 0,
    // and the other four see a session of 4, not 5.
    frames[2]->NStars = 0;
    Judge(frames);
    EXPECT_EQ(frames[2]->SessionSize, 0);
    EXPECT_EQ(frames[2]->Verdict, "unknown");
    EXPECT_EQ(frames[0]->SessionSize, 4);
}

TEST(SessionJudging, SessionsSplitByEveryPartOfTheKey) {
    auto frames = Session(10);
    // The filter splits ten frames into 5 and 5; the later date then takes frame 9 out of the Ha
    // group. This leaves sessions of 5, 4 and 1, so both the filter and the night have to be part
    // of the key.
    for (int i = 5; i < 10; ++i) frames[i]->Filter = "Ha";
    frames[9]->DateObs = "2024-03-02T13:00:00";  // the next night
    Judge(frames);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frames[i]->SessionSize, 5);
    for (int i = 5; i < 9; ++i) EXPECT_EQ(frames[i]->SessionSize, 4);
    EXPECT_EQ(frames[9]->SessionSize, 1);
}

TEST(SessionJudging, BloatedStarsAgainstTheSessionMedian) {
    for (double last : {3.0, 2.7}) {
        auto frames = Session(5);
        // The last size is the largest in both passes, so the median stays 2.1 and the judged
        // ratio alone changes: 3.0 / 2.1 = 1.43 is over the default limit of 1.3, 2.7 / 2.1 = 1.29
        // is just under it.
        const double sizes[] = {2.0, 2.0, 2.1, 2.2, last};
        for (int i = 0; i < 5; ++i) frames[i]->MedianFwhm = sizes[i];
        Judge(frames);
        if (last == 3.0) {
            EXPECT_EQ(frames[4]->FwhmRatio, 1.43);
            EXPECT_EQ(frames[4]->Reasons, Texts{"bloated stars (FWHM 1.4× session)"});
            EXPECT_EQ(frames[4]->RejectedFor, IssueClass::Soft);
            EXPECT_EQ(frames[4]->Verdict, "bad");
        } else {
            EXPECT_EQ(frames[4]->FwhmRatio, 1.29);
            EXPECT_TRUE(frames[4]->Reasons.empty());
            EXPECT_EQ(frames[4]->Verdict, "good");
        }
        // Frame 2 is itself the median, so its ratio must be exactly 1.
        EXPECT_EQ(frames[2]->FwhmRatio, 1.0);
    }
}

TEST(SessionJudging, BloatedStarsInACommaCulture) {
    core::ScopedCulture german(core::FormatCulture::German());
    auto frames = Session(5);
    // One large value among five leaves the median at the usual 3.0, so the ratio is 4.5 / 3.0 =
    // 1.5, written with a comma in this culture.
    frames[4]->MedianFwhm = 4.5;
    Judge(frames);
    EXPECT_EQ(frames[4]->Reasons, Texts{"bloated stars (FWHM 1,5× session)"});
}

// One input for the few-stars rule and the finding it should give. An empty optional stands for a
// quantity that was not measured, which the rule must treat differently from a measured small
// value.
struct FewStarsCase {
    const char* Name;
    double StarRatio;
    std::optional<double> Loss;
    std::optional<double> SkyRatio;
    std::optional<double> FwhmRatio;
    Texts Reasons;
    bool Unusable;
    IssueClass RejectedFor;
};

TEST(SessionJudging, FewStarsExplainedByTransparencySkyOrSize) {
    // The order of the explanations matters. A loss of 0.3, or none measured, means clouds and an
    // unusable frame. With the stars hardly dimmer (0.05), a sky of 1.8 explains the missing
    // stars, then softer stars at 1.1, and otherwise the eye must decide. At 2.5 the sky is over
    // the limit of 2.0, where the bright-sky rule speaks, so this one stays silent to avoid a
    // second reason.
    const FewStarsCase cases[] = {
        {"dimmed", 0.4, 0.3, std::nullopt, std::nullopt, {"few stars (40% of session) - clouds/haze?"}, true,
         IssueClass::Clouds},
        {"no transparency", 0.4, std::nullopt, std::nullopt, std::nullopt, {"few stars (40% of session) - clouds/haze?"},
         true, IssueClass::Clouds},
        {"bright sky", 0.4, 0.05, 1.8, std::nullopt,
         {"few stars (40% of session) in a bright sky (1.8× the darkest frames) - moon/twilight?"}, false,
         IssueClass::BrightSky},
        {"very bright sky", 0.4, 0.05, 2.5, std::nullopt, {}, false, IssueClass::None},
        {"softer", 0.4, 0.05, std::nullopt, 1.1,
         {"few stars (40% of session), no dimmer but softer (FWHM 1.1× session) - seeing or focus?"}, false,
         IssueClass::Soft},
        {"unexplained", 0.45, 0.05, 1.2, 1.05,
         {"few stars (45% of session), though those found are no dimmer - check by eye"}, false, IssueClass::Clouds},
    };
    for (const FewStarsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The rule is called directly on a bare frame, so the ratios can be set by hand without
        // building a session that would produce them.
        FrameResult f;
        f.StarRatio = c.StarRatio;
        f.TransparencyLoss = c.Loss;
        f.SkyRatio = c.SkyRatio;
        f.FwhmRatio = c.FwhmRatio;
        SessionRules::ReportFewStars(f, RuleSettings());
        EXPECT_EQ(f.Reasons, c.Reasons);
        EXPECT_EQ(f.Unusable, c.Unusable);
        EXPECT_EQ(f.RejectedFor, c.RejectedFor);
    }
    // The culture changes how the number and percent sign are written; the wording stays English.
    core::ScopedCulture german(core::FormatCulture::German());
    FrameResult f;
    f.StarRatio = 0.4;
    SessionRules::ReportFewStars(f, RuleSettings());
    EXPECT_EQ(f.Reasons, Texts{"few stars (40 % of session) - clouds/haze?"});
}

TEST(SessionJudging, StarCountAndSkyThroughTheRun) {
    // Frame 4: 40 stars against a median of 100, no transparency measured: clouds.
    // Frame 3: a sky 2.5× the darkest frames, from its level.
    auto frames = Session(6);
    // A common level is needed, since the sky ratio compares each frame with the darkest ones of
    // the session: 250 / 100 = 2.5, over the default limit of 2.0.
    for (auto& f : frames) f->SkyLevel = 100;
    frames[4]->NStars = 40;
    frames[3]->SkyLevel = 250;
    Judge(frames);
    EXPECT_EQ(frames[4]->StarRatio, 0.4);
    EXPECT_EQ(frames[4]->Reasons, Texts{"few stars (40% of session) - clouds/haze?"});
    EXPECT_TRUE(frames[4]->Unusable);
    EXPECT_EQ(frames[3]->SkyRatio, 2.5);
    EXPECT_EQ(frames[3]->Reasons, Texts{"bright sky (2.5× the session's darkest frames) - moon/twilight/airglow?"});
    EXPECT_EQ(frames[3]->RejectedFor, IssueClass::BrightSky);
    EXPECT_EQ(frames[3]->Verdict, "bad");
    // A normal frame must stay good: the two odd ones may not shift the median or the dark level
    // enough to affect the rest.
    EXPECT_EQ(frames[0]->Verdict, "good");
}

TEST(SessionJudging, BrightSkyFromItsNoiseAndFewStarsInAModeratelyBrightSky) {
    auto frames = Session(6);
    for (auto& f : frames) {
        f->SkyLevel = 100;
        f->SkyNoise = 2;
    }
    // The noise ratio is squared because sky noise grows with the square root of the light: 3.2 /
    // 2 is 1.6, and 1.6² = 2.56. Its level is still 100, so the finding comes from the noise alone
    // and says so.
    frames[1]->SkyNoise = 3.2;  // variance 10.24 over 4: 2.56
    // A ratio of 0.6 is above the usual minimum of 0.5, so it counts as few stars just when the
    // sky is at least moderately bright: below 0.65 with a sky of 1.5 or more. Frame 5 has the
    // same star count, but its sky of 1.4 misses that second condition.
    frames[2]->NStars = 60;     // StarRatio 0.6 ...
    frames[2]->SkyLevel = 170;  // ... in a sky 1.7× the darkest
    frames[5]->NStars = 60;
    frames[5]->SkyLevel = 140;  // 1.4: nothing
    Judge(frames);
    EXPECT_EQ(frames[1]->SkyNoiseRatio, 2.56);
    EXPECT_EQ(frames[1]->Reasons,
              Texts{"bright sky (2.6× the session's darkest frames, from its noise) - moon/twilight/airglow?"});
    EXPECT_EQ(frames[2]->Reasons,
              Texts{"few stars (60% of session) in a bright sky (1.7× the darkest frames) - moon/twilight?"});
    EXPECT_TRUE(frames[5]->Reasons.empty());
}

TEST(SessionJudging, LowAltitudeRejectsWhateverTheChosenClasses) {
    RuleSettings s;
    // With no class chosen, other findings would turn into warnings. Low altitude has to reject
    // all the same.
    s.RejectFor = IssueClass::None;
    auto frames = Session(5);
    frames[0]->Altitude = 15.3;
    frames[0]->Airmass = 3.78;
    // The expected text rounds 2.5 up to 3 and leaves the airmass out, as there is none to show.
    frames[1]->Altitude = 2.5;  // too low for an airmass
    // Above the default minimum of 20°, so nothing is reported.
    frames[2]->Altitude = 25;
    Judge(frames, s);
    EXPECT_EQ(frames[0]->Reasons, Texts{"low altitude (15°, airmass 3.8)"});
    EXPECT_EQ(frames[0]->RejectedFor, IssueClass::LowAltitude);
    EXPECT_EQ(frames[0]->Verdict, "bad");
    EXPECT_EQ(frames[1]->Reasons, Texts{"low altitude (3°)"});
    EXPECT_TRUE(frames[2]->Reasons.empty());
}

TEST(SessionJudging, CloudGlowPerPierSide) {
    auto frames = Session(7);
    for (int i = 0; i < 7; ++i) {
        frames[i]->BackgroundMap = Grid::FromArray(std::vector<float>(16, 1.0f), 4, 4);
        // Seven frames would be enough together, but the sides are counted apart: 4 West and 3
        // East both fall short of five, and the warning names the side and its own count.
        frames[i]->PierSide = i < 4 ? "West" : "East";
    }
    Judge(frames);
    for (int i = 0; i < 7; ++i) {
        const std::string expected = i < 4 ? "cloud glow not checked - only 4 frames on the West side of the meridian "
                                             "flip (needs 5); judge by eye"
                                           : "cloud glow not checked - only 3 frames on the East side of the meridian "
                                             "flip (needs 5); judge by eye";
        EXPECT_EQ(frames[i]->Warnings, Texts{expected});
        EXPECT_TRUE(frames[i]->CloudUnchecked);
    }
    // Without pier sides the seven frames form one group and are measured.
    auto one = Session(7);
    // A perfectly flat map has no brighter patch, so being checked leaves no warning behind. This
    // tells "checked and clear" from "not checked".
    for (auto& f : one) f->BackgroundMap = Grid::FromArray(std::vector<float>(16, 1.0f), 4, 4);
    Judge(one);
    EXPECT_FALSE(one[0]->CloudUnchecked);
    EXPECT_TRUE(one[0]->Warnings.empty());
}

TEST(SessionJudging, CloudGlowWarningAndMapsOfDifferentSizes) {
    auto frames = Session(5);
    for (int i = 0; i < 5; ++i) {
        // A gentle gradient and a little uneven noise, as real maps have.
        std::vector<float> map(64);
        // Rows rise by 0.5 and columns by 0.3 per cell. The sine term depends on the frame number
        // as well, so the maps differ a little from one another and the spread between frames is
        // not zero.
        for (int k = 0; k < 64; ++k)
            map[k] = static_cast<float>(100 + 0.5 * (k / 8) + 0.3 * (k % 8) + 0.2 * std::sin(k * 1.7 + i * 2.3));
        if (i == 0) {
            // A 3 × 3 patch of 6 units, in frame 0 alone. Against a noise of 1 it stands well
            // above the gradient.
            for (int r = 2; r < 5; ++r)
                for (int c = 2; c < 5; ++c) map[r * 8 + c] += 6;  // a brighter patch
        }
        // The map is moved into the grid, so the patch has to be added before this line and the
        // vector is not read after it.
        frames[i]->BackgroundMap = Grid::FromArray(std::move(map), 8, 8);
        frames[i]->BackgroundNoise = 1;
        // A stale value far over the limit: if the run did not overwrite it, the frames without a
        // patch would be warned about as well.
        frames[i]->CloudGlow = 9.9;  // left from an earlier run
    }
    Judge(frames);
    ASSERT_TRUE(frames[0]->CloudGlow.has_value());
    // The warning appears above the default limit of 0.2. Stopping here keeps the text comparison
    // below from failing for a less clear cause.
    ASSERT_GT(*frames[0]->CloudGlow, 0.2);
    // The percentage is taken from the measured glow, because its exact value depends on the noise
    // pattern; the test fixes the wording and the rounding.
    EXPECT_EQ(frames[0]->Warnings,
              Texts{"cloud glow? brighter patches of sky (" + core::NumberFormat::Format(*frames[0]->CloudGlow * 100, "0") +
                    "% of the noise over the session's sky) - check by eye"});
    EXPECT_LE(frames[1]->CloudGlow.value_or(0), 0.2);
    EXPECT_TRUE(frames[1]->Warnings.empty());

    // One 4 × 4 map among 8 × 8 ones makes the cells incomparable, so the whole session goes
    // unchecked. The second run must also remove the glow values and the warning of the first one.
    frames[3]->BackgroundMap = Grid::FromArray(std::vector<float>(16, 100.0f), 4, 4);
    Judge(frames);
    for (auto& f : frames) {
        EXPECT_EQ(f->Warnings, Texts{"cloud glow not checked - frames of different sizes in this session"});
        EXPECT_TRUE(f->CloudUnchecked);
        EXPECT_FALSE(f->CloudGlow.has_value());
    }
}

TEST(SessionJudging, SharpTrailsAreKept) {
    auto frames = Session(6);
    // An ellipticity of 0.18 is over the trail limit of 0.15, so the frame verdict rejects it
    // first. The session run takes that back because the long axis, 3.3 px against the usual 3.0,
    // is 1.1 times as long, under the default factor of 1.15.
    frames[5]->CoherentEllip = 0.18;
    frames[5]->TrailAngle = 30;
    Judge(frames);
    EXPECT_TRUE(frames[5]->Reasons.empty());
    EXPECT_EQ(frames[5]->Warnings, Texts{"trailed stars (20% longer than wide, at 30°) - kept, the stars are no softer "
                                         "than the session's (3.3 px long axis, usual 3.0)"});
    EXPECT_EQ(frames[5]->Verdict, "good");
    // Keeping the frame must undo everything the rejection set: the reason moves to the warnings,
    // and both the unusable mark and the class are cleared.
    EXPECT_FALSE(frames[5]->Unusable);
    EXPECT_EQ(frames[5]->RejectedFor, IssueClass::None);

    // Field rotation is never relaxed; neither is a trail with a second reason.
    auto rotated = Session(6);
    rotated[5]->FieldRotation = 0.18;
    rotated[4]->CoherentEllip = 0.18;
    // A second finding beside the same trail, over the default ghost limit of 0.01. Both reasons
    // must stay, since a sharp trail is forgiven only when it stands alone.
    rotated[4]->GhostStrength = 0.05;
    Judge(rotated);
    EXPECT_EQ(rotated[5]->Verdict, "bad");
    EXPECT_EQ(rotated[4]->Verdict, "bad");
    EXPECT_EQ(rotated[4]->Reasons.size(), 2u);
}

TEST(SessionJudging, HaloSpreadOnlyWhenTheSessionAgrees) {
    auto scattered = Session(5);
    // The σ is the median distance from the median, scaled for normal scatter: the distances 0.6,
    // 0.4, 0, 0.4 and 0.8 have median 0.4, and 0.4 × 1.4826 = 0.59. With such disagreement no
    // ratio is given, not even for the widest halo.
    const double wide[] = {0.4, 0.6, 1.0, 1.4, 1.8};  // median 1.0, σ 0.59
    for (int i = 0; i < 5; ++i) scattered[i]->HaloSpread = wide[i];
    Judge(scattered);
    for (auto& f : scattered) EXPECT_FALSE(f->HaloRatio.has_value());

    auto close = Session(6);
    // Sorted, the two middle values are 1.00 and 1.01, hence the median of 1.005. The outlier
    // hardly moves it: 1.5 / 1.005 = 1.49, over the default limit of 1.2.
    const double near[] = {1.0, 1.02, 0.98, 1.01, 0.99, 1.5};
    for (int i = 0; i < 6; ++i) close[i]->HaloSpread = near[i];
    Judge(close);
    EXPECT_EQ(close[0]->HaloRatio, 1.0);
    EXPECT_EQ(close[1]->HaloRatio, 1.01);  // median 1.005
    EXPECT_EQ(close[5]->HaloRatio, 1.49);
    EXPECT_EQ(close[5]->Reasons, Texts{"halo around bright stars (1.49× wider than this session's) - thin cloud or dew?"});
}

TEST(SessionJudging, JudgingTwiceGivesTheSameResult) {
    auto frames = Session(8);
    // The median size is 2.075, so 3.2 is 1.54 times as wide and is rejected. Together with the
    // low star count and the trail below, several rules leave findings that a second run could
    // double or misread.
    const double sizes[] = {2.0, 2.1, 2.0, 3.2, 2.2, 2.1, 2.0, 2.05};
    for (int i = 0; i < 8; ++i) {
        frames[i]->MedianFwhm = sizes[i];
        frames[i]->SkyLevel = 100 + 10 * i;
        frames[i]->SkyNoise = 2 + 0.1 * i;
        frames[i]->HaloSpread = 1 + 0.01 * i;
        frames[i]->PixelScale = 1.2;
    }
    frames[6]->NStars = 30;
    frames[2]->CoherentEllip = 0.3;
    Judge(frames);
    std::vector<std::string> first;
    // The whole frame is compared as JSON text, so a leftover in any field that is written out
    // shows up, not just in the findings.
    for (auto& f : frames) first.push_back(f->ToJson().dump());
    Judge(frames);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i]->ToJson().dump(), first[i]) << i;
}

TEST(SessionJudging, ReferenceFramesAreNeverChanged) {
    auto frames = Session(5);
    auto reference = Session(3);
    // Set by hand, because these frames do not pass through the frame verdict here.
    for (auto& f : reference) f->Verdict = "good";
    const std::string before = reference[0]->ToJson().dump();
    // The session rules build on the frame verdicts, so these are made first, as in a full run.
    for (auto& f : frames) SessionRules::ApplyFrameVerdict(*f, RuleSettings());
    SessionRules::Apply(frames, RuleSettings(), reference);
    EXPECT_EQ(reference[0]->ToJson().dump(), before);
    // Five and not eight: reference frames are there for comparison and do not count towards the
    // session.
    EXPECT_EQ(frames[0]->SessionSize, 5);
}

TEST(SessionJudging, EmptyAndNullInputs) {
    // An empty list must simply return.
    SessionRules::Apply({}, RuleSettings());
    std::vector<FramePtr> withNull = {nullptr, MeasuredFrame()};
    SessionRules::Apply(withNull, RuleSettings());
    // The null entry is passed over and not counted, so the one real frame forms a session of 1.
    EXPECT_EQ(withNull[1]->SessionSize, 1);
}

}  // namespace
}  // namespace halvora::engine
