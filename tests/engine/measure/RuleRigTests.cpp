// Rig keys by pixel-scale cluster, instrument floors, zenith FWHM, rig baselines and focus drift.
#include <gtest/gtest.h>

#include <cmath>

#include "RuleFixtures.h"

namespace halvora::engine {
namespace {

using testing::MeasuredFrame;
using Texts = std::vector<std::string>;

FramePtr Scaled(const std::string& instrument, double scale, double fwhmPx = 2.0) {
    FramePtr f = MeasuredFrame(fwhmPx);
    f->Instrument = instrument;
    f->PixelScale = scale;
    return f;
}

TEST(RuleRig, ScaleClustersPerInstrument) {
    std::vector<FramePtr> frames;
    for (double s : {1.50, 1.00, 1.03, 1.52, 1.01}) frames.push_back(Scaled("CamA", s));
    for (double s : {1.00, 1.50}) frames.push_back(Scaled("CamB", s));
    frames.push_back(MeasuredFrame());  // no pixel scale
    const auto map = SessionRules::RigKeys(frames);
    const std::pair<int, RigKey> expected[] = {
        {0, {"CamA", 1.50}}, {1, {"CamA", 1.00}}, {2, {"CamA", 1.00}}, {3, {"CamA", 1.50}},
        {4, {"CamA", 1.00}}, {5, {"CamB", 1.00}}, {6, {"CamB", 1.50}},
    };
    for (const auto& [i, key] : expected) {
        ASSERT_TRUE(map.count(frames[i].get())) << i;
        EXPECT_EQ(map.at(frames[i].get()), key) << i;
    }
    EXPECT_FALSE(map.count(frames[7].get()));
}

TEST(RuleRig, ZenithFwhmScalesTheSeeingPart) {
    FrameResult f;
    f.MedianFwhm = 4.0;
    f.PixelScale = 1.0;
    f.Airmass = 2.0;
    // Independent arithmetic: c = 2^0.6, s² = 16 − 4.
    const double c = std::pow(2.0, 0.6);
    EXPECT_NEAR(*SessionRules::ZenithFwhm(f, 2.0), std::sqrt(4 + 12 / (c * c)), 1e-12);
    EXPECT_NEAR(*SessionRules::ZenithFwhm(f, 2.0), 3.04, 0.005);
    f.Airmass = 1.0;
    EXPECT_EQ(SessionRules::ZenithFwhm(f, 2.0), 4.0);
    f.Airmass.reset();
    EXPECT_EQ(SessionRules::ZenithFwhm(f, 2.0), 4.0);
    f.Airmass = 5;
    const double c3 = std::pow(3.0, 0.6);
    EXPECT_NEAR(*SessionRules::ZenithFwhm(f, 2.0), std::sqrt(4 + 12 / (c3 * c3)), 1e-12);
    EXPECT_EQ(SessionRules::ZenithFwhm(f, 5.0), 4.0);  // floor above the FWHM
    f.PixelScale.reset();
    EXPECT_FALSE(SessionRules::ZenithFwhm(f, 0).has_value());
}

TEST(RuleRig, FloorIsATenthPercentileTimesTheFactor) {
    std::vector<FramePtr> frames;
    for (int i = 0; i < 11; ++i) frames.push_back(Scaled("CamA", 1.0, 2.0 + 0.1 * i));
    const auto map = SessionRules::RigKeys(frames);
    const auto floors = SessionRules::InstrumentFloors(frames, RuleSettings(), [&](const FrameResult& f) { return map.at(&f); });
    ASSERT_EQ(floors.size(), 1u);
    EXPECT_NEAR(floors.at(RigKey{"CamA", 1.0}), 2.1 * 0.6, 1e-9);
}

struct Rig {
    std::vector<FramePtr> Frames;
    SessionRules::RigKeyFunction Key = [](const FrameResult& f) { return RigKey{f.Instrument.value_or(""), 1.0}; };
    SessionRules::ZenithFunction Zenith = [](const FrameResult& f) { return SessionRules::ZenithFwhm(f, 0); };
    void Apply(const RuleSettings& s = RuleSettings()) {
        for (auto& f : Frames) SessionRules::ApplyFrameVerdict(*f, s);
        SessionRules::ApplyRigBaseline(Frames, Frames, s, Zenith, Key);
    }
};

TEST(RuleRig, SoftForThisRigWithAndWithoutAFilterFactor) {
    Rig rig;
    for (int i = 0; i < 19; ++i) rig.Frames.push_back(Scaled("CamA", 1.0, 2.0));
    rig.Frames.push_back(Scaled("CamA", 1.0, 4.0));
    rig.Apply();
    EXPECT_EQ(rig.Frames[19]->RigFwhmRatio, 2.0);
    EXPECT_EQ(rig.Frames[19]->Reasons,
              Texts{"soft for this rig (FWHM 4.0″, 4.0″ allowing for altitude - 2.00× its best of 2.0″ in L)"});
    EXPECT_EQ(rig.Frames[0]->RigFwhmRatio, 1.0);

    // 9 Ha frames are too few for a factor: the plain best, and the message ends without a filter.
    for (int i = 0; i < 8; ++i) rig.Frames[i]->Filter = "Ha";
    rig.Frames[19]->Filter = "Ha";
    rig.Apply();
    EXPECT_EQ(rig.Frames[19]->Reasons,
              Texts{"soft for this rig (FWHM 4.0″, 4.0″ allowing for altitude - 2.00× its best of 2.0″)"});
}

TEST(RuleRig, FilterFactorsOtherThanOneAndTheirClamp) {
    // Each filter's factor is its median over the rig's median, kept within 0.6..1.6; a frame is
    // judged against the best normalised FWHM times its own filter's factor.
    struct Group {
        const char* Filter;
        int Count;
        double Fwhm;
    };
    struct Case {
        const char* Name;
        std::vector<Group> Groups;
        std::vector<std::pair<size_t, double>> Ratios;  // frame index, its ratio
        size_t Soft;                                     // the one frame called soft
        std::string Reason;
    };
    const std::vector<Case> cases = {
        // Rig median 3: L's factor 2/3 (without it L would be 0.67 of its best), Ha's 1.
        {"below one",
         {{"L", 10, 2.0}, {"Ha", 10, 3.0}, {"Ha", 1, 6.0}},
         {{0, 1.0}, {10, 1.0}, {20, 2.0}},
         20,
         "soft for this rig (FWHM 6.0\u2033, 6.0\u2033 allowing for altitude - 2.00\u00D7 its best of 3.0\u2033 in Ha)"},
        // Rig median 3: L's 1/3 is clamped to 0.6, so the best is 1 / 0.6 and Ha is 1.8 times it.
        {"clamped",
         {{"L", 10, 1.0}, {"Ha", 11, 3.0}},
         {{0, 1.0}, {10, 1.8}},
         10,
         "soft for this rig (FWHM 3.0\u2033, 3.0\u2033 allowing for altitude - 1.80\u00D7 its best of 1.7\u2033 in Ha)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Rig rig;
        for (const Group& g : c.Groups)
            for (int i = 0; i < g.Count; ++i) {
                rig.Frames.push_back(Scaled("CamA", 1.0, g.Fwhm));
                rig.Frames.back()->Filter = g.Filter;
            }
        rig.Apply();
        for (const auto& [index, ratio] : c.Ratios) EXPECT_EQ(rig.Frames[index]->RigFwhmRatio, ratio) << index;
        EXPECT_EQ(rig.Frames[c.Soft]->Reasons, Texts{c.Reason});
    }
}

TEST(RuleRig, TooFewFramesOrTheRuleOffGiveNoRatio) {
    Rig rig;
    for (int i = 0; i < 19; ++i) rig.Frames.push_back(Scaled("CamA", 1.0, 2.0));
    rig.Apply();
    for (auto& f : rig.Frames) EXPECT_FALSE(f->RigFwhmRatio.has_value());

    rig.Frames.push_back(Scaled("CamA", 1.0, 2.0));
    rig.Apply();
    EXPECT_TRUE(rig.Frames[0]->RigFwhmRatio.has_value());
    RuleSettings off;
    off.RigSoftRatio = 0;
    rig.Apply(off);
    for (auto& f : rig.Frames) EXPECT_FALSE(f->RigFwhmRatio.has_value());
}

TEST(RuleRig, ReferenceFramesMakeTheBaseline) {
    // Five frames of tonight against twenty of earlier nights of the same rig.
    std::vector<FramePtr> tonight, all;
    for (int i = 0; i < 5; ++i) tonight.push_back(Scaled("CamA", 1.0, i == 4 ? 3.5 : 2.0));
    std::vector<FramePtr> earlier;
    for (int i = 0; i < 20; ++i) earlier.push_back(Scaled("CamA", 1.0, 2.0));
    for (auto& f : tonight) SessionRules::ApplyFrameVerdict(*f, RuleSettings());
    SessionRules::Apply(tonight, RuleSettings(), earlier);
    EXPECT_EQ(tonight[4]->RigFwhmRatio, 1.75);
    ASSERT_FALSE(tonight[4]->Reasons.empty());
    EXPECT_EQ(tonight[4]->Reasons[0], "soft for this rig (FWHM 3.5″, 3.5″ allowing for altitude - 1.75× its best of 2.0″ in L)");
    for (auto& f : earlier) EXPECT_FALSE(f->RigFwhmRatio.has_value());
}

TEST(RuleRig, ARigReasonMakesAFrameOfATooSmallSessionBad) {
    // Two frames tonight, too few to judge against each other, against twenty of earlier nights:
    // the soft one has a reason from its rig's baseline, so it is bad, not good with a reason.
    std::vector<FramePtr> tonight{Scaled("CamA", 1.0, 2.0), Scaled("CamA", 1.0, 4.0)};
    std::vector<FramePtr> earlier;
    for (int i = 0; i < 20; ++i) earlier.push_back(Scaled("CamA", 1.0, 2.0));
    for (auto& f : tonight) SessionRules::ApplyFrameVerdict(*f, RuleSettings());
    SessionRules::Apply(tonight, RuleSettings(), earlier);
    EXPECT_TRUE(tonight[1]->SessionUnchecked);
    ASSERT_EQ(tonight[1]->Reasons.size(), 1u);
    EXPECT_EQ(tonight[1]->Reasons[0].rfind("soft for this rig (", 0), 0u) << tonight[1]->Reasons[0];
    EXPECT_EQ(tonight[1]->RejectedFor, IssueClass::Soft);
    EXPECT_EQ(tonight[1]->Verdict, "bad");
    EXPECT_TRUE(tonight[0]->Reasons.empty());
    EXPECT_EQ(tonight[0]->Verdict, "good");
}

TEST(RuleRig, FocusDriftNeedsARunOfSoftFrames) {
    const double zeniths[] = {2.0, 2.0, 2.0, 2.0, 2.0, 2.6, 2.6, 2.6, 2.0};
    for (int run : {3, 2}) {
        std::vector<FramePtr> frames;
        for (int i = 0; i < 9; ++i) {
            double z = zeniths[i];
            if (run == 2 && i == 7) z = 2.0;
            FramePtr f = Scaled("CamA", 1.0, z);
            // Stored out of time order: the rule orders by DATE-OBS.
            f->DateObs = "2024-03-01T2" + std::to_string(i) + ":00:00";
            frames.insert(frames.begin(), f);
        }
        SessionRules::WarnFocusDrift(frames, RuleSettings(),
                                     [](const FrameResult& f) { return SessionRules::ZenithFwhm(f, 0); });
        int warned = 0;
        for (auto& f : frames) {
            if (f->Warnings.empty()) continue;
            ++warned;
            EXPECT_EQ(f->Warnings, Texts{"focus drift? 3 frames in a row 1.30× softer than this session's best "
                                         "(allowing for altitude) - check focus, or seeing worsened"});
        }
        EXPECT_EQ(warned, run == 3 ? 3 : 0);
    }
}

TEST(RuleRig, FilterKeyIsTrimmedAndUpperCased) {
    FrameResult f;
    EXPECT_EQ(SessionRules::FilterKey(f), "");
    f.Filter = "  oiii ";
    EXPECT_EQ(SessionRules::FilterKey(f), "OIII");
}

}  // namespace
}  // namespace halvora::engine
