// The save-profile, move and confirmation dialogs: empty lines take no room, the main action is
// "danger" or "accent" by the view model's flag, a confirmation without a second action has two
// buttons, the move's three modes enable their rows and a running move locks both buttons, and
// a press on a backdrop closes nothing. No QML warning on the way.
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include "DialogTestSupport.h"
#include "shell/Theme.h"
#include "app/viewmodels/FrameMovesFakes.h"
#include "app/shell/WarningCounter.h"
#include "measure/FrameResult.h"
#include "screening/FrameRow.h"
#include "viewmodels/FrameMoves.h"

namespace halvora::app {
namespace {

using views::testing::ClickAt;
using views::testing::Scene;
using views::testing::StandIn;
using views::testing::Type;

QStringList Classes(QQuickItem* button) { return button->property("classes").toStringList(); }

constexpr const char* kScene = R"(
import QtQuick
import Orvella.Views
Item {
    property var fake
    ConfirmDialog { anchors.fill: parent; vm: parent.fake }
    SaveProfileDialog { anchors.fill: parent; vm: parent.fake }
}
)";

TEST(SmallDialogs, ConfirmationStylesItsActionByTheFlagAndShowsTwoButtonsWithoutASecond) {
    WarningCounter warnings;
    StandIn fake{{"IsConfirmVisible", true},
                 {"ConfirmTitle", "Delete the profile \"Namibia narrowband with a name long enough to wrap inside the card\"?"},
                 {"ConfirmMessage", "Its thresholds stay in use until you pick another profile."},
                 {"ConfirmActionText", "Delete"},
                 {"IsConfirmDestructive", true},
                 {"ConfirmSecondText", ""},
                 {"HasConfirmSecond", false}};
    fake.AddCommand("ConfirmCommand");
    fake.AddCommand("ConfirmSecondCommand");
    fake.AddCommand("CancelConfirmCommand");
    Scene scene;
    ASSERT_TRUE(scene.Load(kScene, {{"fake", fake.Value()}}));
    auto* action = scene.Item("DialogAction");
    EXPECT_EQ(Classes(action), QStringList{"danger"});
    EXPECT_EQ(action->property("text").toString(), "Delete");
    EXPECT_FALSE(scene.Visible("DialogSecond"));
    fake.Set("IsConfirmDestructive", false);
    EXPECT_EQ(Classes(action), QStringList{"accent"});
    // The title wraps inside the 460 wide card, which grows to hold it.
    EXPECT_GT(scene.Item("ConfirmTitle")->property("lineCount").toInt(), 1);
    EXPECT_DOUBLE_EQ(scene.Item("OverlayCard")->width(), 460);
    // The card wears the styles' "card" look: corner radius 10, a 1-wide border in the panel's
    // border colour, the panel's background.
    QQuickItem* card = scene.Item("OverlayCard");
    EXPECT_DOUBLE_EQ(card->property("radius").toDouble(), 10);
    EXPECT_EQ(card->property("color").value<QColor>(), Theme::colour(QStringLiteral("PanelBgBrush")));
    QObject* border = card->property("border").value<QObject*>();
    ASSERT_TRUE(border);
    EXPECT_DOUBLE_EQ(border->property("width").toDouble(), 1);
    EXPECT_EQ(border->property("color").value<QColor>(), Theme::colour(QStringLiteral("PanelBorderBrush")));

    fake.Set("ConfirmSecondText", "Keep both");
    fake.Set("HasConfirmSecond", true);
    EXPECT_TRUE(scene.Visible("DialogSecond"));
    ClickAt(scene.Window(), scene.Item("DialogSecond"));
    EXPECT_EQ(fake.Runs("ConfirmSecondCommand"), 1);

    // A press beside the card closes nothing and runs nothing.
    QTest::mouseClick(scene.Window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(scene.Visible("ConfirmDialog"));
    EXPECT_EQ(fake.Runs("CancelConfirmCommand"), 0);
    ClickAt(scene.Window(), scene.Item("DialogCancel"));
    EXPECT_EQ(fake.Runs("CancelConfirmCommand"), 1);
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(SmallDialogs, SaveProfileHidesAnEmptyErrorAndSelectsTheProposedName) {
    WarningCounter warnings;
    StandIn fake{{"IsProfileNameVisible", false}, {"ProfileNameInput", "Namibia"}, {"ProfileNameError", ""}};
    fake.AddCommand("ConfirmSaveProfileCommand");
    fake.AddCommand("CancelSaveProfileCommand");
    Scene scene;
    ASSERT_TRUE(scene.Load(kScene, {{"fake", fake.Value()}}));
    fake.Set("IsProfileNameVisible", true);
    auto* box = scene.Item("ProfileNameBox");
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasActiveFocus(); }));
    EXPECT_EQ(box->property("selectedText").toString(), "Namibia");
    auto* card = scene.ItemIn("SaveProfileDialog", "OverlayCard");
    const double height = card->height();
    EXPECT_FALSE(scene.Visible("ProfileNameError"));
    fake.Set("ProfileNameError", "A profile needs a name.");
    EXPECT_TRUE(scene.Visible("ProfileNameError"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->height() > height; }));
    fake.Set("ProfileNameError", "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->height() == height; }));

    // Typing over the selected name writes it through; "Save" runs the save command.
    Type(scene.Window(), "Dark");
    EXPECT_EQ(fake.Get("ProfileNameInput").toString(), "Dark");
    auto* save = scene.ItemIn("SaveProfileDialog", "DialogAction");
    EXPECT_EQ(Classes(save), QStringList{"accent"});
    ClickAt(scene.Window(), save);
    EXPECT_EQ(fake.Runs("ConfirmSaveProfileCommand"), 1);
    EXPECT_EQ(warnings.Count(), 0);
}

std::shared_ptr<FrameRow> Rejected(const std::string& path) {
    auto result = std::make_shared<engine::FrameResult>();
    result->Path = path;
    result->Measured = true;
    result->Verdict = "bad";
    auto row = std::make_shared<FrameRow>(result);
    row->Refresh();
    return row;
}

TEST(SmallDialogs, MoveModesEnableTheirRowsAndEmptyLinesTakeNoRoom) {
    WarningCounter warnings;
    moves_fakes::FakeMoves fake;
    FrameMoves* moves = &fake.Moves;
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.ViewModels
import Orvella.Views
Item {
    property FrameMoves moves
    MoveDialog { anchors.fill: parent; moves: parent.moves }
}
)", {{"moves", QVariant::fromValue<QObject*>(moves)}}));
    const std::string folder = (std::filesystem::temp_directory_path() / "move-dialog").string();
    moves->OpenMove({Rejected(folder + "/a.fits"), Rejected(folder + "/b.fits")}, QStringLiteral("rejected"));
    ASSERT_TRUE(moves->IsMoveVisible());
    EXPECT_EQ(scene.Item("MoveTitle")->property("text").toString(), moves->MoveTitle());

    ClickAt(scene.Window(), scene.Item("MoveToSubfolder"));
    EXPECT_TRUE(moves->MoveToSubfolder());
    EXPECT_TRUE(scene.Item("SubfolderRow")->isEnabled());
    EXPECT_FALSE(scene.Item("DestinationRow")->isEnabled());
    ClickAt(scene.Window(), scene.Item("MoveToFlat"));
    EXPECT_TRUE(moves->MoveToFlat());
    EXPECT_FALSE(moves->MoveToSubfolder());
    EXPECT_FALSE(scene.Item("MoveToSubfolder")->property("checked").toBool());
    EXPECT_FALSE(scene.Item("SubfolderRow")->isEnabled());
    EXPECT_TRUE(scene.Item("DestinationRow")->isEnabled());
    ClickAt(scene.Window(), scene.Item("MoveToTree"));
    EXPECT_TRUE(moves->MoveToTree());
    EXPECT_FALSE(scene.Item("MoveToFlat")->property("checked").toBool());

    // The error line shows only with text; the preview follows the view model.
    EXPECT_EQ(scene.Visible("MoveError"), !moves->MoveError().isEmpty());
    EXPECT_EQ(scene.Visible("MovePreview"), !moves->MovePreview().isEmpty());

    // A press on the backdrop keeps the dialog; Cancel closes it.
    QTest::mouseClick(scene.Window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(moves->IsMoveVisible());
    ClickAt(scene.Window(), scene.Item("DialogCancel"));
    EXPECT_FALSE(moves->IsMoveVisible());
    EXPECT_FALSE(scene.Visible("MoveDialog"));
    EXPECT_EQ(warnings.Count(), 0);
}

// "Browse…" opens the dialog's own folder chooser: a chosen folder becomes the destination and a
// subfolder choice gives way to the kept tree; cancelling the chooser changes nothing.
TEST(SmallDialogs, BrowseTakesTheChosenFolderAsTheDestination) {
    moves_fakes::FakeMoves fake;
    FrameMoves* moves = &fake.Moves;
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.ViewModels
import Orvella.Views
Item {
    property FrameMoves moves
    MoveDialog { anchors.fill: parent; moves: parent.moves }
}
)", {{"moves", QVariant::fromValue<QObject*>(moves)}}));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "move-browse";
    const std::filesystem::path chosen = folder / "kept frames";
    std::filesystem::create_directories(chosen);
    moves->OpenMove({Rejected((folder / "a.fits").string())}, QStringLiteral("rejected"));
    QQuickItem* dialog = scene.Item("MoveDialog");
    ASSERT_TRUE(dialog);
    // The chooser the dialog made, once it is open.
    auto chooser = [&]() -> QObject* {
        for (QObject* child : dialog->findChildren<QObject*>())
            if (child->inherits("QQuickFolderDialog")) return child;
        return nullptr;
    };
    struct Case {
        const char* name;
        const char* mode;  // the mode chosen before browsing; none: the subfolder mode, by the function the button runs
        bool accept;
        QString root;
        bool tree;
    } cases[] = {
        {"flat, chosen", "MoveToFlat", true, QString::fromStdString(chosen.string()), false},
        {"tree, cancelled", "MoveToTree", false, QString::fromStdString(chosen.string()), true},
        {"subfolder, chosen", nullptr, true, QString::fromStdString(chosen.string()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moves->SetMoveRoot(c.accept ? QString() : c.root);
        if (c.mode) {
            ClickAt(scene.Window(), scene.Item(c.mode));
            ClickAt(scene.Window(), scene.Item("BrowseMoveRoot"));
        } else {
            ClickAt(scene.Window(), scene.Item("MoveToSubfolder"));
            ASSERT_TRUE(moves->MoveToSubfolder());
            QMetaObject::invokeMethod(dialog, "browse");
        }
        QObject* picker = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = chooser()) != nullptr; }, 2000));
        EXPECT_EQ(picker->property("title").toString(), QStringLiteral("Choose the destination folder"));
        if (c.accept) {
            picker->setProperty("currentFolder", QUrl::fromLocalFile(c.root));
            picker->setProperty("selectedFolder", QUrl::fromLocalFile(c.root));
            QMetaObject::invokeMethod(picker, "accept");
        } else {
            QMetaObject::invokeMethod(picker, "reject");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return chooser() == nullptr; }, 2000)) << "the chooser stayed";
        EXPECT_EQ(moves->MoveRoot(), c.root);
        EXPECT_EQ(moves->MoveToTree(), c.tree);
        EXPECT_FALSE(moves->MoveToSubfolder());
    }
}

// From the press on Move until the files are where they go, neither Cancel nor Move can be
// pressed; the dialog then closes with the frames in their subfolder.
TEST(SmallDialogs, ARunningMoveLocksBothButtons) {
    WarningCounter warnings;
    moves_fakes::FakeMoves fake;
    FrameMoves* moves = &fake.Moves;
    Scene scene;
    ASSERT_TRUE(scene.Load(R"(
import QtQuick
import Orvella.ViewModels
import Orvella.Views
Item {
    property FrameMoves moves
    MoveDialog { anchors.fill: parent; moves: parent.moves }
}
)", {{"moves", QVariant::fromValue<QObject*>(moves)}}));
    const std::filesystem::path folder = std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / "move-lock";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::shared_ptr<FrameRow>> rows;
    for (const char* name : {"a.fits", "b.fits"}) {
        std::ofstream(folder / name) << "x";
        rows.push_back(Rejected((folder / name).string()));
    }
    fake.Window->Roots = {folder.string()};
    moves->OpenMove(rows, QStringLiteral("rejected"));
    ASSERT_TRUE(moves->IsMoveVisible());
    ClickAt(scene.Window(), scene.Item("MoveToSubfolder"));
    moves->SetMoveSubfolder(QStringLiteral("rejected"));
    auto* cancel = scene.Item("DialogCancel");
    auto* move = scene.Item("DialogAction");
    ASSERT_TRUE(cancel && move);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(move->isEnabled());

    // The buttons' states each time the dialog announces a running move (its bindings are
    // connected before this, so they have followed by then).
    std::vector<std::pair<bool, bool>> whileMoving;
    QObject::connect(moves, &FrameMoves::Changed, moves, [&] {
        if (moves->IsMoving()) whileMoving.emplace_back(cancel->isEnabled(), move->isEnabled());
    });
    ClickAt(scene.Window(), move);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !moves->IsMoving(); }, 20000));
    ASSERT_FALSE(whileMoving.empty());
    for (const auto& [cancelEnabled, moveEnabled] : whileMoving) {
        EXPECT_FALSE(cancelEnabled);
        EXPECT_FALSE(moveEnabled);
    }
    EXPECT_FALSE(moves->IsMoveVisible());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(move->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(folder / "rejected" / "a.fits"));
    EXPECT_TRUE(std::filesystem::exists(folder / "rejected" / "b.fits"));
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
