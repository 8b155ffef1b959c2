// Texts of the screening table: reason tags, the night of a frame, target names, time left.
#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "screening/ReasonTags.h"
#include "screening/Sessions.h"
#include "viewmodels/TimeLeft.h"

namespace halvora::app {
namespace {

// Feeds tables of inputs through the text helpers and compares each whole result, so a changed
// character, space or rounding fails the row that shows it. Most tests depend on nothing but their
// arguments. The night test is the exception: it switches the time zone of the whole process, runs
// the same table under each zone and puts the old zone back at the end.
struct TagCase {
    const char* Text;
    const char* Tag;
};

TEST(ReasonTagsTest, EachRuleGivesItsTag) {
    // Numbers are carried over as written, so 12.5 % keeps its decimal and loses the space.
    // Matching respects case: "Trailed by wind" fits no rule and comes back unchanged, being short
    // enough. A longer unknown text is cut to its first 18 characters plus an ellipsis. A trailed
    // text without a number still gets its tag, with a bare percent sign.
    const TagCase cases[] = {
        {"rejected by you", "By you"},
        {"no stars detected - overcast, dew or a covered scope?", "No stars"},
        {"trailed stars round the centre (12% longer than wide)", "Field rotation 12%"},
        {"trailed stars (12.5 % longer than wide) - kept, the stars are no softer than the session's (2.1 px)", "Oval 12.5%, kept"},
        {"trailed stars (34% longer than wide, at 30°) - not checked", "Trailed 34%"},
        {"trailed stars with no number", "Trailed %"},
        {"double stars (guiding jump?)", "Double stars"},
        {"smeared stars (18% along 40°)", "Smeared 18%"},
        {"tailed stars (9% one-sided)", "Tail 9%"},
        {"misshapen stars - tilt or optics?", "Misshapen"},
        {"FWHM limit not applied - no pixel scale in the header (set the limit in pixels)", "No FWHM limit"},
        {"FWHM 4.2″ above the limit of 3.5″", "FWHM 4.2″ > limit"},
        {"FWHM 5.10 px above the limit", "FWHM 5.10 px > limit"},
        {"bloated stars (1.6× the session's FWHM)", "Soft 1.6×"},
        {"soft for this rig (1.8× its best)", "Soft 1.8× rig"},
        {"soft stars (FWHM 3.9″)", "Soft 3.9″"},
        {"few stars (40% of the session's) - bright sky, moon or twilight?", "Moon/twilight"},
        {"few stars (40% of the session's usual count) - clouds/haze?", "Few stars 40%"},
        {"bright sky (2.4× the session's darkest)", "Bright sky 2.4×"},
        {"low altitude (14° above the horizon)", "Low 14°"},
        {"star halos (1.5× wider than the session's)", "Star halos 1.5×"},
        {"halo around bright stars (1.8×)", "Halo 1.8×"},
        {"stars 41% dimmer than this session's clear frames", "Cloud −41%"},
        {"focus drift over the session", "Focus drift?"},
        {"cloud glow not checked - too few frames", "No cloud-glow check"},
        {"cloud glow (23% above the session's)", "Cloud glow?"},
        {"clouds, bright sky and soft stars not checked - only 3 frames - not checked", "Session too small"},
        {"transparency not checked - could not match this frame's stars to the session's", "No transparency"},
        {"Trailed by wind", "Trailed by wind"},
        {"an unknown sentence of forty characters.", "an unknown sentenc…"},
        {"stars ٣٤% dimmer than usual", "Cloud −٣٤%"},  // Arabic-Indic digits are digits too
    };
    for (const TagCase& c : cases) EXPECT_EQ(ReasonTags::Tag(std::string(c.Text)), QString::fromUtf8(c.Tag)) << c.Text;
}

TEST(ReasonTagsTest, JoinDropsRepeats) {
    EXPECT_EQ(ReasonTags::Join({}), QString());
    // Repeats are judged by the tag, not the sentence: both halo texts become "Halo 1.8×", which
    // is listed once, in the place where it first came up.
    EXPECT_EQ(ReasonTags::Join({"halo around stars (1.8×)", "halo on the left (1.8×)", "no stars"}),
              QString::fromUtf8("Halo 1.8× · No stars"));
}

struct NightCase {
    const char* DateObs;
    std::array<const char*, 3> Nights;  // under UTC, UTC+9 and UTC-7
};

// Changes the zone for the whole process; tzset makes the C library take up the new TZ value.
void SetZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// A time without a zone is the night it says wherever the computer is; one with a zone is read in
// the computer's local time (the nights of the zoned cases were worked out by Python's zoneinfo).
TEST(NightOfTest, ZonedTimesFollowTheComputersZone) {
    // A night runs from noon to noon and bears the date it began on, so 11:59:59 on the 5th still
    // belongs to the 4th, and a bare date counts as midnight. 03:12Z on the 6th is 12:12 in UTC+9,
    // past noon and so the 6th, but 20:12 on the 5th in UTC-7. Text that is no date gives its
    // first ten characters, or nothing when it is shorter.
    const NightCase cases[] = {
        {"2024-10-06T03:12:00", {"2024-10-05", "2024-10-05", "2024-10-05"}},
        {"2024-10-05T12:00:00", {"2024-10-05", "2024-10-05", "2024-10-05"}},
        {"2024-10-05T11:59:59", {"2024-10-04", "2024-10-04", "2024-10-04"}},
        {"2024-10-05", {"2024-10-04", "2024-10-04", "2024-10-04"}},
        {"2024-10-06T03:12:00Z", {"2024-10-05", "2024-10-06", "2024-10-05"}},
        {"2024-10-06T03:12:00.250Z", {"2024-10-05", "2024-10-06", "2024-10-05"}},
        {"2024-10-05T23:30:00-05:00", {"2024-10-05", "2024-10-06", "2024-10-05"}},  // 04:30 UTC on the 6th
        {"not a date at all", {"not a date", "not a date", "not a date"}},
        {"short", {"", "", ""}},
    };
    const char* saved = std::getenv("TZ");
    // Copied before the first SetZone, because setenv may invalidate the pointer getenv returned;
    // after that, saved serves just to tell whether TZ was set.
    const std::string previous = saved ? saved : "";
    // Zones written out, so the test needs no time zone database.
    const std::array<const char*, 3> zones{"UTC0", "JST-9", "PDT7"};
    // POSIX zone strings count hours west of UTC, so JST-9 is nine hours ahead and PDT7 seven
    // behind. The order of zones must match the order of Nights, as z indexes both.
    for (size_t z = 0; z < zones.size(); ++z) {
        SetZone(zones[z]);
        for (const NightCase& c : cases)
            EXPECT_EQ(NightOf(std::string(c.DateObs)), c.Nights[z]) << c.DateObs << " in " << zones[z];
    }
    EXPECT_EQ(NightOf(std::nullopt), "");
    // An unset TZ is not the same as an empty one, so a variable that was missing is removed again
    // instead of being set to "".
    if (saved) SetZone(previous.c_str());
    else {
        ::unsetenv("TZ");
        ::tzset();
    }
}

TEST(TargetCleanserTest, CleansNames) {
    // Leading zeros go, Messier names are closed up and NGC and IC names get one space. NGC 224 is
    // the same galaxy as M31 and takes that name, so both spellings land on one target. Other
    // names just have their white space trimmed and collapsed.
    const std::pair<const char*, const char*> cases[] = {
        {"m 031", "M31"},   {"NGC224", "M31"},      {"ngc 224", "M31"},       {"ngc7000", "NGC 7000"},
        {"IC 0434", "IC 434"}, {"m8", "M8"},        {"M 101", "M101"},        {"Sh2-155", "Sh2-155"},
        {"  Rosette   \tNebula ", "Rosette Nebula"}, {"", ""},                 {"   ", ""},
        {"m 57", "M57"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(TargetCleanser::Canonical(QString::fromUtf8(text)), QString::fromUtf8(clean)) << text;
}

TEST(TimeLeftTest, Forms) {
    // The unit is chosen before rounding, so 59.6 gives "60s" and not a minute. From an hour on,
    // seconds are rounded into two-digit minutes: 5399 is 1 h 29 min 59 s and reads "1h 30m".
    const std::pair<double, const char*> cases[] = {
        {0, "0s"}, {59.4, "59s"}, {59.6, "60s"}, {61, "1m 1s"}, {3600, "1h 00m"}, {5399, "1h 30m"}, {7290, "2h 02m"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(TimeLeft(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(SessionGroupTest, Label) {
    SessionGroup empty;
    // With target, filter and night all missing, the label falls back to a fixed word instead of
    // being blank.
    EXPECT_EQ(empty.Label(), QStringLiteral("Session"));
    SessionGroup full;
    full.Target = QStringLiteral("M31");
    full.Filter = "Ha";
    full.Night = "2024-10-05";
    EXPECT_EQ(full.Label(), QString::fromUtf8("M31 · Ha · 2024-10-05"));
}

}  // namespace
}  // namespace halvora::app
