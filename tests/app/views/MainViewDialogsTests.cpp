// The main window's modal cards through the real program window: "Add multiple folders" shows
// the folder picker over its saved root and Escape closes it; the account box opens from the
// status bar, its manual section has a token box that shows only "•", it takes Escape and keeps
// the main shortcuts (F1, Ctrl+digits) from acting while it shows; the other cards stay hidden
// until their view-model flags rise. No QML warning.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "sync/PublishViewModel.h"
#include "viewmodels/FolderPickerViewModel.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

bool Visible(QQuickWindow* window, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
    return item && item->isVisible();
}

class MainViewDialogsTest : public MainWindowTest {};

TEST_F(MainViewDialogsTest, FolderPickerAndAccountBoxOpenCloseAndHoldTheShortcuts) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "picker-sessions";
    for (const char* night : {"M31/2026-09-01", "M31/2026-09-02", "M42/2026-10-03"}) {
        fs::create_directories(root / night);
        std::ofstream(root / night / "light_1.fits") << "x";
    }
    AppSettings::Current().MultiFolderRoot = root.string();
    AppSettings::Current().Save();
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* vm = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
        const MainWindowDriver win(vm);
        auto* picker = FeatureModel<FolderPickerViewModel>(vm, "FolderPicker");
        auto* publish = FeatureModel<PublishViewModel>(vm, "Publish");
        // The two cards that take the focus as they appear are made with the window; the others
        // are made the first time they show, so before that they are absent or hidden.
        for (const char* card : {"SaveProfileDialog", "FolderPickerOverlay"})
            ASSERT_TRUE(FindByName(window, QString::fromLatin1(card))) << card;
        for (const char* card : {"ScreeningOverlay", "SaveProfileDialog", "MoveDialog", "ConfirmDialog", "FolderPickerOverlay", "AccountBox"})
            EXPECT_FALSE(Visible(window, card)) << card;

        // "Add multiple folders": the picker over its saved root, listed; Escape closes it.
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("AddMultipleButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->AllChoices().size() == 3; }, 5000));
        EXPECT_TRUE(Visible(window, "FolderPickerOverlay"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "FolderPickerList"); }));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(picker->IsVisible());
        EXPECT_FALSE(Visible(window, "FolderPickerOverlay"));

        // The account box: F1 and Ctrl+3 do nothing behind it, Escape closes it.
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("AccountButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "AccountBox"); }));
        EXPECT_EQ(FindByName(window, QStringLiteral("AccountStatus"))->property("text").toString(), publish->AccountStatus());
        // The manual section opens by hand; the token box shows only "•".
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("TroubleButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "TokenBox"); }));
        auto* token = FindByName(window, QStringLiteral("TokenBox"));
        EXPECT_EQ(token->property("echoMode").toInt(), 2);  // TextInput.Password
        EXPECT_EQ(token->property("passwordCharacter").toString(), QString::fromUtf8("•"));
        const int mode = win.ViewMode();
        QTest::keyClick(window, Qt::Key_F1);
        QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
        EXPECT_EQ(win.ViewMode(), mode);
        EXPECT_FALSE(Visible(window, "GuideOverlay"));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(Visible(window, "AccountBox"));
        // With no card up the shortcuts act again.
        QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
        EXPECT_EQ(win.ViewMode(), 2);
    }
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
