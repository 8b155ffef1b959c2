// The program used with the keyboard alone, from the start page to a saved stack, through its
// real windows: the welcome card (Tab stays on it, Enter presses "Start scanning"), Ctrl+O's
// folder picker (a typed folder, Enter goes there, Enter takes it), the scan, Tab to the sessions
// in the rail, the menu key and Down and Enter in the line's menu, Enter in the stack dialog
// (Stack), Tab to "Save", Down and Enter to "Save stack…", and the save dialog (Tab to the name,
// a typed full path, Enter). No pointer event after the start; astropy reads the saved file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "app/stacking/StackDialogViewModel.h"
#include "shell/FileChoice.h"
#include "support/GeneratedFixtures.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;
using orvella::testsupport::FindItem;

class KeyboardWalkTest : public MainWindowTest {};

// The focused item's name and type, for the failure messages.
std::string FocusOf(QQuickWindow* window) {
    QQuickItem* item = window->activeFocusItem();
    if (!item) return "nothing";
    std::string out;
    for (int depth = 0; item && depth < 6; item = item->parentItem(), ++depth) {
        out += std::string(item->metaObject()->className()) + "(" + item->objectName().toStdString() + ") < ";
        if (item->inherits("QQuickPopupItem") && item->parent())
            out += "[popup " + item->parent()->objectName().toStdString() + "] ";
    }
    return out;
}

bool FocusInside(QQuickWindow* window, QObject* area) {
    for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
        if (at == area) return true;
    return false;
}

// Tab (or Shift+Tab) until `arrived`, at most `limit` times; whether it arrived.
bool TabUntil(QQuickWindow* window, const std::function<bool()>& arrived, int limit, bool back = false) {
    for (int i = 0; i < limit && !arrived(); ++i) {
        if (back) QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        else QTest::keyClick(window, Qt::Key_Tab);
        QTest::qWait(10);
    }
    return arrived();
}

void Type(QQuickWindow* window, const std::string& text) {
    for (const char c : text) QTest::keyClick(window, c);
}

QQuickItem* Shown(QQuickWindow* window, const std::function<bool(QQuickItem*)>& test) {
    return FindItem(window->contentItem(), [&](QQuickItem* item) { return item->isVisible() && test(item); });
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

TEST_F(KeyboardWalkTest, FromTheStartPageToASavedStackByKeysAlone) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "keyboard-walk";
    fs::remove_all(root);
    const fs::path night = root / "M31 night";
    const fs::path out = root / "saved";
    fs::create_directories(night);
    fs::create_directories(out);
    const fs::path made = orvella::test::GeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null");
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "M31_OIII_000" + std::to_string(i) + ".fits";
        fs::copy_file(made / "night2" / name, night / name);
    }
    AppSettings::Current().ShowWelcome = true;
    AppSettings::Current().KeepStacks = false;
    FileChoice::RememberFolder(QString());
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* vm = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
        const MainWindowDriver win(vm);
        auto* panels = FeatureModel<PanelsViewModel>(vm, "Panels");
        auto* stack = FeatureModel<StackDialogViewModel>(vm, "StackDialog");
        ASSERT_TRUE(QTest::qWaitFor([&] { return FindByName(window, QStringLiteral("WelcomeCard")) != nullptr; }, 5000));
        QObject* card = FindByName(window, QStringLiteral("WelcomeCard"));
        QTest::qWait(200);

        // The welcome card: Tab goes round its own controls only; Enter on "Start scanning".
        QObject* start = FindByName(card, QStringLiteral("StartScanningButton"));
        ASSERT_TRUE(start);
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            ASSERT_TRUE(FocusInside(window, card)) << "Tab left the welcome card: " << FocusOf(window);
        }
        ASSERT_TRUE(TabUntil(window, [&] { return window->activeFocusItem() == start; }, 20)) << FocusOf(window);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panels->WelcomeVisible(); }, 2000));

        // Ctrl+O: the folder picker, a typed folder, Enter goes there, Enter takes it.
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        QQuickItem* folders = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            folders = Shown(window, [](QQuickItem* i) { return i->objectName() == QLatin1String("fileDialogListView"); });
            return folders && FocusInside(window, folders);
        }, 5000)) << FocusOf(window);
        QTest::qWait(300);
        Type(window, night.string());
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return FocusInside(window, folders); }, 3000)) << FocusOf(window);
        QTest::qWait(300);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.FolderPath() == QString::fromStdString(night.string()); }, 5000))
            << win.FolderPath().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.HasResults() && !win.IsRunning(); }, 30000)) << win.Status().toStdString();
        EXPECT_EQ(win.FrameCount(), 5);

        // Tab to the sessions in the rail; Down picks the first line, the menu key opens its menu.
        QObject* tree = FindByName(window, QStringLiteral("RailTree"));
        ASSERT_TRUE(tree);
        ASSERT_TRUE(TabUntil(window, [&] { return FocusInside(window, tree); }, 80)) << FocusOf(window);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Menu);
        QObject* menu = FindByName(window, QStringLiteral("RailMenu"));
        ASSERT_TRUE(menu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
        QTest::keyClick(window, Qt::Key_Down);
        ASSERT_TRUE(window->activeFocusItem() && window->activeFocusItem()->property("text").toString().startsWith(QStringLiteral("Stack all 5 frames")))
            << FocusOf(window);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->StackVisible(); }, 3000));

        // The stack dialog: Enter is Stack.
        QTest::qWait(300);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.Status().startsWith(QStringLiteral("Stacked 5 frames")); }, 60000))
            << win.Status().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->StackVisible(); }, 5000));

        // Tab to "Save", Space opens its menu, Down to "Save stack…", Enter.
        QObject* save = FindByName(window, QStringLiteral("SaveMenuButton"));
        ASSERT_TRUE(save);
        ASSERT_TRUE(QTest::qWaitFor([&] { return save->property("enabled").toBool(); }, 5000));
        ASSERT_TRUE(TabUntil(window, [&] { return window->activeFocusItem() == save; }, 120)) << FocusOf(window);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return FindByName(window, QStringLiteral("SaveMenu"))->property("opened").toBool(); }, 2000));
        for (int i = 0; i < 3; ++i) QTest::keyClick(window, Qt::Key_Down);
        ASSERT_EQ(window->activeFocusItem()->property("text").toString().toStdString(), "Save stack…") << FocusOf(window);
        QTest::keyClick(window, Qt::Key_Return);

        // The save dialog: Tab to the name, a full path typed over it, Enter saves.
        QQuickItem* name = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            name = Shown(window, [](QQuickItem* i) { return i->objectName() == QLatin1String("fileNameTextField"); });
            return name != nullptr;
        }, 5000));
        QTest::qWait(300);
        EXPECT_TRUE(name->property("text").toString().endsWith(QStringLiteral(".fits"))) << name->property("text").toString().toStdString();
        ASSERT_TRUE(TabUntil(window, [&] { return window->activeFocusItem() == name; }, 12)) << FocusOf(window);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        const fs::path target = out / "M31_OIII.fits";
        Type(window, target.string());
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(target); }, 10000)) << win.Status().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return win.Status() == QStringLiteral("Stack saved as M31_OIII.fits."); }, 5000))
            << win.Status().toStdString();
    }
    EXPECT_EQ(warnings.Count(), 0);
    // An independent reader: the file is the 256 × 256 FITS data, not a picture.
    const std::string read = Output("cd / && PYENV_VERSION=system python3 -c \"from astropy.io import fits; h = fits.open('" +
                                 (out / "M31_OIII.fits").string() +
                                 "'); print(h[0].header['NAXIS1'], h[0].header['NAXIS2'], h[0].header['BITPIX'])\" 2>&1");
    EXPECT_EQ(read, "256 256 -32\n");
}

engine::FramePtr Light(const std::string& path, const std::string& filter, const std::string& time) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->ImageType = "LIGHT";
    r->Object = "M31";
    r->Filter = filter;
    r->ExpTime = "300";
    r->DateObs = "2024-10-05T" + time;
    r->Measured = true;
    r->NStars = 100;
    r->MedianFwhm = 3;
    r->Verdict = "good";
    return r;
}

// A list that has the keyboard takes Up and Down (the keyboard map leaves them to it outside the
// contact sheet): the frame list and the results table step through their frames, Shift extends
// the pick, the menu key opens the frame menu and Escape closes it, with the keys back on the
// list; the viewer's Stacks popup closes on Escape; the rail's lines are reached by Tab and
// stepped through the same way.
TEST_F(KeyboardWalkTest, TheListsThatHaveTheKeyboardTakeUpAndDown) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* vm = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
        const MainWindowDriver win(vm);
        auto* rail = FeatureModel<RailViewModel>(vm, "Rail");
        win.ShowResults({Light("/data/n/M31/Ha/1.fits", "Ha", "22:00:00"), Light("/data/n/M31/Ha/2.fits", "Ha", "22:05:00"),
                         Light("/data/n/M31/Ha/3.fits", "Ha", "22:10:00"), Light("/data/n/M31/OIII/1.fits", "OIII", "23:00:00")},
                        true);
        rail->SetRailLayout(QStringLiteral("folders"));
        rail->SetSessionsAsTree(true);
        rail->SetIsRailFolded(false);
        win.SetViewMode(0);
        QTest::qWait(300);
        const auto selected = [&] {
            const auto row = win.Screening().SelectedRow();
            return row ? row->Result().Path : std::string("none");
        };
        for (const auto& [gridName, menuName] : {std::pair{"FramesGrid", "FramesListMenu"}, std::pair{"ResultsGrid", "FrameMenu"}}) {
            SCOPED_TRACE(gridName);
            if (std::string(gridName) == "ResultsGrid") win.SetViewMode(2);
            QTest::qWait(200);
            QObject* grid = FindByName(window, QString::fromLatin1(gridName));
            ASSERT_TRUE(grid);
            ASSERT_TRUE(TabUntil(window, [&] { return window->activeFocusItem() == grid; }, 120)) << FocusOf(window);
            const int rows = grid->property("rows").toInt();
            ASSERT_EQ(rows, 4);
            win.SelectRow(nullptr);
            QTest::keyClick(window, Qt::Key_Down);
            const std::string first = selected();
            QTest::keyClick(window, Qt::Key_Down);
            QTest::keyClick(window, Qt::Key_Down);
            const std::string third = selected();
            EXPECT_NE(first, third);
            QTest::keyClick(window, Qt::Key_Up);
            const std::string second = selected();
            EXPECT_NE(second, first);
            EXPECT_NE(second, third);
            QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
            EXPECT_EQ(selected(), third);
            EXPECT_EQ(win.Screening().SelectedRows().size(), 2u);
            // The menu key: the frame menu of the selected frame.
            QTest::keyClick(window, Qt::Key_Menu);
            QObject* menu = FindByName(window, QString::fromLatin1(menuName));
            ASSERT_TRUE(menu);
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
            QTest::keyClick(window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2000));
            // Closed, it hands the keys back to the list.
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == grid; }, 2000)) << FocusOf(window);
        }

        // The viewer's "Stacks ▾" popup takes the keys while open: Escape closes it.
        win.SetViewMode(0);
        QTest::qWait(200);
        QObject* stacks = FindByName(window, QStringLiteral("StacksFlyout"));
        ASSERT_TRUE(stacks);
        QMetaObject::invokeMethod(stacks, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return stacks->property("opened").toBool(); }, 2000));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stacks->property("visible").toBool(); }, 2000));

        // The rail: Tab reaches its lines, Down and Up step through them.
        QObject* tree = FindByName(window, QStringLiteral("RailTree"));
        ASSERT_TRUE(tree);
        ASSERT_TRUE(TabUntil(window, [&] { return FocusInside(window, tree); }, 120)) << FocusOf(window);
        rail->SetSelectedSession(nullptr);
        QTest::keyClick(window, Qt::Key_Down);
        RailNode* top = rail->SelectedSession();
        ASSERT_TRUE(top);
        QTest::keyClick(window, Qt::Key_Down);
        RailNode* next = rail->SelectedSession();
        ASSERT_TRUE(next);
        EXPECT_NE(next, top);
        QTest::keyClick(window, Qt::Key_Up);
        EXPECT_EQ(rail->SelectedSession(), top);
    }
    EXPECT_EQ(warnings.Count(), 0);
}

// "Add multiple folders" with no root yet: the root's folder picker opens over the card and keeps
// the keys (the card's own first focus must not take them from it), so a typed folder and Enter
// choose the root, and then the card's list has the keys. The picker opens at home (subfolders:
// the toolkit puts the keys on its first row) or at the last folder chosen (here none: nothing in
// the picker takes the keys but the picker itself).
TEST_F(KeyboardWalkTest, TheRootPickerOverTheFolderCardHasTheKeys) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "keyboard-multi-root";
    const fs::path bare = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "keyboard-multi-last";
    fs::remove_all(root);
    fs::remove_all(bare);
    fs::create_directories(bare);
    std::ofstream(bare / "light_1.fits") << "x";
    for (const char* session : {"M31/2026-09-01", "M42/2026-10-03"}) {
        fs::create_directories(root / session);
        std::ofstream(root / session / "light_1.fits") << "x";
    }
    for (const fs::path& last : {fs::path(), bare}) {
        SCOPED_TRACE(last.empty() ? "opening at home" : "opening at the last folder chosen, which has no subfolders");
        AppSettings::Current().MultiFolderRoot = (root / "gone").string();
        AppSettings::Current().ShowWelcome = false;
        FileChoice::RememberFolder(QString::fromStdString(last.string()));
        WarningCounter warnings;
        {
            App app;
            ShellViewModel* vm = nullptr;
            QQuickWindow* window = nullptr;
            ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
            auto* picker = FeatureModel<FolderPickerViewModel>(vm, "FolderPicker");
            QObject* list = FindByName(window, QStringLiteral("FolderPickerList"));
            ASSERT_TRUE(list);
            orvella::testsupport::Click(window, FindByName(window, QStringLiteral("AddMultipleButton")));
            QQuickItem* folders = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                folders = Shown(window, [](QQuickItem* i) { return i->objectName() == QLatin1String("fileDialogListView"); });
                return folders && FocusInside(window, folders);
            }, 5000)) << FocusOf(window);
            QTest::qWait(300);
            ASSERT_TRUE(FocusInside(window, folders)) << "the card took the keys from its root's picker: " << FocusOf(window);
            Type(window, root.string());
            QTest::keyClick(window, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return FocusInside(window, folders); }, 3000)) << FocusOf(window);
            QTest::qWait(300);
            QTest::keyClick(window, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return picker->AllChoices().size() == 2 && !picker->IsListing(); }, 5000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return FocusInside(window, list); }, 2000)) << FocusOf(window);
            QTest::keyClick(window, Qt::Key_Space);
            EXPECT_EQ(picker->SelectionSummary(), QStringLiteral("1 folder · 1 frames"));
            QTest::keyClick(window, Qt::Key_Escape);
        }
        EXPECT_EQ(warnings.Count(), 0);
    }
}

}  // namespace
}  // namespace halvora::app
