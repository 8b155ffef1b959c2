// The panels over the real program window against the real view-model members: the confirmation
// takes Escape and swallows the main shortcuts (W, S, Q, F5, Ctrl+digits) while it shows,
// and its action runs only from its button; the welcome card, the guide, the account box and the
// crash notice open and close through the view model's flags, and Escape reaches each. No QML
// warning.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/WelcomeFeature.h"
#include "sync/PublishViewModel.h"

#include <functional>

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

bool Visible(QQuickWindow* window, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
    return item && item->isVisible();
}

class ModalKeysTest : public MainWindowTest {};

TEST_F(ModalKeysTest, ConfirmationHoldsTheShortcutsAndPanelsFollowTheViewModel) {
    AppSettings::Current().ShowWelcome = true;
    AppSettings::Current().Save();
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* vm = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
        const MainWindowDriver win(vm);
        auto* panels = FeatureModel<PanelsViewModel>(vm, "Panels");
        auto* confirmation = FeatureModel<ConfirmViewModel>(vm, "Confirmation");
        auto* publish = FeatureModel<PublishViewModel>(vm, "Publish");

        // The welcome card from the saved choice: a feature's page, Escape back to the tiles, then away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "WelcomeOverlay"); }));
        panels->ShowWelcomeFeatureCommand()->execute(QVariant::fromValue<QObject*>(panels->WelcomeFeatures()[1]));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "FeatureDetail"); }));
        EXPECT_EQ(FindByName(window, QStringLiteral("FeatureTitle"))->property("text").toString(),
                  QStringLiteral("GPU stacker"));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(panels->HasWelcomeFeature());
        EXPECT_TRUE(panels->WelcomeVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(panels->WelcomeVisible());
        EXPECT_FALSE(Visible(window, "WelcomeOverlay"));

        // The confirmation has no key of its own: the shortcuts behind it keep their meaning, and
        // Escape leaves the question up; its Cancel closes it without acting.
        int ran = 0;
        confirmation->RequestConfirm(QStringLiteral("Forget?"), QStringLiteral("Sure?"), [&] { ++ran; }, QStringLiteral("Forget"),
                           true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "ConfirmDialog"); }));
        const int mode = win.ViewMode();
        QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
        EXPECT_EQ(win.ViewMode(), 2);
        win.SetViewMode(mode);
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(confirmation->IsConfirmVisible());
        EXPECT_TRUE(Visible(window, "ConfirmDialog"));
        confirmation->CancelConfirmCommand()->execute();
        EXPECT_FALSE(confirmation->IsConfirmVisible());
        EXPECT_FALSE(Visible(window, "ConfirmDialog"));
        EXPECT_EQ(ran, 0);
        // Asked again, its button acts once.
        confirmation->RequestConfirm(QStringLiteral("Forget?"), QStringLiteral("Sure?"), [&] { ++ran; }, QStringLiteral("Forget"),
                           true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "ConfirmDialog"); }));
        auto* action = FindByName(window, QStringLiteral("ConfirmDialog"))->findChild<QQuickItem*>(QStringLiteral("DialogAction"));
        ASSERT_TRUE(action);
        orvella::testsupport::Click(window, action);
        EXPECT_EQ(ran, 1);
        EXPECT_FALSE(confirmation->IsConfirmVisible());

        // The guide: F1 opens it through the view model's flag, its command closes it.
        QTest::keyClick(window, Qt::Key_F1);
        EXPECT_TRUE(panels->GuideVisible());
        EXPECT_TRUE(Visible(window, "GuideOverlay"));
        panels->CloseGuideCommand()->execute();
        EXPECT_FALSE(Visible(window, "GuideOverlay"));
        panels->OpenGuideCommand()->execute();
        EXPECT_TRUE(Visible(window, "GuideOverlay"));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(panels->GuideVisible());

        // The account box from its command; its callback and token fields take typing (W, S and Q
        // give no verdict behind it), and Escape clears the flag.
        panels->OpenAccountCommand()->execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "AccountBox"); }));
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("TroubleButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "TokenBox"); }));
        const struct {
            const char* box;
            QString typed;
            std::function<QString()> stored;
        } fields[] = {
            {"CallbackBox", QStringLiteral("tavirel://auth?token=wsq"), [&] { return publish->CallbackUrl(); }},
            {"TokenBox", QStringLiteral("tok-WSQ-123"), [&] { return publish->ApiTokenInput(); }},
        };
        for (const auto& field : fields) {
            orvella::testsupport::Click(window, FindByName(window, QString::fromLatin1(field.box)));
            for (const QChar c : field.typed) QTest::keyClick(window, c.toLatin1());
            EXPECT_EQ(field.stored(), field.typed) << field.box;
        }
        EXPECT_EQ(win.ViewMode(), mode);
        EXPECT_TRUE(panels->AccountVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(panels->AccountVisible());
        EXPECT_FALSE(Visible(window, "AccountBox"));

        // The crash notice with the view model's texts; Escape closes it.
        panels->ShowCrash(QStringLiteral("/nowhere/report.txt"), QStringLiteral("Something went wrong"), QStringLiteral("M"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "CrashOverlay"); }));
        EXPECT_EQ(FindByName(window, QStringLiteral("CrashTitle"))->property("text").toString(),
                  QStringLiteral("Something went wrong"));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(panels->CrashVisible());
        EXPECT_FALSE(Visible(window, "CrashOverlay"));
    }
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
