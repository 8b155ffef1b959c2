// The panels over the main window on the shell's view model alone: the welcome card and its
// features, About and the guide dismissing it first, the crash notice, the night-vision tip and the
// account box.
#include <fstream>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "base/AppSettings.h"
#include "shell/CrashReports.h"
#include "shell/NightVision.h"
#include "shell/ShellViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/WelcomeFeature.h"

namespace halvora::app {
namespace {

// A window that keeps the last status line it was told.
struct StatusLine {
    QString Text;
    bool IsError = false;
};

// The view model owns its window through a unique_ptr, so the status goes to a shared line that
// the test can read without reaching into the model.
class FakeWindow final : public PanelsWindow {
public:
    explicit FakeWindow(std::shared_ptr<StatusLine> line) : line_(std::move(line)) {}
    void SetStatus(const QString& text, bool isError) override { *line_ = {text, isError}; }

private:
    std::shared_ptr<StatusLine> line_;
};

// The panels on a shell of their own, with what the window was told.
struct Panels {
    // The order of these members matters. The model takes a reference to the shell and its window
    // copies the status pointer, so both must be built before it; destruction runs the other way
    // and the model goes first.
    ShellViewModel Shell;
    std::shared_ptr<StatusLine> Status = std::make_shared<StatusLine>();
    PanelsViewModel Model{Shell, std::make_unique<FakeWindow>(Status)};
};

TEST(WelcomeCard, EightFeaturesMadeOnceInTheirOrder) {
    Panels p;
    PanelsViewModel& vm = p.Model;
    const QList<WelcomeFeature*> features = vm.WelcomeFeatures();
    ASSERT_EQ(features.size(), 8);
    const char* titles[] = {"Frame screening", "GPU stacker", "Workflows", "Ha blending", "RC-Astro tools",
                            "Editor and gradients", "Plate solving and annotation", "Mosaic stitching"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(features[i]->Title(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(features[i]->Details().size(), 4);
        EXPECT_FALSE(features[i]->Where().isEmpty());
    }
    // The expected colour goes through the same night-vision mapping as the feature's own, so the
    // check does not depend on the mode in use.
    EXPECT_EQ(features[0]->Tint(), NightVision::Map(QColor(0x3F, 0xB9, 0x50)));
    EXPECT_EQ(features[0]->Tint().alpha(), 255);
    EXPECT_TRUE(features[1]->Icon().startsWith(QStringLiteral("M12,4 L20,8.5")));
    // The list holds pointers, so equal lists mean the very same objects and not merely equal
    // contents.
    EXPECT_EQ(vm.WelcomeFeatures(), features);  // kept, not made again
    // Value equality: the same fields make an equal feature.
    WelcomeFeature copy(features[3]->Values(), nullptr);
    // Both sides are dereferenced, so this compares the fields; the copy has an address of its
    // own.
    EXPECT_TRUE(copy == *features[3]);
    EXPECT_FALSE(copy == *features[4]);
}

TEST(WelcomeCard, FeaturePagesAndDismissingSaveTheStartupChoice) {
    // Set before the panels are built, because the card takes its visibility from the settings at
    // that point.
    AppSettings::Current().ShowWelcome = true;
    Panels p;
    PanelsViewModel& vm = p.Model;
    EXPECT_TRUE(vm.WelcomeVisible());
    EXPECT_TRUE(vm.ShowWelcomeOnStartup());
    WelcomeFeature* feature = vm.WelcomeFeatures()[2];
    // The command takes its argument as a QVariant holding a plain QObject pointer, so the feature
    // is wrapped as that base type.
    vm.ShowWelcomeFeatureCommand()->execute(QVariant::fromValue<QObject*>(feature));
    EXPECT_EQ(vm.CurrentWelcomeFeature(), feature);
    EXPECT_TRUE(vm.HasWelcomeFeature());
    vm.CloseWelcomeFeatureCommand()->execute();
    EXPECT_FALSE(vm.HasWelcomeFeature());
    // Opened again so that dismissing the card has a feature page to close as well.
    vm.ShowWelcomeFeature(feature);
    vm.SetShowWelcomeOnStartup(false);
    EXPECT_TRUE(AppSettings::Current().ShowWelcome) << "saved only as the card goes";
    vm.DismissWelcomeCommand()->execute();
    EXPECT_FALSE(vm.WelcomeVisible());
    EXPECT_FALSE(vm.HasWelcomeFeature());
    EXPECT_FALSE(AppSettings::Current().ShowWelcome);
    // A second set of panels stands for the next start: it reads the saved choice and keeps the
    // card hidden.
    Panels next;
    EXPECT_FALSE(next.Model.WelcomeVisible());
    // The settings are shared by the tests in this process, so the card is switched on again for
    // the others.
    AppSettings::Current().ShowWelcome = true;
}

TEST(WelcomeCard, AboutAndGuideCloseItFirst) {
    for (const char* which : {"about", "guide"}) {
        SCOPED_TRACE(which);
        // The first round ends with false saved, so each round has to switch the card on before it
        // builds its panels.
        AppSettings::Current().ShowWelcome = true;
        Panels p;
    PanelsViewModel& vm = p.Model;
        // Only held by the view model so far. Each way out of the card must save it, which the
        // last check of the round confirms.
        vm.SetShowWelcomeOnStartup(false);
        // Compared as a std::string, since == on two char pointers would compare addresses.
        if (std::string(which) == "about") {
            // About belongs to the shell, so the panels have to react to a command that is not
            // their own.
            p.Shell.OpenAboutCommand()->execute();
            EXPECT_TRUE(p.Shell.AboutVisible());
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
    Panels p;
    PanelsViewModel& vm = p.Model;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    // The temporary stream is closed at the end of the statement, so the whole text is on disk
    // before ShowCrash reads it.
    std::ofstream(path.toStdString()) << "line one\nline two\n";
    vm.ShowCrash(path, QStringLiteral("T"), QStringLiteral("M"));
    EXPECT_TRUE(vm.CrashVisible());
    EXPECT_EQ(vm.CrashTitle(), QStringLiteral("T"));
    EXPECT_EQ(vm.CrashReportPath(), path);
    EXPECT_EQ(vm.CrashReportText(), QStringLiteral("line one\nline two\n"));
    vm.CloseCrashCommand()->execute();
    EXPECT_FALSE(vm.CrashVisible());
    vm.ShowCrash(dir.filePath(QStringLiteral("gone.txt")), QStringLiteral("T"), QStringLiteral("M"));
    // When the report cannot be read, its path stands in for the text, so there is still something
    // to show and copy.
    EXPECT_EQ(vm.CrashReportText(), dir.filePath(QStringLiteral("gone.txt")));
}

TEST(CrashNotice, AnErrorTheProgramSurvivedShowsItsReport) {
    // The panels must exist before the error is raised below, or nothing would be there to show
    // the notice.
    Panels p;
    PanelsViewModel& vm = p.Model;
    EXPECT_FALSE(vm.CrashVisible());
    const auto outcome =
        CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("panels test: an unexpected error")));
    ASSERT_EQ(outcome, CrashReports::UiOutcome::Reported);
    // Gives queued deliveries a turn, so the notice is not required to appear inside the
    // OnUiException call.
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm.CrashVisible());
    EXPECT_EQ(vm.CrashTitle(), QStringLiteral("Something went wrong"));
    EXPECT_TRUE(vm.CrashMessage().startsWith(QStringLiteral("The app hit an error it did not expect and kept running")));
    EXPECT_TRUE(vm.CrashReportText().contains(QStringLiteral("panels test: an unexpected error")));
}

TEST(NightVisionTip, TogglingTwiceComesBackToTheFirstText) {
    // Enabled is the mode of the running program, while the command changes the saved choice for
    // the next start. The texts below hold only for a run that is not in night vision.
    ASSERT_FALSE(NightVision::Enabled());
    AppSettings::Current().NightVision = false;
    Panels p;
    PanelsViewModel& vm = p.Model;
    QSignalSpy tip(&vm, &PanelsViewModel::NightVisionTipChanged);
    const QString first = vm.NightVisionTip();
    EXPECT_EQ(first, QStringLiteral("Night vision: show the whole app in red only, to keep your eyes dark-adapted "
                                    "(takes effect at the next start)."));
    p.Shell.ToggleNightVisionCommand()->execute();
    EXPECT_EQ(vm.NightVisionTip(), QStringLiteral("Night vision will be on at the next start."));
    p.Shell.ToggleNightVisionCommand()->execute();
    EXPECT_EQ(vm.NightVisionTip(), first);
    EXPECT_FALSE(AppSettings::Current().NightVision);
    // One signal for each toggle; a binding on the tip would otherwise keep the old text.
    EXPECT_EQ(tip.count(), 2);
}

TEST(Panels, AccountBox) {
    Panels p;
    PanelsViewModel& vm = p.Model;
    EXPECT_FALSE(vm.AccountVisible());
    vm.OpenAccountCommand()->execute();
    EXPECT_TRUE(vm.AccountVisible());
    vm.CloseAccountCommand()->execute();
    EXPECT_FALSE(vm.AccountVisible());
}

}  // namespace
}  // namespace halvora::app
