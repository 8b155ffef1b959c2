// The folder picker card over the real picker view model and a generated tree of 40 session
// folders: a two-word filter, ticking the shown folders and clearing them, the summary's
// "1 folder" and "2 folders", Space on the list, Enter on a focused button pressing it, Enter
// adding the ticked folders and Escape closing; the card keeps its size and a long root is cut
// at whole folders. No QML warning on the way.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "DialogTestSupport.h"
#include "app/shell/WarningCounter.h"
#include "viewmodels/FolderPickerViewModel.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using views::testing::ClickAt;
using views::testing::Scene;
using views::testing::Type;

struct Session {
    std::string relative;
    int frames;
};

// Forty nights of four targets over two months, one to three frames each, under a root whose
// path is long enough to need cutting.
std::vector<Session> MakeTree(const fs::path& root) {
    const char* targets[] = {"M31", "M42", "NGC7000", "IC1396"};
    std::vector<Session> sessions;
    for (int t = 0; t < 4; ++t)
        for (int d = 0; d < 10; ++d) {
            const std::string month = d % 2 ? "2026-10" : "2026-09";
            const std::string night = std::string(targets[t]) + "/" + month + "-" + std::to_string(10 + d);
            const int frames = 1 + (t + d) % 3;
            fs::create_directories(root / night);
            for (int f = 0; f < frames; ++f) std::ofstream(root / night / ("light_" + std::to_string(f) + ".fits")) << "x";
            sessions.push_back({night, frames});
        }
    // A folder without frames is not listed.
    fs::create_directories(root / "notes");
    std::ofstream(root / "notes" / "log.txt") << "x";
    return sessions;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr const char* kScene = R"(
import QtQuick
import Orvella.ViewModels
import Orvella.Views
Item {
    property FolderPickerViewModel picker
    FolderPickerOverlay { anchors.fill: parent; picker: parent.picker }
}
)";

struct PickerScene {
    PickerScene() {
        root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "a-rather-long-folder-name-for-the-sessions" / "astro" /
               "observatory-archive-of-several-years" / "sessions";
        fs::remove_all(root);
        sessions = MakeTree(root);
        picker = std::make_unique<FolderPickerViewModel>([this](const std::vector<std::string>& folders) { accepted = folders; });
        EXPECT_TRUE(scene.Load(kScene, {{"picker", QVariant::fromValue<QObject*>(picker.get())}}, {1000, 760}));
        picker->SetRootAsync(QString::fromStdString(root.string()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->IsListing() && picker->Folders().size() == 40; }, 10000));
        picker->OpenAsync();
        EXPECT_TRUE(QTest::qWaitFor([&] { return scene.Visible("FolderPickerList"); }));
    }
    int Ticked() const {
        int n = 0;
        for (const auto& choice : picker->AllChoices()) n += choice->IsChecked();
        return n;
    }

    fs::path root;
    std::vector<Session> sessions;
    std::vector<std::string> accepted;
    std::unique_ptr<FolderPickerViewModel> picker;
    Scene scene;
};

// Moving the keys into the folder list: at its first row when none is picked; into the filter
// when the filter leaves the list empty, as there is nothing to pick.
TEST(FolderPickerOverlay, FocusingTheListPicksItsFirstRowOrFallsBackToTheFilter) {
    WarningCounter warnings;
    PickerScene s;
    Scene& scene = s.scene;
    QQuickItem* overlay = scene.Item("FolderPickerOverlay");
    QQuickItem* list = scene.Item("FolderPickerList");
    QQuickItem* filter = scene.Item("FolderPickerFilter");
    ASSERT_TRUE(overlay && list && filter);
    filter->forceActiveFocus();
    QMetaObject::invokeMethod(overlay, "focusList");
    EXPECT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(list->property("currentIndex").toInt(), 0);
    EXPECT_EQ(overlay->property("selection").toList().size(), 1);

    filter->forceActiveFocus();
    Type(scene.Window(), "zzqqxx");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 0; }));
    list->forceActiveFocus();
    QMetaObject::invokeMethod(overlay, "focusList");
    EXPECT_TRUE(filter->hasActiveFocus());
    EXPECT_FALSE(list->hasActiveFocus());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(FolderPickerOverlay, TwoWordFilterTickAndClearShownAndTheSummaryCounts) {
    WarningCounter warnings;
    PickerScene s;
    Scene& scene = s.scene;
    auto* card = scene.Item("OverlayCard");
    EXPECT_DOUBLE_EQ(card->width(), 640);
    EXPECT_DOUBLE_EQ(card->height(), 560);
    EXPECT_EQ(scene.Item("FolderPickerList")->property("count").toInt(), 40);
    // The list takes the focus once its folders are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.Item("FolderPickerList")->hasActiveFocus(); }));
    EXPECT_EQ(scene.Item("FolderPickerSummary")->property("text").toString(), "Nothing selected");

    // The root is cut at whole folders; the tooltip holds all of it.
    const QString rootText = scene.Item("FolderPickerRoot")->property("text").toString();
    EXPECT_TRUE(rootText.contains(QString::fromUtf8("…"))) << rootText.toStdString();
    EXPECT_TRUE(rootText.endsWith("sessions"));

    // Two words with several blanks, in another letter case: only folders holding both.
    auto* filter = scene.Item("FolderPickerFilter");
    filter->forceActiveFocus();
    Type(scene.Window(), "m31    2026-09");
    int expected = 0, expectedFrames = 0;
    for (const Session& session : s.sessions)
        if (Lower(session.relative).find("m31") != std::string::npos && session.relative.find("2026-09") != std::string::npos) {
            ++expected;
            expectedFrames += session.frames;
        }
    ASSERT_EQ(expected, 5);
    EXPECT_EQ(scene.Item("FolderPickerList")->property("count").toInt(), expected);

    ClickAt(scene.Window(), scene.Item("TickShownButton"));
    EXPECT_EQ(s.Ticked(), expected);
    EXPECT_EQ(scene.Item("FolderPickerSummary")->property("text").toString(),
              QString("%1 folders · %2 frames").arg(expected).arg(expectedFrames));
    EXPECT_TRUE(scene.Item("FolderPickerAccept")->isEnabled());

    // With another filter, "Clear shown" leaves the hidden ticks alone.
    filter->setProperty("text", "");
    filter->forceActiveFocus();
    Type(scene.Window(), "M42");
    ClickAt(scene.Window(), scene.Item("TickShownButton"));
    EXPECT_EQ(s.Ticked(), expected + 10);
    ClickAt(scene.Window(), scene.Item("ClearShownButton"));
    EXPECT_EQ(s.Ticked(), expected);

    // A filter that matches nothing: an empty list without a message, and the hidden ticks still count.
    filter->forceActiveFocus();
    Type(scene.Window(), "zzz");
    EXPECT_EQ(scene.Item("FolderPickerList")->property("count").toInt(), 0);
    EXPECT_FALSE(scene.Visible("FolderPickerMessage"));
    EXPECT_TRUE(scene.Item("FolderPickerAccept")->isEnabled());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(FolderPickerOverlay, KeysTickMoveAddAndEnterPressesAFocusedButton) {
    WarningCounter warnings;
    PickerScene s;
    Scene& scene = s.scene;
    auto* list = scene.Item("FolderPickerList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasActiveFocus(); }));
    // Enter with nothing ticked does nothing.
    QTest::keyClick(scene.Window(), Qt::Key_Return);
    EXPECT_TRUE(s.picker->IsVisible());

    // Space ticks the selected (first) folder: "1 folder", then Shift+Down extends to two.
    QTest::keyClick(scene.Window(), Qt::Key_Space);
    EXPECT_EQ(s.Ticked(), 1);
    EXPECT_TRUE(scene.Item("FolderPickerSummary")->property("text").toString().startsWith("1 folder ·"));
    QTest::keyClick(scene.Window(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(scene.Window(), Qt::Key_Space);
    EXPECT_EQ(s.Ticked(), 2);
    EXPECT_TRUE(scene.Item("FolderPickerSummary")->property("text").toString().startsWith("2 folders ·"));
    // Both ticked: Space again unticks both.
    QTest::keyClick(scene.Window(), Qt::Key_Space);
    EXPECT_EQ(s.Ticked(), 0);
    QTest::keyClick(scene.Window(), Qt::Key_Space);
    EXPECT_EQ(s.Ticked(), 2);

    // Enter on a focused button presses that button and does not add.
    auto* clear = scene.Item("ClearShownButton");
    clear->forceActiveFocus();
    QTest::keyClick(scene.Window(), Qt::Key_Return);
    EXPECT_EQ(s.Ticked(), 0);
    EXPECT_TRUE(s.picker->IsVisible());
    EXPECT_TRUE(s.accepted.empty());

    // Down in the filter box goes into the list, keeping its selection; Space and Enter add the
    // two selected folders.
    scene.Item("FolderPickerFilter")->forceActiveFocus();
    QTest::keyClick(scene.Window(), Qt::Key_Down);
    EXPECT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(list->property("currentIndex").toInt(), 1);
    QTest::keyClick(scene.Window(), Qt::Key_Space);
    QTest::keyClick(scene.Window(), Qt::Key_Return);
    EXPECT_FALSE(s.picker->IsVisible());
    ASSERT_EQ(s.accepted.size(), 2u);
    EXPECT_TRUE(fs::is_directory(s.accepted[0]));

    // Open again: the same list; Escape closes it.
    s.picker->OpenAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.Item("FolderPickerList") && scene.Item("FolderPickerList")->hasActiveFocus(); }));
    EXPECT_EQ(scene.Item("FolderPickerList")->property("count").toInt(), 40);
    QTest::keyClick(scene.Window(), Qt::Key_Escape);
    EXPECT_FALSE(s.picker->IsVisible());
    // A press on the backdrop closes nothing.
    s.picker->OpenAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.picker->IsVisible(); }));
    QTest::mouseClick(scene.Window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(s.picker->IsVisible());
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
