// The members the floating panels, the inspector's stack bars, the summary, the dialogs, the
// notices and the about card bind: each a property of its type with a change signal, writable
// exactly where a binding writes back; computed members announced with what they read.
#include <gtest/gtest.h>
#include <QMetaProperty>

#include "BindingContract.h"
#include "MainWindowFixture.h"
#include <cmath>
#include <memory>

#include <QImage>

#include "base/ScreeningProfile.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/PanelsViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "screening/ProfileItem.h"
#include "screening/ScreeningRulesViewModel.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/ScanUpkeepViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "viewmodels/StarDatabaseViewModel.h"
#include "viewmodels/StorageSummary.h"

namespace halvora::app::views {
namespace {

using testing::MemberRow;

// Both members share one change signal: whatever announces the first announces the second.
void ExpectAnnouncedTogether(const QMetaObject& meta, const char* input, const char* computed) {
    // The trace names the pair in each failure below, which would otherwise report bare indexes.
    SCOPED_TRACE(std::string(input) + " -> " + computed);
    const int a = meta.indexOfProperty(input), b = meta.indexOfProperty(computed);
    // indexOfProperty gives -1 for an unknown name. The ASSERT leaves this helper but not the
    // calling test, so the caller's remaining checks still run.
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Needed before the comparison: a property without a change signal has notify index -1, so two
    // silent properties would compare equal and pass.
    ASSERT_TRUE(meta.property(a).hasNotifySignal());
    EXPECT_EQ(meta.property(a).notifySignalIndex(), meta.property(b).notifySignalIndex());
}

// Checks the declarations on the static meta object first, which needs no instance, then reads the
// start values from a live model. Each row gives a property's name, its type and whether it can be
// written.
TEST(PanelBindingsContract, BuildUpPanelAndStackBars) {
    testing::ExpectMembers(StackDialogViewModel::staticMetaObject,
                           {{"BuildUpVisible", "bool", true},
                            {"StackProgress", "double", false},
                            {"BuildUpText", "QString", false},
                            {"BuildUpStars", "QString", false},
                            {"BuildUpExposure", "QString", false},
                            {"BuildUpStarsGain", "QString", false},
                            {"BuildUpCleanerTip", "QString", false},
                            {"BuildUpCleaner", "QString", false},
                            {"PassText", "QString", false},
                            {"PassDetail", "QString", false},
                            {"BuildUpCrop", "QVariant", false},
                            {"BuildUpStackLabel", "QString", false},
                            {"BuildUpStretchValue", "int", true},
                            {"IsRemakingCrop", "bool", false},
                            {"BuildUpPoints", "QVariantList", false},
                            {"BuildUpCurrent", "int", false},
                            {"BuildUpDrift", "QVariantList", false},
                            {"BuildUpCount", "int", false},
                            {"BuildUpIndex", "double", true},
                            {"StackStatsTitle", "QString", false},
                            {"StackStatsBusy", "bool", false},
                            {"StackStats", "QVariantList", false},
                            {"StackStatsNote", "QString", false},
                            {"HasStackBars", "bool", false},
                            {"StackBarGroups", "QVariantList", false},
                            {"StackVisible", "bool", true},
                            {"StackFrameSetChoices", "QStringList", false},
                            {"StackFrameSet", "int", true}});
    // The bars' section shows with the groups; the curve and the drift plot follow the steps.
    ExpectAnnouncedTogether(StackDialogViewModel::staticMetaObject, "StackBarGroups", "HasStackBars");
    // BuildUpIndex is a writable double and BuildUpCurrent a read-only int. With one signal
    // between them, a binding on the int is read again whenever a change of the double is
    // announced.
    ExpectAnnouncedTogether(StackDialogViewModel::staticMetaObject, "BuildUpIndex", "BuildUpCurrent");
    ExpectAnnouncedTogether(StackDialogViewModel::staticMetaObject, "BuildUpCount", "BuildUpPoints");
    // vm owns the whole model and has to outlive dialog, a plain pointer obtained through it that
    // is not deleted here.
    const auto vm = MakeMainModel();
    auto* dialog = FeatureModel<StackDialogViewModel>(vm.get(), "StackDialog");
    // No stack has been made in this fresh model, so the bars report nothing and the curve has no
    // points.
    EXPECT_FALSE(dialog->HasStackBars());
    EXPECT_TRUE(dialog->BuildUpPoints().isEmpty());
}

// The meta object checks come first and need no instance. The model built near the end serves the
// two value checks: the composed version text and the empty comparison.
TEST(PanelBindingsContract, SummaryDialogsNoticesStatusAndAbout) {
    testing::ExpectMembers(SummaryGroup::staticMetaObject, {{"IsQuiet", "bool", false}, {"NeedsLook", "bool", false}});
    testing::ExpectMembers(SummaryPick::staticMetaObject, {{"Any", "bool", false}});
    testing::ExpectMembers(MainModelMeta(),
                           {{"Status", "QString", false},
                            {"StatusBrush", "QColor", false},
                            {"AboutVisible", "bool", true},
                            {"AboutVersion", "QString", false}});
    testing::ExpectMembers(NoticesViewModel::staticMetaObject,
                           {{"HasCheckGaps", "bool", false},
                            {"HasMixedRigs", "bool", false},
                            {"HasCopies", "bool", false},
                            {"HasNotices", "bool", false}});
    testing::ExpectMembers(ScanUpkeepViewModel::staticMetaObject,
                           {{"HasScanCache", "bool", false}, {"CacheSummary", "QString", false}});
    testing::ExpectMembers(ConfirmViewModel::staticMetaObject,
                           {{"ConfirmSecondText", "QString", false},
                            {"HasConfirmSecond", "bool", false},
                            {"ConfirmActionText", "QString", false},
                            {"IsConfirmDestructive", "bool", false}});
    // The four Reject switches, the trail limit and the two unit flags are written back by their
    // controls. MaxFwhmText and PresetDescription are read-only, so a binding can show them but
    // not set them.
    testing::ExpectMembers(ScreeningRulesViewModel::staticMetaObject,
                           {{"RejectClouds", "bool", true},
                            {"RejectBrightSky", "bool", true},
                            {"RejectRoundness", "bool", true},
                            {"RejectSoft", "bool", true},
                            {"TrailPercentLimit", "double", true},
                            {"MaxFwhmText", "QString", false},
                            {"MaxFwhmInArcsec", "bool", true},
                            {"MaxFwhmInPixels", "bool", true},
                            {"PresetDescription", "QString", false}});
    testing::ExpectMembers(PanelsViewModel::staticMetaObject,
                           {{"HasWelcomeFeature", "bool", false}, {"GuideVisible", "bool", true}});
    testing::ExpectMembers(StarDatabaseViewModel::staticMetaObject, {{"CanDownloadStarDatabase", "bool", false}});
    testing::ExpectMembers(StackingViewModel::staticMetaObject,
                           {{"CanCompareStacks", "bool", false},
                            {"IsComparingStacks", "bool", false},
                            {"StackComparison", "QString", false},
                            {"HasStackComparison", "bool", false}});
    ExpectAnnouncedTogether(ConfirmViewModel::staticMetaObject, "ConfirmSecondText", "HasConfirmSecond");
    ExpectAnnouncedTogether(StackingViewModel::staticMetaObject, "StackComparison", "HasStackComparison");
    // This call and the next check two separate pairs, Clouds with Soft and Roundness with
    // BrightSky. Passing both does not prove that all four switches share a single signal.
    ExpectAnnouncedTogether(ScreeningRulesViewModel::staticMetaObject, "RejectClouds", "RejectSoft");
    ExpectAnnouncedTogether(ScreeningRulesViewModel::staticMetaObject, "RejectRoundness", "RejectBrightSky");
    const auto vm = MakeMainModel();
    // The expected text is built from the model's own Version(), so a new version number needs no
    // edit here; just the "Version " prefix is fixed.
    EXPECT_EQ(vm->property("AboutVersion").toString(), QStringLiteral("Version ") + vm->Version());
    EXPECT_FALSE(FeatureModel<StackingViewModel>(vm.get(), "Stacking")->HasStackComparison());
}

// The display panel's plots: null counts and unset marks without a histogram; a histogram of the
// rendered picture has no file values, and a grey picture no colour counts.
TEST(PanelBindingsContract, HistogramMembersFollowWhatTheHistogramHas) {
    const auto vm = MakeMainModel();
    // The reference stays valid as long as vm lives. The same viewer is reused for the null
    // histogram and for both pictures, so each SetHistogram has to replace what the one before
    // left.
    FrameViewer& viewer = *FeatureModel<FrameViewer>(vm.get(), "Viewer");
    // A null histogram is a legal input and stands for having nothing to plot.
    viewer.SetHistogram(nullptr);
    EXPECT_FALSE(viewer.property("HistogramHasFile").toBool());
    // The counts must be an invalid QVariant here, not an empty list; an empty list would still be
    // valid and fail this check.
    for (const char* counts : {"HistogramRaw", "HistogramStretched", "HistogramChannels"})
        EXPECT_FALSE(viewer.property(counts).isValid()) << counts;
    // An unset mark is NaN, not 0, so it cannot be taken for a real position at the left edge. NaN
    // equals nothing, itself included, hence isnan instead of a comparison.
    for (const char* mark : {"HistogramBlack", "HistogramMid", "HistogramWhite", "HistogramSky"})
        EXPECT_TRUE(std::isnan(viewer.property(mark).toDouble())) << mark;

    struct Case {
        const char* Name;
        QColor Fill;
        bool HasChannels;
    };
    // Grey means equal red, green and blue, as in 90, 90, 90, and expects no channel lists. The
    // fill 200, 60, 30 differs between channels and expects three.
    for (const Case& c : {Case{"grey", QColor(90, 90, 90), false}, Case{"colour", QColor(200, 60, 30), true}}) {
        SCOPED_TRACE(c.Name);
        QImage picture(16, 8, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so the fill is what makes the counts
        // predictable.
        picture.fill(c.Fill);
        viewer.SetHistogram(FrameViewer::PictureHistogram(picture));
        EXPECT_FALSE(viewer.property("HistogramHasFile").toBool());
        EXPECT_FALSE(viewer.property("HistogramRaw").isValid());
        const QVariantList stretched = viewer.property("HistogramStretched").toList();
        // Fatal on purpose of the sum below: without 256 bins the total would say little. The
        // ASSERT ends the whole test, so a failure on grey also skips the colour case.
        ASSERT_EQ(stretched.size(), 256);
        int total = 0;
        for (const QVariant& n : stretched) total += n.toInt();
        // The 16 by 8 picture has 128 pixels and the bins must add up to 128, so each pixel counts
        // once. This holds for the colour fill as well; counting its three channels separately
        // would give 384.
        EXPECT_EQ(total, 16 * 8);
        // toList() on an invalid QVariant gives an empty list, so the grey case accepts both a
        // null value and an empty list.
        EXPECT_EQ(viewer.property("HistogramChannels").toList().size(), c.HasChannels ? 3 : 0);
    }
}

// A profile choice reads its built-in label when it has one, else its name.
TEST(PanelBindingsContract, ProfileChoicesShowTheBuiltInLabelElseTheName) {
    // This profile sets both fields to different texts, so the check can tell which one wins:
    // "Strict" has to be shown, not "strict-v2".
    auto labelled = std::make_shared<ScreeningProfile>();
    labelled->Name = std::string("strict-v2");
    labelled->BuiltInLabel = std::string("Strict");
    // BuiltInLabel is left as constructed here, which makes the item fall back to Name.
    auto named = std::make_shared<ScreeningProfile>();
    named->Name = std::string("My dark site");
    // The ProfileItem is a temporary that lives to the end of the statement, long enough for the
    // property to be read and compared.
    EXPECT_EQ(ProfileItem(labelled, nullptr).property("Label").toString(), QStringLiteral("Strict"));
    EXPECT_EQ(ProfileItem(named, nullptr).property("Label").toString(), QStringLiteral("My dark site"));
}

}  // namespace
}  // namespace halvora::app::views
