/*
 * Checks the screening profiles: the shared built-in objects, the label and sentence each profile
 * composes from its thresholds, and the percentage behind the trail limit. Passing a culture to
 * Description fixes the number format, while the last test changes the process locale and lets
 * Description pick it up. Tests that alter thresholds work on a copy or a new profile, because the
 * built-ins are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "base/ScreeningProfile.h"

using namespace halvora::app;
using halvora::engine::core::NumberCulture;

namespace {
// Swaps the usual separators, so text formatted with the wrong culture shows up as 1.20 instead of
// 1,20.
NumberCulture Comma() {
    NumberCulture c;
    c.DecimalSeparator = ",";
    c.GroupSeparator = ".";
    return c;
}

// Copies Balanced by value and clears what marks it as built in. With both built-in texts reset,
// Label falls back to Name and Description is composed from the thresholds.
std::shared_ptr<ScreeningProfile> Saved(const char* name) {
    auto p = std::make_shared<ScreeningProfile>(*ScreeningProfile::BuiltIns()[1]);
    p->Name = std::string(name);
    p->IsBuiltIn = false;
    p->BuiltInLabel.reset();
    p->BuiltInDescription.reset();
    return p;
}
}  // namespace

TEST(ScreeningProfile, BuiltInsAreTheSameThreeObjects) {
    const auto& a = ScreeningProfile::BuiltIns();
    const auto& b = ScreeningProfile::BuiltIns();
    ASSERT_EQ(a.size(), 3u);
    // Compares addresses, not contents: both calls must hand out the same instances, not equal
    // copies.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a[i].get(), b[i].get());
    EXPECT_EQ(a[0]->Name, std::string("Perfect"));
    EXPECT_EQ(a[1]->Name, std::string("Balanced"));
    EXPECT_EQ(a[2]->Name, std::string("Permissive"));
    EXPECT_EQ(a[1]->Label(), "Balanced (default)");
    EXPECT_EQ(a[0]->Label(), "Perfect only");
    EXPECT_EQ(a[2]->RigSoftRatio, 0);
    EXPECT_EQ(a[1]->HaloRatio, 1.2);
    EXPECT_EQ(ScreeningProfile().HaloRatio, 1.3);  // the constructor differs from "Balanced" there only
    for (const auto& p : a) EXPECT_TRUE(p->IsBuiltIn);
    EXPECT_EQ(a[2]->Description(),
              "Permissive - reject only clear failures: stars over 22% longer than wide, stars 30% dimmer or halos "
              "1.6\u00D7 wider. The altitude and rig-softness checks are off.");
}

TEST(ScreeningProfile, ComposedDescriptions) {
    const auto mine = Saved("Mine");
    EXPECT_EQ(mine->Label(), "Mine");
    EXPECT_EQ(mine->Description(NumberCulture::Invariant()),
              "Mine - stars over 16% longer than wide, stars 20% dimmer (cloud), bright-star halos 1.20\u00D7 wider, "
              "stars 1.3\u00D7 softer than the session or 1.60\u00D7 than the rig's best, below 20\u00B0 altitude.");
    EXPECT_NE(mine->Description(Comma()).find("halos 1,20\u00D7 wider"), std::string::npos);

    // A zero limit drops its check from the sentence: the rig comparison vanishes and the altitude
    // part turns into "no altitude limit". The nonzero FWHM limit adds a clause.
    mine->RigSoftRatio = 0;
    mine->MinAltitude = 0;
    mine->MaxFwhm = 2.5;
    const std::string arcsec = mine->Description(NumberCulture::Invariant());
    EXPECT_TRUE(arcsec.ends_with("\u00D7 softer than the session; no altitude limit, FWHM above 2.5\u2033."))
        << arcsec;
    mine->MaxFwhmInPixels = true;
    EXPECT_TRUE(mine->Description(NumberCulture::Invariant()).ends_with("FWHM above 2.5 px.")) << mine->Description();

    // NaN thresholds count as switched off and never break the text.
    mine->RigSoftRatio = std::nan("");
    mine->MinAltitude = std::nan("");
    mine->MaxFwhm = std::nan("");
    EXPECT_TRUE(mine->Description(NumberCulture::Invariant()).ends_with("; no altitude limit."));

    const auto custom = ScreeningProfile::NewCustom();
    custom->Trail = 0.5;
    EXPECT_EQ(custom->Label(), "Custom (unsaved)");
    EXPECT_EQ(custom->Description(),
              "Custom - thresholds changed by hand. Save them as a profile to keep them.");
    ScreeningProfile unnamed;
    // A null name is written as empty text, so the sentence starts at the dash.
    unnamed.Name.reset();
    EXPECT_TRUE(unnamed.Description(NumberCulture::Invariant()).starts_with(" - stars over 16%"));
}

TEST(ScreeningProfile, ElongationPercent) {
    // sqrt((1+e)/(1-e)) - 1, in percent: the values for the built-in limits.
    EXPECT_NEAR(ElongationPercent(0.08), 8.35, 0.005);
    // For 0.15 this is sqrt(1.15 / 0.85) - 1 = 0.1632, which the descriptions round to 16%.
    EXPECT_NEAR(ElongationPercent(0.15), 16.32, 0.005);
    EXPECT_NEAR(ElongationPercent(0.2), 22.47, 0.005);
    EXPECT_EQ(ElongationPercent(-1), 0);
    // An input of 5 is treated as 0.99, which keeps the divisor above zero; the result is about
    // 1311%.
    EXPECT_NEAR(ElongationPercent(5), (std::sqrt(1.99 / 0.01) - 1) * 100, 1e-9);
}

TEST(ScreeningProfile, CurrentCultureFollowsTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the buffer it returned,
    // and the name is needed to restore the locale at the end.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(ScreeningProfile::CurrentCulture().DecimalSeparator, ",");
    EXPECT_NE(Saved("M")->Description().find("1,20\u00D7"), std::string::npos);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(ScreeningProfile::CurrentCulture().DecimalSeparator, ".");
    std::setlocale(LC_ALL, before.c_str());
}
