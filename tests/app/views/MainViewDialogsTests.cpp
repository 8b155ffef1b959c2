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
#include "views/MainPickers.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

// Answers every picker with the folder it was given.
struct AnsweringPickers : views::PickerService {
    QStringList Answer;
    int Asked = 0;
    void Pick(const views::PickRequest&, std::function<void(views::PickAnswer)> done) override {
        ++Asked;
        done({Answer, 0});
    }
};

bool Inside(QQuickItem* item, QObject* ancestor) {
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor) return true;
    return false;
}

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

// Escape while the saved root is being listed, then "Add multiple folders" again: the root is
// listed anew (not "Looking for folders…" for good). "Choose root…" lists the chosen folder and
// then the keyboard is in the list, so Space ticks its first folder.
TEST_F(MainViewDialogsTest, ACancelledListingIsListedAgainAndAChosenRootHandsTheKeysToTheList) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "picker-cancelled";
    fs::remove_all(root);
    for (int f = 0; f < 60; ++f) {
        fs::create_directories(root / ("night" + std::to_string(f)));
        for (int i = 0; i < 150; ++i) std::ofstream(root / ("night" + std::to_string(f)) / ("f" + std::to_string(i) + ".fits")) << "x";
    }
    const fs::path other = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "picker-chosen";
    for (const char* night : {"M31/2026-09-01", "M42/2026-10-03"}) {
        fs::create_directories(other / night);
        std::ofstream(other / night / "light_1.fits") << "x";
    }
    AppSettings::Current().MultiFolderRoot = root.string();
    AppSettings::Current().Save();
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* vm = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
        auto* picker = FeatureModel<FolderPickerViewModel>(vm, "FolderPicker");
        QObject* message = FindByName(window, QStringLiteral("FolderPickerMessage"));
        QObject* list = FindByName(window, QStringLiteral("FolderPickerList"));
        ASSERT_TRUE(message && list);

        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("AddMultipleButton")));
        ASSERT_TRUE(picker->IsListing()) << "the listing ended before Escape could stop it";
        EXPECT_EQ(message->property("text").toString(), QStringLiteral("Looking for folders with FITS frames…"));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(Visible(window, "FolderPickerOverlay"));
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("AddMultipleButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->AllChoices().size() == 60; }, 10000))
            << message->property("text").toString().toStdString();
        EXPECT_FALSE(picker->IsListing());
        EXPECT_FALSE(Visible(window, "FolderPickerMessage"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Inside(window->activeFocusItem(), list); }, 2000));

        // "Choose root…": listed, then the keys go to the list.
        auto pickers = std::make_shared<AnsweringPickers>();
        pickers->Answer = {QString::fromStdString(other.string())};
        auto* main = qobject_cast<views::MainPickers*>(FindByName(window, QStringLiteral("MainPickers")));
        ASSERT_TRUE(main);
        main->SetPickers(pickers);
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("ChooseRootButton")));
        EXPECT_EQ(pickers->Asked, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->AllChoices().size() == 2 && !picker->IsListing(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Inside(window->activeFocusItem(), list); }, 2000))
            << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "nothing");
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_EQ(picker->SelectionSummary(), QStringLiteral("1 folder · 1 frames"));
        EXPECT_EQ(FindByName(window, QStringLiteral("FolderPickerFilter"))->property("text").toString(), QString());
        QTest::keyClick(window, Qt::Key_Escape);
    }
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
