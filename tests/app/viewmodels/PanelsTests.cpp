// The panels over the main window driven by the view model: the welcome card and its features,
// About and the guide dismissing it first, the crash notice, the night-vision tip, the account box,
// the thumbnails' switches, the selected frame's reasons and the mixed-setup notice remembered
// by its scales.
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "shell/CrashReports.h"
#include "shell/NightVision.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/WelcomeFeature.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;

// Rows as a scan's drain puts them, then their verdicts as a pass hands them over.
void Load(MainViewModel& vm, const std::vector<FramePtr>& results) {
    for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
    vm.DrainPending();
    MainViewModel::PassOutcome outcome;
    for (const FramePtr& r : results) outcome.emplace_back(r, FrameRow::Judged::Of(*r));
    vm.ShowVerdicts(outcome);
}

FramePtr Light(const std::string& path, std::optional<double> scale = std::nullopt) {
    auto r = std::make_shared<FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->PixelScale = scale;
    r->Verdict = "good";
    return r;
}

TEST(WelcomeCard, EightFeaturesMadeOnceInTheirOrder) {
    MainViewModel vm;
    const QList<WelcomeFeature*> features = vm.WelcomeFeatures();
    ASSERT_EQ(features.size(), 8);
    const char* titles[] = {"Frame screening", "GPU stacker", "Workflows", "Ha blending", "RC-Astro tools",
                            "Editor and gradients", "Plate solving and annotation", "Mosaic stitching"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(features[i]->Title(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(features[i]->Details().size(), 4);
        EXPECT_FALSE(features[i]->Where().isEmpty());
    }
    EXPECT_EQ(features[0]->Tint(), NightVision::Map(QColor(0x3F, 0xB9, 0x50)));
    EXPECT_EQ(features[0]->Tint().alpha(), 255);
    EXPECT_TRUE(features[1]->Icon().startsWith(QStringLiteral("M12,4 L20,8.5")));
    EXPECT_EQ(vm.WelcomeFeatures(), features);  // kept, not made again
    // Value equality: the same fields make an equal feature.
    WelcomeFeature copy(features[3]->Values(), nullptr);
    EXPECT_TRUE(copy == *features[3]);
    EXPECT_FALSE(copy == *features[4]);
}

TEST(WelcomeCard, FeaturePagesAndDismissingSaveTheStartupChoice) {
    AppSettings::Current().ShowWelcome = true;
    MainViewModel vm;
    EXPECT_TRUE(vm.WelcomeVisible());
    EXPECT_TRUE(vm.ShowWelcomeOnStartup());
    WelcomeFeature* feature = vm.WelcomeFeatures()[2];
    vm.ShowWelcomeFeatureCommand()->execute(QVariant::fromValue<QObject*>(feature));
    EXPECT_EQ(vm.CurrentWelcomeFeature(), feature);
    EXPECT_TRUE(vm.HasWelcomeFeature());
    vm.CloseWelcomeFeatureCommand()->execute();
    EXPECT_FALSE(vm.HasWelcomeFeature());
    vm.ShowWelcomeFeature(feature);
    vm.SetShowWelcomeOnStartup(false);
    EXPECT_TRUE(AppSettings::Current().ShowWelcome) << "saved only as the card goes";
    vm.DismissWelcomeCommand()->execute();
    EXPECT_FALSE(vm.WelcomeVisible());
    EXPECT_FALSE(vm.HasWelcomeFeature());
    EXPECT_FALSE(AppSettings::Current().ShowWelcome);
    MainViewModel next;
    EXPECT_FALSE(next.WelcomeVisible());
    AppSettings::Current().ShowWelcome = true;
}

TEST(WelcomeCard, AboutAndGuideCloseItFirst) {
    for (const char* which : {"about", "guide"}) {
        SCOPED_TRACE(which);
        AppSettings::Current().ShowWelcome = true;
        MainViewModel vm;
        vm.SetShowWelcomeOnStartup(false);
        if (std::string(which) == "about") {
            vm.OpenAboutCommand()->execute();
            EXPECT_TRUE(vm.AboutVisible());
        } else {
            vm.OpenGuideCommand()->execute();
            EXPECT_TRUE(vm.GuideVisible());
            vm.CloseGuideCommand()->execute();
            EXPECT_FALSE(vm.GuideVisible());
        }
        EXPECT_FALSE(vm.WelcomeVisible());
        EXPECT_FALSE(AppSettings::Current().ShowWelcome);
    }
    AppSettings::Current().ShowWelcome = true;
}

TEST(CrashNotice, ShowsReportsAndCopiesTheirText) {
    MainViewModel vm;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    std::ofstream(path.toStdString()) << "line one\nline two\n";
    vm.ShowCrash(path, QStringLiteral("T"), QStringLiteral("M"));
    EXPECT_TRUE(vm.CrashVisible());
    EXPECT_EQ(vm.CrashTitle(), QStringLiteral("T"));
    EXPECT_EQ(vm.CrashReportPath(), path);
    EXPECT_EQ(vm.CrashReportText(), QStringLiteral("line one\nline two\n"));
    vm.CloseCrashCommand()->execute();
    EXPECT_FALSE(vm.CrashVisible());
    vm.ShowCrash(dir.filePath(QStringLiteral("gone.txt")), QStringLiteral("T"), QStringLiteral("M"));
    EXPECT_EQ(vm.CrashReportText(), dir.filePath(QStringLiteral("gone.txt")));
}

TEST(CrashNotice, AnErrorTheProgramSurvivedShowsItsReport) {
    MainViewModel vm;
    EXPECT_FALSE(vm.CrashVisible());
    const auto outcome =
        CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("panels test: an unexpected error")));
    ASSERT_EQ(outcome, CrashReports::UiOutcome::Reported);
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm.CrashVisible());
    EXPECT_EQ(vm.CrashTitle(), QStringLiteral("Something went wrong"));
    EXPECT_TRUE(vm.CrashMessage().startsWith(QStringLiteral("The app hit an error it did not expect and kept running")));
    EXPECT_TRUE(vm.CrashReportText().contains(QStringLiteral("panels test: an unexpected error")));
}

TEST(NightVisionTip, TogglingTwiceComesBackToTheFirstText) {
    ASSERT_FALSE(NightVision::Enabled());
    AppSettings::Current().NightVision = false;
    MainViewModel vm;
    QSignalSpy tip(&vm, &MainViewModel::NightVisionTipChanged);
    const QString first = vm.NightVisionTip();
    EXPECT_EQ(first, QStringLiteral("Night vision: show the whole app in red only, to keep your eyes dark-adapted "
                                    "(takes effect at the next start)."));
    vm.ToggleNightVisionCommand()->execute();
    EXPECT_EQ(vm.NightVisionTip(), QStringLiteral("Night vision will be on at the next start."));
    vm.ToggleNightVisionCommand()->execute();
    EXPECT_EQ(vm.NightVisionTip(), first);
    EXPECT_FALSE(AppSettings::Current().NightVision);
    EXPECT_EQ(tip.count(), 2);
}

TEST(Panels, AccountBoxAndThumbnailSwitches) {
    MainViewModel vm;
    EXPECT_FALSE(vm.AccountVisible());
    vm.OpenAccountCommand()->execute();
    EXPECT_TRUE(vm.AccountVisible());
    vm.CloseAccountCommand()->execute();
    EXPECT_FALSE(vm.AccountVisible());

    vm.SetStretchCommand()->execute(QStringLiteral("session"));
    EXPECT_TRUE(vm.SessionStretch());
    EXPECT_TRUE(AppSettings::Current().SessionStretch);
    vm.SetStretchCommand()->execute(QStringLiteral("frame"));
    EXPECT_FALSE(vm.SessionStretch());
    vm.SetSheetContentCommand()->execute(QStringLiteral("detail"));
    EXPECT_TRUE(vm.SheetDetail());
    EXPECT_TRUE(AppSettings::Current().SheetDetail);
    vm.SetSheetContentCommand()->execute(QStringLiteral("whole"));
    EXPECT_FALSE(AppSettings::Current().SheetDetail);
}

TEST(Panels, SelectedReasonsFollowTheRow) {
    MainViewModel vm;
    auto broken = Light("/n/broken.fits");
    broken->Error = "cannot read the header";
    broken->Verdict = "bad";
    auto rejected = Light("/n/rejected.fits");
    rejected->Verdict = "bad";
    Load(vm, {broken, rejected, Light("/n/fine.fits")});
    // The reasons and warnings as a verdict pass gives them to the row.
    const auto row = vm.RowOf("/n/rejected.fits");
    FrameRow::Judged judged = row->Verdicts();
    judged.Verdict = "bad";
    judged.Reasons = {"clouds", "soft stars"};
    judged.Warnings = {"low altitude"};
    row->SetVerdicts(judged);
    row->Refresh();
    vm.SetSelectedRow(nullptr);
    EXPECT_EQ(vm.SelectedReasons(), QString());
    EXPECT_FALSE(vm.HasSelectedReasons());
    QSignalSpy spy(&vm, &MainViewModel::SelectedReasonsChanged);
    vm.SetSelectedRow(vm.RowOf("/n/broken.fits"));
    EXPECT_GE(spy.count(), 1);
    EXPECT_EQ(vm.SelectedReasons(), QStringLiteral("cannot read the header"));
    EXPECT_EQ(vm.SelectedReasonsBrief(), QStringLiteral("cannot read the header"));
    EXPECT_TRUE(vm.HasSelectedReasons());
    vm.SetSelectedRow(vm.RowOf("/n/rejected.fits"));
    EXPECT_TRUE(vm.HasSelectedReasons());
    EXPECT_EQ(vm.SelectedReasonsFull(), QStringLiteral("clouds\nsoft stars"));
    EXPECT_EQ(vm.SelectedWarningsFull(), QStringLiteral("low altitude"));
    vm.SetSelectedRow(vm.RowOf("/n/fine.fits"));
    EXPECT_FALSE(vm.HasSelectedReasons());
    EXPECT_EQ(vm.SelectedReasonsFull(), QString());
}

TEST(MixedSetups, DismissedScalesStayHiddenUntilTheMixChanges) {
    AppSettings::Current().DismissedScales = std::string();
    {
        MainViewModel vm;
        NoticesViewModel& strip = *vm.NoticesModel();
        QSignalSpy notices(&strip, &NoticesViewModel::NoticesChanged);
        Load(vm, {Light("/a/1.fits", 1.0), Light("/a/2.fits", 1.01), Light("/b/1.fits", 2.5)});
        EXPECT_GT(notices.count(), 0) << "a verdict pass announces the notices";
        ASSERT_TRUE(strip.HasMixedRigs());
        EXPECT_TRUE(strip.HasNotices());
        strip.DismissRigNoticeCommand()->execute();
        EXPECT_FALSE(strip.HasMixedRigs());
        EXPECT_EQ(AppSettings::Current().DismissedScales.value_or(""), "1.00\u2033/px, 2.50\u2033/px");
    }
    {
        // A later run over the same setups keeps it hidden.
        MainViewModel vm;
        Load(vm, {Light("/a/1.fits", 1.0), Light("/b/1.fits", 2.5)});
        EXPECT_FALSE(vm.NoticesModel()->MixedRigNotice().isEmpty());
        EXPECT_FALSE(vm.NoticesModel()->HasMixedRigs());
    }
    {
        MainViewModel vm;
        Load(vm, {Light("/a/1.fits", 1.0), Light("/c/1.fits", 3.0)});
        EXPECT_TRUE(vm.NoticesModel()->HasMixedRigs());
    }
}

}  // namespace
}  // namespace halvora::app
