// The members the floating panels, the inspector's stack bars, the summary, the dialogs, the
// notices and the about card bind: each a property of its type with a change signal, writable
// exactly where a binding writes back; computed members announced with what they read.
#include <gtest/gtest.h>
#include <QMetaProperty>

#include "BindingContract.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StackDialogViewModel.h"
#include "viewmodels/StorageSummary.h"

namespace halvora::app::views {
namespace {

using testing::MemberRow;

// Both members share one change signal: whatever announces the first announces the second.
void ExpectAnnouncedTogether(const QMetaObject& meta, const char* input, const char* computed) {
    SCOPED_TRACE(std::string(input) + " -> " + computed);
    const int a = meta.indexOfProperty(input), b = meta.indexOfProperty(computed);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(meta.property(a).hasNotifySignal());
    EXPECT_EQ(meta.property(a).notifySignalIndex(), meta.property(b).notifySignalIndex());
}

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
                            {"BuildUpIndex", "int", true},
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
    ExpectAnnouncedTogether(StackDialogViewModel::staticMetaObject, "BuildUpIndex", "BuildUpCurrent");
    ExpectAnnouncedTogether(StackDialogViewModel::staticMetaObject, "BuildUpCount", "BuildUpPoints");
    MainViewModel vm;
    EXPECT_FALSE(vm.StackDialog()->HasStackBars());
    EXPECT_TRUE(vm.StackDialog()->BuildUpPoints().isEmpty());
}

TEST(PanelBindingsContract, SummaryDialogsNoticesStatusAndAbout) {
    testing::ExpectMembers(SummaryGroup::staticMetaObject, {{"IsQuiet", "bool", false}, {"NeedsLook", "bool", false}});
    testing::ExpectMembers(SummaryPick::staticMetaObject, {{"Any", "bool", false}});
    testing::ExpectMembers(MainViewModel::staticMetaObject,
                           {{"HasScanCache", "bool", false},
                            {"RejectClouds", "bool", true},
                            {"RejectBrightSky", "bool", true},
                            {"RejectRoundness", "bool", true},
                            {"RejectSoft", "bool", true},
                            {"TrailPercentLimit", "double", true},
                            {"MaxFwhmText", "QString", false},
                            {"MaxFwhmInArcsec", "bool", true},
                            {"MaxFwhmInPixels", "bool", true},
                            {"PresetDescription", "QString", false},
                            {"ConfirmSecondText", "QString", false},
                            {"HasConfirmSecond", "bool", false},
                            {"ConfirmActionText", "QString", false},
                            {"IsConfirmDestructive", "bool", false},
                            {"HasWelcomeFeature", "bool", false},
                            {"CanDownloadStarDatabase", "bool", false},
                            {"HasCheckGaps", "bool", false},
                            {"HasMixedRigs", "bool", false},
                            {"HasCopies", "bool", false},
                            {"HasNotices", "bool", false},
                            {"Status", "QString", false},
                            {"StatusBrush", "QColor", false},
                            {"CacheSummary", "QString", false},
                            {"GuideVisible", "bool", true},
                            {"AboutVisible", "bool", true},
                            {"AboutVersion", "QString", false},
                            {"CanCompareStacks", "bool", false},
                            {"IsComparingStacks", "bool", false},
                            {"StackComparison", "QString", false},
                            {"HasStackComparison", "bool", false}});
    const QMetaObject& meta = MainViewModel::staticMetaObject;
    ExpectAnnouncedTogether(meta, "ConfirmSecondText", "HasConfirmSecond");
    ExpectAnnouncedTogether(meta, "StackComparison", "HasStackComparison");
    ExpectAnnouncedTogether(meta, "RejectClouds", "RejectSoft");
    ExpectAnnouncedTogether(meta, "RejectRoundness", "RejectBrightSky");
    MainViewModel vm;
    EXPECT_EQ(vm.AboutVersion(), QStringLiteral("Version ") + vm.Version());
    EXPECT_FALSE(vm.HasStackComparison());
}

}  // namespace
}  // namespace halvora::app::views
