// A screened night finished through the real main window: a generated night is scanned, a good
// frame is rejected by hand with the viewer's Reject button, and the inspector's move button with
// its dialog moves every rejected frame into the "rejected" subfolder beside it. The disk is checked
// file by file, the window is grabbed, and no QML warning is raised on the way.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/FrameMoves.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::Click;
using orvella::testsupport::FindByName;

bool Shown(QObject* root, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(root, QString::fromLatin1(name)));
    return item && item->isVisible();
}

std::set<std::string> FitsNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
}

class ScreeningWindowTest : public MainWindowTest {};

TEST_F(ScreeningWindowTest, RejectByHandThenMoveTheRejectedFramesOutOfTheNight) {
    const fs::path night = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "move-night";
    ASSERT_NO_THROW(orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null", night));
    const fs::path folder = night / "night1";
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* moves = FeatureModel<FrameMoves>(model, "Moves");
        // The settings the program started with choose the subfolder beside each frame.
        AppSettings::Current().RejectedSubfolder = std::string("rejected");
        AppSettings::Current().MoveMode = std::string("subfolder");
        win.SetCalculateMetrics(true);
        win.SetFolderPath(QString::fromStdString(folder.string()));
        Click(window, FindByName(window, QStringLiteral("ScanButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.IsRunning(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsRunning() && win.HasResults(); }, 60000))
            << win.Status().toStdString();
        ASSERT_GT(win.BadCount(), 0);
        ASSERT_GT(win.GoodCount(), 1);

        // A good frame is rejected by hand with the viewer's button.
        std::shared_ptr<FrameRow> chosen;
        for (const auto& row : win.Screening().AllRows())
            if (!row->HasError() && row->Verdicts().Verdict == "good") {
                chosen = row;
                break;
            }
        ASSERT_TRUE(chosen);
        win.SelectRow(chosen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "RejectButton"); }, 3000));
        const int badBefore = win.BadCount();
        Click(window, FindByName(window, QStringLiteral("RejectButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen->Verdicts().Verdict == "bad"; }, 5000));
        EXPECT_TRUE(chosen->IsManual());
        EXPECT_EQ(win.BadCount(), badBefore + 1);
        EXPECT_EQ(win.Status(), chosen->ShortName() + QStringLiteral(" rejected by you."));

        // Every rejected frame, the hand-rejected one among them, as the disk holds them now.
        std::set<std::string> rejected;
        for (const auto& row : win.Screening().AllRows())
            if (!row->HasError() && row->Verdicts().Verdict == "bad")
                rejected.insert(fs::path(row->Result().Path).filename().string());
        ASSERT_EQ(int(rejected.size()), win.BadCount());
        const std::set<std::string> before = FitsNamesIn(folder);
        const int rowsBefore = int(win.Screening().AllRows().size());

        // The inspector's button names the count and opens the dialog on the subfolder choice.
        QObject* moveButton = FindByName(window, QStringLiteral("MoveRejectedButton"));
        ASSERT_TRUE(moveButton);
        EXPECT_EQ(moveButton->property("text").toString(),
                  QStringLiteral("Move %1 rejected frames\u2026").arg(win.BadCount()));
        // The inspector scrolls its sections; the actions come last.
        auto* flick = FindByName(window, QStringLiteral("InspectorScroll"))->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(flick);
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        auto* buttonItem = qobject_cast<QQuickItem*>(moveButton);
        const double top = buttonItem->mapToItem(content, QPointF(0, 0)).y();
        flick->setProperty("contentY", std::max(0.0, top + buttonItem->height() + 40 - flick->height()));
        QTest::qWait(50);
        const QPointF centre = buttonItem->mapToScene(QPointF(buttonItem->width() / 2, buttonItem->height() / 2));
        ASSERT_LT(centre.y(), window->height()) << "the move button is out of sight";
        Click(window, moveButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "MoveDialog"); }, 3000));
        QObject* dialog = FindByName(window, QStringLiteral("MoveDialog"));
        EXPECT_EQ(FindByName(dialog, QStringLiteral("MoveTitle"))->property("text").toString(),
                  QStringLiteral("Move %1 rejected frames").arg(win.BadCount()));
        EXPECT_TRUE(moves->MoveToSubfolder());
        EXPECT_EQ(FindByName(dialog, QStringLiteral("MoveSubfolderBox"))->property("text").toString(),
                  QStringLiteral("rejected"));
        QTest::qWait(50);
        SaveScreen(window->grabWindow(), "screening-move-dialog.png");
        Click(window, FindByName(dialog, QStringLiteral("DialogAction")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !moves->IsMoving() && !moves->IsMoveVisible(); }, 20000));
        EXPECT_FALSE(win.IsError()) << win.Status().toStdString();
        EXPECT_EQ(win.Status(), QStringLiteral("Moved %1 rejected frames to a \"rejected\" subfolder beside each.")
                                    .arg(rejected.size()));

        // On disk: the rejected frames left the night for its "rejected" subfolder, nothing else moved.
        EXPECT_EQ(FitsNamesIn(folder / "rejected"), rejected);
        std::set<std::string> stayed;
        for (const std::string& name : before)
            if (!rejected.contains(name)) stayed.insert(name);
        EXPECT_EQ(FitsNamesIn(folder), stayed);
        // Their rows left the results; the rest stay.
        EXPECT_EQ(int(win.Screening().AllRows().size()), rowsBefore - int(rejected.size()));
        EXPECT_EQ(win.BadCount(), 0);
        QTest::qWait(100);
        const QImage grab = window->grabWindow();
        SaveScreen(grab, "screening-moved.png");
        ExpectNotBlank(grab);
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
