// Settings, issue classes, session keys and the per-frame verdict rules.
#include <array>
#include <gtest/gtest.h>

#include "RuleFixtures.h"

namespace halvora::engine {
namespace {

using testing::MeasuredFrame;
using testing::ScopedZone;

// The ASCII unit separator, a control character not expected in header text, so the parts of a key
// cannot run into each other the way they could with a blank or a comma.
const std::string US(1, '\x1f');

// Spells out the expected layout: five parts in this order with four separators. An empty part
// keeps its separators, so the positions never shift.
std::string Key(const std::string& instrument, const std::string& object, const std::string& filter,
                const std::string& exposure, const std::string& night) {
    return instrument + US + object + US + filter + US + exposure + US + night;
}

TEST(SessionRulesSettings, DefaultsOfANewSettingsObject) {
    const RuleSettings s;
    EXPECT_EQ(s.RejectFor, IssueClass::All);
    // Pins the numeric value as well as the name, since changing the bits of the class flags would
    // change what a stored number means.
    EXPECT_EQ(static_cast<int>(s.RejectFor), 15);
    EXPECT_EQ(s.MinSessionFrames, 5);
    // Zero means that no limit is set: the verdict cases report a size limit only after giving
    // this a value.
    EXPECT_EQ(s.MaxFwhm, 0);
    EXPECT_FALSE(s.MaxFwhmInPixels);
    EXPECT_EQ(s.MinRigFrames, 20);
    EXPECT_EQ(s.TrailThreshold, 0.15);
    EXPECT_EQ(s.HaloRatioLimit, 1.2);
}

TEST(SessionRulesSettings, EveryThresholdHasItsDefault) {
    const RuleSettings s;
    struct Case {
        const char* Name;
        double Value, Default;
    };
    // Integers, the flag and the class set are converted to double so that one table can hold them
    // all. Exact comparison is right here, because the values are plain constants that no
    // arithmetic has touched.
    const Case cases[] = {
        {"TrailThreshold", s.TrailThreshold, 0.15},       {"SharpTrailFactor", s.SharpTrailFactor, 1.15},
        {"MinGhostStrength", s.MinGhostStrength, 0.01},   {"MinSmearMargin", s.MinSmearMargin, 0.045},
        {"MinTailShift", s.MinTailShift, 0.15},           {"MinStreakZ", s.MinStreakZ, 20.0},
        {"MinStreakExcess", s.MinStreakExcess, 0.0005},   {"MaxShapeDeviation", s.MaxShapeDeviation, 0.4},
        {"MaxWingRatio", s.MaxWingRatio, 3.0},            {"CloudThreshold", s.CloudThreshold, 0.2},
        {"SessionFwhmRatio", s.SessionFwhmRatio, 1.3},    {"MinStarRatio", s.MinStarRatio, 0.5},
        {"MaxSkyBrightness", s.MaxSkyBrightness, 2.0},    {"BrightSkyStarRatio", s.BrightSkyStarRatio, 0.65},
        {"DimmerStarsFraction", s.DimmerStarsFraction, 0.2}, {"HaloRatioLimit", s.HaloRatioLimit, 1.2},
        {"BrightSkyLevel", s.BrightSkyLevel, 1.5},        {"FloorFactor", s.FloorFactor, 0.6},
        {"MinAltitude", s.MinAltitude, 20.0},             {"SoftFwhmArcsec", s.SoftFwhmArcsec, 6.5},
        {"MaxFwhm", s.MaxFwhm, 0},                        {"SoftPixelScale", s.SoftPixelScale, 2.0},
        {"RigSoftRatio", s.RigSoftRatio, 1.6},            {"FocusDriftRatio", s.FocusDriftRatio, 1.15},
        {"RejectFor", double(static_cast<int>(s.RejectFor)), 15},
        {"MinSessionFrames", double(s.MinSessionFrames), 5}, {"MinRigFrames", double(s.MinRigFrames), 20},
        {"MinFilterFrames", double(s.MinFilterFrames), 10}, {"MinDriftRun", double(s.MinDriftRun), 3},
        {"MaxFwhmInPixels", double(s.MaxFwhmInPixels), 0},
    };
    // Guards the table itself: a row dropped or added by accident changes the count, and the loop
    // alone would not notice a missing one.
    EXPECT_EQ(std::size(cases), 30u);
    for (const Case& c : cases) EXPECT_EQ(c.Value, c.Default) << c.Name;
}

TEST(SessionRulesKey, EveryPartAndTheNightFromNoonToNoon) {
    // The zone is fixed so that the result does not depend on the settings of the computer running
    // the test.
    ScopedZone zone("UTC0");
    FrameResult f;
    f.Instrument = "CamA";
    f.Object = "M 42";
    f.Filter = "Ha";
    f.ExpTime = "300";
    // Ten past three in the morning still belongs to the night that began the evening before, so
    // the key carries 1 March.
    f.DateObs = "2024-03-02T03:10:00";
    EXPECT_EQ(SessionRules::SessionKey(f), Key("CamA", "M 42", "Ha", "300", "2024-03-01"));

    struct Case {
        std::optional<std::string> DateObs;
        const char* Night;
    };
    // The night is the date twelve hours earlier: 12:00:00 on 1 March gives 1 March, and one
    // second less gives 29 February in a leap year. Text that cannot be read as a date falls back
    // to its first ten characters, and to an empty night when it is shorter than that. The last
    // row takes the same fallback because the subtraction would leave the valid range.
    const Case cases[] = {
        {"2024-03-01T12:00:00", "2024-03-01"},
        {"2024-03-01T11:59:59", "2024-02-29"},
        {"2024-03-01", "2024-02-29"},                  // a date alone is midnight
        {"2024-03-01T12:00:00.250", "2024-03-01"},
        {"2024-03-01 23:15:02", "2024-03-01"},
        {"2025-01-01T06:00:00", "2024-12-31"},         // across a year
        {"abcdefghijkl", "abcdefghij"},                // twelve characters that are no date
        {"2024-13-01T20:00:00", "2024-13-01"},         // no month 13
        {"2023-02-29T20:00:00", "2023-02-29"},         // no leap day that year
        {"xyz", ""},
        {std::nullopt, ""},
        {"0001-01-01T05:00:00", "0001-01-01"},         // the evening before lies before year 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DateObs.value_or("(missing)"));
        EXPECT_EQ(SessionRules::Night(c.DateObs), c.Night);
    }
    FrameResult empty;
    // All five parts are empty and the four separators remain.
    EXPECT_EQ(SessionRules::SessionKey(empty), std::string(4, '\x1f'));
}

// A zoned header time is moved to the computer's local time, so the night turns at the observer's
// noon; a time without a zone is used as written. The nights below were worked out by Python's
// datetime for each of the four zones (UTC, UTC+1, UTC-5, UTC+9).
TEST(SessionRulesKey, ZonedTimesAreReadInTheComputersLocalTime) {
    struct Case {
        const char* DateObs;
        std::array<const char*, 4> Nights;  // under UTC0, CET-1, EST5, JST-9
    };
    // Shift to the local zone first, then go back twelve hours. 11:30Z is 11:30 under UTC, before
    // noon, so 29 February; under CET-1 it is 12:30, so 1 March. The +14:00 row is 10:30Z on 31
    // December: before noon in UTC, hence the 30th, but 19:30 under JST-9, hence the 31st.
    const Case cases[] = {
        {"2024-03-01T11:30:00Z", {"2024-02-29", "2024-03-01", "2024-02-29", "2024-03-01"}},
        {"2024-03-01T12:30:00Z", {"2024-03-01", "2024-03-01", "2024-02-29", "2024-03-01"}},
        {"2024-03-01T05:00:00.500Z", {"2024-02-29", "2024-02-29", "2024-02-29", "2024-03-01"}},
        {"2024-03-01T11:30:00", {"2024-02-29", "2024-02-29", "2024-02-29", "2024-02-29"}},  // as written
        {"2024-03-01T13:30:00+02:00", {"2024-02-29", "2024-03-01", "2024-02-29", "2024-03-01"}},
        {"2024-03-02T04:00:00-05:00", {"2024-03-01", "2024-03-01", "2024-03-01", "2024-03-02"}},
        {"2024-03-01T20:00:00-05:00", {"2024-03-01", "2024-03-01", "2024-03-01", "2024-03-01"}},
        {"2024-03-02T18:00:00+0100", {"2024-03-02", "2024-03-02", "2024-03-02", "2024-03-02"}},
        {"2024-03-01T17:30:00+05:30", {"2024-03-01", "2024-03-01", "2024-02-29", "2024-03-01"}},
        {"2024-03-01T01:00:00+02:00", {"2024-02-29", "2024-02-29", "2024-02-29", "2024-02-29"}},  // a leap day
        {"2024-12-31T23:30:00-01:00", {"2024-12-31", "2024-12-31", "2024-12-31", "2024-12-31"}},
        {"2025-01-01T00:30:00+14:00", {"2024-12-30", "2024-12-30", "2024-12-30", "2024-12-31"}},  // a year's end
        // No such zone: the first ten characters, in every zone.
        {"2024-03-01T12:00:00+15:00", {"2024-03-01", "2024-03-01", "2024-03-01", "2024-03-01"}},
    };
    // The order must match the four columns of Nights. In this notation the sign is reversed:
    // CET-1 lies one hour east of UTC, and EST5 five hours west.
    const std::array<const char*, 4> zones{"UTC0", "CET-1", "EST5", "JST-9"};
    for (size_t z = 0; z < zones.size(); ++z) {
        // Declared inside the loop so that each zone lasts for one pass over the cases and ends
        // before the next one is set.
        ScopedZone zone(zones[z]);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zones[z]) + " " + c.DateObs);
            EXPECT_EQ(SessionRules::Night(std::string(c.DateObs)), c.Nights[z]);
        }
    }
}

// An observer at UTC+10 whose camera writes UTC times: the whole night is one session.
TEST(SessionRulesKey, ANightWrittenInUtcStaysOneNightFarFromUtc) {
    // Local times are 19:00, 22:30 and 04:00 the next morning, all in one night. Read as UTC, the
    // first would fall before noon and be split off to 29 February.
    ScopedZone zone("AEST-10");
    for (const char* dateObs : {"2024-03-01T09:00:00Z", "2024-03-01T12:30:00Z", "2024-03-01T18:00:00Z"})
        EXPECT_EQ(SessionRules::Night(std::string(dateObs)), "2024-03-01") << dateObs;
}

TEST(SessionRulesReport, ChosenClassesRejectOthersWarn) {
    RuleSettings s;
    s.RejectFor = IssueClass::Roundness | IssueClass::Clouds;
    FrameResult f;
    // Soft is not among the chosen classes, so the finding goes to the warnings with a suffix. The
    // final argument asks for the unusable mark, which must be ignored in that case.
    SessionRules::Report(f, s, IssueClass::Soft, "FWHM 5.2 px, over the 4.0 px limit", true);
    EXPECT_TRUE(f.Reasons.empty());
    EXPECT_EQ(f.RejectedFor, IssueClass::None);
    EXPECT_FALSE(f.Unusable);
    ASSERT_EQ(f.Warnings.size(), 1u);
    EXPECT_EQ(f.Warnings[0], "FWHM 5.2 px, over the 4.0 px limit - not checked");

    FrameResult g;
    // The first rejecting class is kept in RejectedFor even when another follows, while the
    // reasons add up in order. One finding that asks for the unusable mark is enough to set it,
    // even if an earlier one did not.
    SessionRules::Report(g, s, IssueClass::Clouds, "first", false);
    SessionRules::Report(g, s, IssueClass::Roundness, "second", true);
    EXPECT_EQ(g.RejectedFor, IssueClass::Clouds);
    EXPECT_EQ(g.Reasons, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(g.Unusable);
    EXPECT_TRUE(g.Warnings.empty());
}

TEST(SessionRulesDirection, EightCompassSteps) {
    struct Case {
        double Dx, Dy;
        const char* Name;
    };
    // Positive Dy is up, and each name covers 45° centred on its direction. (3, -4) lies at -53°,
    // nearest to -45°, so down-right. The slightly negative angle of (1, -0.0001) must still wrap
    // to right, the zero vector counts as right, and the last row sits just inside the 22.5°
    // border.
    const Case cases[] = {{0, 1, "up"},          {-1, 0, "left"},      {1, 1, "up-right"}, {1, -0.0001, "right"},
                          {0, 0, "right"},       {3, -4, "down-right"}, {-1, -1, "down-left"}, {0, -2, "down"},
                          {-1, 1, "up-left"},    {1, std::tan(22.5 * M_PI / 180) * 0.999, "right"}};
    for (const Case& c : cases) EXPECT_EQ(SessionRules::Direction(c.Dx, c.Dy), c.Name) << c.Dx << "," << c.Dy;
}

// One row of the verdict table. Set changes a normal measured frame and default settings, so a row
// states just what differs from a good frame, and the remaining members are the complete outcome.
struct VerdictCase {
    const char* Name;
    std::function<void(FrameResult&, RuleSettings&)> Set;
    const char* Verdict;
    std::vector<std::string> Reasons;
    std::vector<std::string> Warnings;
    IssueClass RejectedFor;
    bool Unusable;
};

std::vector<VerdictCase> VerdictCases() {
    return {
        {"not measured", [](FrameResult& f, RuleSettings&) { f.Measured = false; }, "unknown", {}, {},
         IssueClass::None, false},
        {"no stars", [](FrameResult& f, RuleSettings&) { f.NStars = 0; }, "unknown",
         {"no stars detected - overcast, dew or a covered scope?"}, {}, IssueClass::None, true},
        {"trailed",
         [](FrameResult& f, RuleSettings&) {
             f.CoherentEllip = 0.2;
             f.TrailAngle = 44.6;
             f.MoffatEccentricity = 0.5;
         },
         "bad", {"trailed stars (22% longer than wide, at 45°; eccentricity 0.50)"}, {}, IssueClass::Roundness, true},
        {"at the trail threshold", [](FrameResult& f, RuleSettings&) { f.CoherentEllip = 0.15; }, "good", {}, {},
         IssueClass::None, false},
        {"field rotation", [](FrameResult& f, RuleSettings&) { f.FieldRotation = 0.2; }, "bad",
         {"trailed stars round the centre - field rotation (22% longer than wide towards the edges): an alt-az mount "
          "needs shorter exposures, or a derotator"},
         {}, IssueClass::Roundness, true},
        {"double stars",
         [](FrameResult& f, RuleSettings&) {
             // The distance is √(3² + 4²) = 5 px, and the strength of 0.034, over the limit of
             // 0.01, is shown as 3.4%.
             f.GhostStrength = 0.034;
             f.GhostDx = 3;
             f.GhostDy = -4;
         },
         "bad", {"double stars - the mount jumped (a copy of each star 3.4% as bright, 5 px down-right)"}, {},
         IssueClass::Roundness, true},
        {"ghost and streak",
         [](FrameResult& f, RuleSettings&) {
             // Both findings are over their limits, but a jump that leaves a copy of the stars can
             // also draw the streak, so just the ghost is reported.
             f.GhostStrength = 0.034;
             f.GhostDx = 3;
             f.GhostDy = -4;
             f.StreakZ = 25;
             f.StreakExcess = 0.0012;
         },
         "bad", {"double stars - the mount jumped (a copy of each star 3.4% as bright, 5 px down-right)"}, {},
         IssueClass::Roundness, true},
        {"streak",
         [](FrameResult& f, RuleSettings&) {
             // Both conditions must hold: a significance of 25 against 20, and an excess of 0.0012
             // against 0.0005. The excess appears in the message as 0.12%.
             f.StreakZ = 25;
             f.StreakExcess = 0.0012;
             f.StreakDx = 1;
             f.StreakDy = 0;
             f.StreakLength = 40;
         },
         "bad",
         {"streaks - every bright star has a thin line running right for 40+ px (the mount moved fast for part of the "
          "exposure: a jump or a guiding kick; 0.12% of a star's peak)"},
         {}, IssueClass::Roundness, true},
        {"streak rule off",
         [](FrameResult& f, RuleSettings& s) {
             // The same streak as before, with the limit at zero. Zero turns the rule off; it does
             // not mean that any streak is enough.
             f.StreakZ = 25;
             f.StreakExcess = 0.0012;
             s.MinStreakZ = 0;
         },
         "good", {}, {}, IssueClass::None, false},
        {"smeared",
         [](FrameResult& f, RuleSettings&) {
             // The cores, at 0.1, are under the trail limit, so the trail rule is silent. The
             // faint light exceeds them by 0.06, more than the margin of 0.045. This rejects the
             // frame but leaves it usable, unlike a full trail.
             f.CoherentEllip = 0.1;
             f.SmearEllip = 0.16;  // elongation 17.51 %
             f.SmearAngle = 120.4;
         },
         "bad",
         {"smeared stars - the mount moved for part of the exposure (each star 18% longer than wide with its faint "
          "light, at 120°; the cores 11%)"},
         {}, IssueClass::Roundness, false},
        {"smear under the margin, tail under 0.8 t",
         [](FrameResult& f, RuleSettings&) {
             // The difference of 0.03 stays under the margin. The tail shift is well over its
             // limit of 0.15, yet it counts just for stars with an ellipticity of at least 0.8 ×
             // 0.15 = 0.12, and these have 0.1.
             f.CoherentEllip = 0.1;
             f.SmearEllip = 0.13;
             f.TailShift = 0.5;
         },
         "good", {}, {}, IssueClass::None, false},
        {"tailed",
         [](FrameResult& f, RuleSettings&) {
             // Now 0.13 is past the 0.12 needed for a tail but still below the 0.15 of a trail, so
             // the tail rule alone speaks. The shift of 0.2 is printed as 20% of the FWHM.
             f.CoherentEllip = 0.13;
             f.TailShift = 0.2;
             f.TailDx = -2;
             f.TailDy = 0;
         },
         "bad",
         {"tailed stars - each star has a tail left (14% longer than wide, its light 20% of the FWHM off the peak) - "
          "wind, a guiding kick or tilt?"},
         {}, IssueClass::Roundness, false},
        {"FWHM limit without a pixel scale", [](FrameResult&, RuleSettings& s) { s.MaxFwhm = 4; }, "good", {},
         {"FWHM limit not applied - no pixel scale in the header (set the limit in pixels)"}, IssueClass::None, false},
        {"FWHM limit in pixels",
         [](FrameResult& f, RuleSettings& s) {
             // A limit in pixels is compared directly with the measured size, so no pixel scale is
             // needed, unlike in the row above.
             s.MaxFwhm = 4;
             s.MaxFwhmInPixels = true;
             f.MedianFwhm = 5.24;
         },
         "bad", {"FWHM 5.2 px, over the 4.0 px limit"}, {}, IssueClass::Soft, false},
        {"FWHM limit in arcseconds and soft stars",
         [](FrameResult& f, RuleSettings& s) {
             // 5 px × 1.5″ = 7.5″, over both the limit of 4″ and the general soft-star size of
             // 6.5″. The limit set by the user rejects; the general rule merely adds a warning.
             s.MaxFwhm = 4;
             f.MedianFwhm = 5;
             f.PixelScale = 1.5;
         },
         "bad", {"FWHM 7.5″, over the 4.0″ limit"}, {"soft stars (FWHM 7.5″) - seeing or focus"}, IssueClass::Soft,
         false},
        {"coarse pixel scale: no soft stars",
         [](FrameResult& f, RuleSettings&) {
             // 8 px × 2.5″ = 20″ would be far over 6.5″, but the soft-star rule stops applying
             // above a scale of 2.0″ per pixel.
             f.MedianFwhm = 8;
             f.PixelScale = 2.5;
         },
         "good", {}, {}, IssueClass::None, false},
        {"unchosen roundness",
         [](FrameResult& f, RuleSettings& s) {
             // The finding and its wording are those of a trail, but since roundness is not chosen
             // it becomes a warning, and neither the verdict nor the unusable mark is touched.
             f.CoherentEllip = 0.2;
             f.TrailAngle = 30;
             s.RejectFor = IssueClass::Soft | IssueClass::Clouds | IssueClass::BrightSky;
         },
         "good", {}, {"trailed stars (22% longer than wide, at 30°) - not checked"}, IssueClass::None, false},
    };
}

TEST(SessionRulesFrameVerdict, ExampleFramesGiveTheirExactFindings) {
    for (const VerdictCase& c : VerdictCases()) {
        SCOPED_TRACE(c.Name);
        FramePtr f = MeasuredFrame();
        // Leftovers of an earlier judging must not survive.
        f->Reasons = {"old reason"};
        f->Warnings = {"old warning"};
        f->Unusable = true;
        f->RejectedFor = IssueClass::Clouds;
        RuleSettings s;
        // Applied after the leftovers are planted, so a row works on a frame that looks already
        // judged. The rule must start from a clean state for the comparisons below to hold.
        c.Set(*f, s);
        // The verdict is both returned and stored in the frame, and the two must agree.
        EXPECT_EQ(SessionRules::ApplyFrameVerdict(*f, s), c.Verdict);
        EXPECT_EQ(f->Verdict, c.Verdict);
        EXPECT_EQ(f->Reasons, c.Reasons);
        EXPECT_EQ(f->Warnings, c.Warnings);
        EXPECT_EQ(f->RejectedFor, c.RejectedFor);
        EXPECT_EQ(f->Unusable, c.Unusable);
    }
}

TEST(SessionRulesFrameVerdict, CommaCultureInMessagesButNotInTheMoffatNote) {
    core::ScopedCulture german(core::FormatCulture::German());
    FramePtr f = MeasuredFrame();
    f->CoherentEllip = 0.2;
    f->TrailAngle = 44.6;
    f->MoffatEccentricity = 0.5;
    f->GhostStrength = 0.034;
    f->GhostDx = 3;
    f->GhostDy = -4;
    RuleSettings s;
    s.MaxFwhm = 4;
    s.MaxFwhmInPixels = true;
    // 5.25 is exact in binary, so the expected 5,3 fixes how a half is rounded: away from zero.
    f->MedianFwhm = 5.25;
    SessionRules::ApplyFrameVerdict(*f, s);
    // Three independent findings, in the order in which the rules run: trail, ghost, size limit.
    // The eccentricity keeps its decimal point while the other numbers take the comma, and the
    // percent sign has no blank before it, unlike in the session messages.
    EXPECT_EQ(f->Reasons, (std::vector<std::string>{
                              "trailed stars (22% longer than wide, at 45°; eccentricity 0.50)",
                              "double stars - the mount jumped (a copy of each star 3,4% as bright, 5 px down-right)",
                              "FWHM 5,3 px, over the 4,0 px limit",
                          }));
    EXPECT_EQ(SessionRules::MoffatNote(*f), "; eccentricity 0.50");
}

TEST(SessionRulesFrameVerdict, SmearMarginFollowsTheNoise) {
    RuleSettings s;
    FrameResult f;
    EXPECT_DOUBLE_EQ(SessionRules::SmearMargin(f, s), 0.045);
    // The margin is the larger of the setting and three times the measured noise: 3 × 0.02 = 0.06
    // beats 0.045. Without a noise value the setting stands alone.
    f.SmearNoise = 0.02;
    EXPECT_DOUBLE_EQ(SessionRules::SmearMargin(f, s), 0.06);
    // An eccentricity of zero adds no note to the trail message.
    f.MoffatEccentricity = 0;
    EXPECT_EQ(SessionRules::MoffatNote(f), "");
}

}  // namespace
}  // namespace halvora::engine
