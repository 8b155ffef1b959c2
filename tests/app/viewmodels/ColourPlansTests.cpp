// The Qt-free rules of colour pictures and stack comparisons: mosaic target names and joining,
// capped stack keys, red, green and blue matched in depth, the texts of alignments and
// differences, plan references and refusals, colour store keys.
#include <cmath>
#include <deque>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/Error.h"
#include "measure/FrameResult.h"
#include "app/stacking/ColourPlans.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StoredStackPictures.h"
#include "app/stacking/StoredStacks.h"
#include "stores/StackStore.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {
using stacking_fixtures::Scratch;

using engine::FrameResult;
using engine::stacking::ColourPalette;
using engine::stacking::RegistrationResult;

// A suffix is dropped when a panel word and number, an underscore number or a number range ends
// the name. "M31 12" keeps its bare number, since that may belong to the name itself, and "_2"
// stays whole because stripping it would leave an empty target.
TEST(MosaicTargetNamesTest, BaseNameStripsPanelSuffixes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M31_2", "M31"},         {"M31_1-3", "M31"},         {"M31 Panel 2", "M31"}, {"M31 pan 2", "M31"},
        {"M31_panel_3", "M31"},   {"M31 1-2", "M31"},         {"  M31_2  ", "M31"},   {"M31-pnl3", "M31-pnl3"},
        {"NGC 7000", "NGC 7000"}, {"_2", "_2"},               {"M31 12", "M31 12"},   {"Heart pane 4", "Heart"},
        {"Rosette", "Rosette"},
    };
    for (const auto& [name, base] : cases) EXPECT_EQ(BaseMosaicTargetName(name), base) << name;
}

TEST(MosaicTargetNamesTest, JoinCandidatesKeyAndCappedKeys) {
    // Names equal apart from case and outer spaces count as the target itself, so "ngc 7000 " is
    // not offered. "NGC7000 north" repeats an earlier candidate in another case, and the first
    // spelling is the one kept.
    EXPECT_EQ(TargetsToJoin("NGC 7000", {"NGC7000 North", "M1", "ngc 7000 ", "IC 5070", "NGC7000 north"}),
              (std::vector<std::string>{"NGC7000 North"}));
    // The match works both ways: the longer name also finds the shorter one it starts with.
    EXPECT_EQ(TargetsToJoin("NGC7000 North", {"NGC 7000", "Pelican"}), (std::vector<std::string>{"NGC 7000"}));
    // "M1" is too short to join by prefix, otherwise it would also pull in targets such as M10 or
    // M101.
    EXPECT_TRUE(TargetsToJoin("M1", {"M1 core", "M 1"}).empty());
    // "M 31" differs by an inner space, so it is a separate name worth joining. The result comes
    // back sorted, not in input order.
    EXPECT_EQ(TargetsToJoin("M31", {"m31 b", "M31 A", "M 31"}), (std::vector<std::string>{"M 31", "M31 A", "m31 b"}));
    EXPECT_EQ(TargetKey("ngc 7000-north!"), "NGC7000NORTH");

    const std::string key = "k";
    struct Case {
        int set, frames, cap;
        std::string suffix;
    };
    // Set 0 is the good frames, 1 all frames and 2 the bad ones. A cap of 25 marks the key for 30
    // frames but not for 25, where nothing is left out, and a cap of 1 is ignored. The literals
    // are split after \x1E because a hex escape would otherwise swallow the a of "all" and the
    // whole of "bad".
    const std::vector<Case> cases = {
        {0, 30, 25, "\x1E" "matched"}, {0, 25, 25, ""}, {1, 20, 25, "\x1E" "all"},
        {0, 30, 1, ""},                {2, 30, 0, "\x1E" "bad"},
    };
    for (const Case& c : cases) EXPECT_EQ(CappedStackKey(key, c.set, c.frames, c.cap), key + c.suffix) << c.frames;
}

// A frame of the given FWHM whose one star gives the given star SNR (0: none measured).
std::shared_ptr<FrameResult> Frame(double fwhm, double snr) {
    auto f = std::make_shared<FrameResult>();
    f->MedianFwhm = fwhm;
    f->NStars = 40;
    // Without an SNR the frame keeps no star and no noise value, which makes it unmeasured for
    // depth matching while its FWHM and star count still stand.
    if (snr > 0) {
        f->BackgroundNoise = 1;
        engine::Star star;
        star.Fwhm = 1;
        // The flux is the SNR times the square root of the area of a circle of radius 1.2 FWHM.
        // With noise 1 and FWHM 1, dividing by that same root gives back the requested SNR.
        star.Flux = snr * std::sqrt(M_PI * 1.2 * 1.2);
        f->Stars.push_back(star);
    }
    return f;
}

// Builds the role rows for one case. The rows hold raw pointers, so keep must own the frames for
// as long as the rows are used; a Roles object therefore has to outlive the calls that read its
// rows.
struct Roles {
    std::deque<std::shared_ptr<FrameResult>> keep;
    std::vector<ColourRoleRows> rows;
    void Add(char role, const std::string& filter, const std::vector<std::pair<double, double>>& frames) {
        ColourRoleRows r{role, filter, {}};
        for (const auto& [fwhm, snr] : frames) {
            keep.push_back(Frame(fwhm, snr));
            r.Good.push_back(keep.back().get());
        }
        rows.push_back(std::move(r));
    }
};

TEST(MatchedFrameCountsTest, DepthsFallbackAndTheFivePercentRule) {
    {
        // Red twice as many equal frames as green and blue: about half of red matches their depth.
        Roles r;
        r.Add('L', "Lum", {{2, 10}, {2, 10}});
        r.Add('R', "Red", std::vector<std::pair<double, double>>(8, {2.0, 10.0}));
        r.Add('G', "Green", std::vector<std::pair<double, double>>(4, {2.0, 10.0}));
        r.Add('B', "Blue", std::vector<std::pair<double, double>>(4, {2.0, 10.0}));
        // Depth adds up the squared SNRs: red holds 8 x 100 = 800 and green and blue 400 each, so
        // four red frames match. Roles already at the shallowest depth get no entry, and luminance
        // takes no part.
        EXPECT_EQ(MatchedFrameCounts(r.rows), (std::map<char, int>{{'R', 4}}));
        EXPECT_EQ(MatchedFramesDetail(r.rows), "Red 8 \u2192 4 \u00B7 Green 4 \u00B7 Blue 4");
    }
    {
        // Within 5 %: 21 against 20 equal frames (sqrt(21/20) = 1.025) gets no count.
        Roles r;
        r.Add('R', "R", std::vector<std::pair<double, double>>(21, {2.0, 10.0}));
        r.Add('G', "G", std::vector<std::pair<double, double>>(20, {2.0, 10.0}));
        EXPECT_TRUE(MatchedFrameCounts(r.rows).empty());
        // With no role cut there is no text at all, rather than a list of unchanged counts.
        EXPECT_FALSE(MatchedFramesDetail(r.rows).has_value());
    }
    {
        // Too few measured SNRs in green: the frame counts decide.
        Roles r;
        r.Add('R', "R", std::vector<std::pair<double, double>>(6, {2.0, 10.0}));
        r.Add('G', "G", {{2, 10}, {2, 0}, {2, 0}});
        r.Add('B', "B", std::vector<std::pair<double, double>>(5, {2.0, 10.0}));
        // Green has one measured SNR in three frames, so depths cannot be compared. Its three
        // frames become the target, and red's 6 and blue's 5 are both cut to 3.
        EXPECT_EQ(MatchedFrameCounts(r.rows), (std::map<char, int>{{'R', 3}, {'B', 3}}));
    }
    {
        // One deep blue frame outweighs many red ones: the count never goes below 2.
        Roles r;
        r.Add('R', "R", std::vector<std::pair<double, double>>(10, {2.0, 30.0}));
        r.Add('B', "B", {{2, 10}, {2, 10}});
        // Red holds 10 x 900 = 9000 against 200 for blue. A single red frame would already exceed
        // that, so the lower limit of 2 sets the count.
        EXPECT_EQ(MatchedFrameCounts(r.rows), (std::map<char, int>{{'R', 2}}));
    }
    {
        // The sharpest rows are taken first: the count stops nearest the shallowest depth.
        Roles r;
        r.Add('R', "R", {{5, 10}, {1, 20}, {2, 20}, {3, 20}});  // sharpest three hold 1200
        r.Add('G', "G", {{2, 20}, {2, 20}, {2, 15}});           // 1025
        // Two red frames hold 800 and three hold 1200; against 1025 the gaps are 225 and 175, so
        // three is nearer. The blurred 5 px frame comes last although it is listed first.
        EXPECT_EQ(MatchedFrameCounts(r.rows), (std::map<char, int>{{'R', 3}}));
    }
    {
        // HOO has no colour roles; a colour with one good row matches nothing.
        Roles hoo;
        hoo.Add('H', "Ha", {{2, 10}, {2, 10}});
        hoo.Add('O', "OIII", {{2, 10}, {2, 10}, {2, 10}});
        EXPECT_TRUE(MatchedFrameCounts(hoo.rows).empty());
        Roles one;
        one.Add('R', "R", {{2, 10}});
        one.Add('G', "G", {{2, 10}, {2, 10}, {2, 10}});
        // Red drops out with its single row, which leaves green with no other colour to be matched
        // to.
        EXPECT_TRUE(MatchedFrameCounts(one.rows).empty());
    }
}

TEST(ColourPlansTest, SharpnessReferenceAndRefusals) {
    FrameResult f;
    f.MedianFwhm = 2;
    f.CoherentEllip = 0.4;
    EXPECT_DOUBLE_EQ(CapSharpness(f), 2.4);
    f.MedianFwhm = 0;
    f.CoherentEllip = -1;
    // An unmeasured frame gets a large value instead of 0, which would rank it as the sharpest.
    EXPECT_DOUBLE_EQ(CapSharpness(f), 99);

    auto a = Frame(3, 0), b = Frame(2, 0), c = Frame(1.5, 0), d = Frame(2, 0);
    c->NStars = 10;  // too few stars to be the reference
    // Frames b and d tie at 2, and the earlier index wins. Frame c is sharper at 1.5 but has too
    // few stars.
    EXPECT_EQ(PlanReference({a.get(), b.get(), c.get(), d.get()}), 1);
    a->MedianFwhm = b->MedianFwhm = d->MedianFwhm = 0;
    // Now no frame has both a FWHM and enough stars, so the choice falls back to the first index.
    EXPECT_EQ(PlanReference({a.get(), b.get(), c.get(), d.get()}), 0);

    FrameResult big;
    big.Width = 3000;
    big.Height = 2000;
    big.AnalysisBin = 2;
    // The size is given after binning by 2, so the full frame is 6000 x 4000 pixels. The int64_t
    // cast matters for the 4 GiB value below, which would overflow a 32-bit int.
    EXPECT_EQ(PlanMemoryProblem("Red", big, int64_t(1) << 30),
              "Stacking the Red frames needs about 1.1 GB of free memory.");
    EXPECT_FALSE(PlanMemoryProblem("Red", big, int64_t(4) << 30).has_value());
    // Zero free memory does not count as a shortage, so it gives no refusal.
    EXPECT_FALSE(PlanMemoryProblem("Red", big, 0).has_value());
    EXPECT_EQ(TooFewFramesMessage("Ha", 1), "Ha has fewer than two measured frames to stack: scan with Metrics on first.");
    EXPECT_EQ(TooFewFramesMessage("Ha", 0),
              "Ha has fewer than two good, measured frames to stack: scan with Metrics on first.");
}

TEST(ColourPlansTest, TitleTargets) {
    // A leading "Stack" part goes, then everything from the next separator, then a panel count in
    // brackets. "(panels)" has no number and stays, as does a title that is nothing but "Stack".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Stack \u00B7 M31 (3 panels) \u00B7 LRGB", "M31"},
        {"Stack", "Stack"},
        {"NGC 7000 (1 panel)", "NGC 7000"},
        {"M42 \u00B7 RGB", "M42"},
        {"M42 (panels)", "M42 (panels)"},
    };
    for (const auto& [title, target] : cases) EXPECT_EQ(TitleTarget(title), target) << title;
}

TEST(StackComparisonTextsTest, FluxAlignmentAndExplanation) {
    // A change of 0.04% would print as 0.0%, so it is worded as no change.
    EXPECT_EQ(FluxChangeText(1.0004), "the same brightness");
    EXPECT_EQ(FluxChangeText(1.12), "12.0% brighter");
    EXPECT_EQ(FluxChangeText(0.9), "10.0% dimmer");

    RegistrationResult shifted;
    shifted.Transform.Br = 3;
    EXPECT_EQ(AlignmentFrom("good frames", shifted),
              (StackAlignment{"Lined up with the good frames stack (moved 3 px, turned 0\u00B0).", true,
                              shifted.Transform}));
    RegistrationResult still;
    still.Transform.Br = 0.1;
    EXPECT_EQ(AlignmentFrom("good frames", still).Note, "Lines up with the good frames stack.");
    // A shift of 0.1 px counts as already lined up, so Moved stays false, while the 3 px shift
    // above sets it.
    EXPECT_FALSE(AlignmentFrom("good frames", still).Moved);
    EXPECT_EQ(AlignmentFrom("all frames", std::nullopt).Note,
              "Could not be lined up with the all frames stack (too few matching stars): shown as made, so it may "
              "be shifted.");

    const std::string text = DifferenceExplanation(0, 1, 1.12, 3.46);
    EXPECT_EQ(text.substr(0, text.find('\n')), "all frames minus good frames, on the same pixels.");
    // Searching for the middle lines leaves any text after them free to change. The inputs 1.12
    // and 3.46 appear rounded as 12.0% and 3.5 ADU.
    EXPECT_NE(text.find("Amber: All is brighter. Blue: All is dimmer. Full color at \u00B14\u03C3 (\u03C3 = 3.5 ADU).\n"
                        "All was 12.0% brighter in flux; that is removed.\n"),
              std::string::npos);
}

TEST(ColourPlansTest, ColourStoreKeysKeepAllFramesApart) {
    const std::string good = ColourStoreKey(" m31 ", ColourPalette::Lrgb, false);
    EXPECT_EQ(good, "color\x1FM31|LRGB|good");
    EXPECT_EQ(ColourStoreKey("M31", ColourPalette::Lrgb, false), good);
    // The all-frames key carries an extra part after \x1F, so it cannot collide with the
    // good-frames key of the same target and palette.
    EXPECT_EQ(ColourStoreKey("M31", ColourPalette::Sho, true), "color\x1FM31|SHO (SII + Ha + OIII)|all\x1F" "all");
    // The store file of a key is the one earlier builds wrote (hashlib's SHA-256 of the key).
    Scratch dir;
    // The scratch folder is declared before the store, so it is destroyed after it and the
    // database is closed first.
    StackStore store((dir / "scans.db").string(), (dir / "stacks").string());
    EXPECT_EQ(std::filesystem::path(store.TemporaryPathFor(ColourStoreKey("M42", ColourPalette::Rgb, false))).filename(),
              "74A08FFD207D39B1.fits");
    // The flag adds "sharpest" and "matched in depth", and a single night is left unmentioned.
    EXPECT_EQ(ColourStackCaption(12, true, 0, 1),
              "Stack of 12 sharpest good frames, matched in depth \u00B7 for the color picture");
    EXPECT_EQ(ColourStackCaption(20, false, 1, 3),
              "Stack of 20 frames, rejected ones too of 3 nights \u00B7 for the color picture");
}

TEST(StoredStackPicturesTest, OnlyAGoneOrForeignFileLosesItsEntry) {
    const StackEntry missing{"k", "/nonexistent/stack.fits", false, 3, "", {}};
    // An I/O error loses the entry here because the path does not exist.
    EXPECT_TRUE(IsStackGone(missing, engine::IoError("gone")));
    // The root folder stands in for a path that exists, so an I/O error such as a denied
    // permission may pass and the entry is kept. Unreadable or unsupported content loses it even
    // though the path is there.
    const StackEntry here{"k", "/", false, 3, "", {}};
    EXPECT_FALSE(IsStackGone(here, engine::IoError("Permission denied")));
    EXPECT_TRUE(IsStackGone(here, engine::InvalidDataError("Not a FITS file")));
    EXPECT_TRUE(IsStackGone(here, engine::NotSupportedError("No")));
}

}  // namespace
}  // namespace halvora::app
