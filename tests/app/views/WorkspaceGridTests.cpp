// The workspace's columns in the real window: the folded rail's strip and its unfold button, and
// the three drag handles driven by pointer presses, moves and releases, each pane's width
// following the drag and stopping at its limits. No QML warning.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <QFuture>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "engine/stacking/FitsWriter.h"
#include "app/stacking/StackListItems.h"
#include "stores/StackStore.h"
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "views/MainViewController.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

QQuickItem* GridItem(QQuickWindow* window, const char* name) {
    return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
}
bool GridVisible(QQuickWindow* window, const char* name) {
    QQuickItem* item = GridItem(window, name);
    return item && item->isVisible();
}

engine::FramePtr GridLight(const std::string& path, const std::string& target, const std::string& night) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->Object = target;
    r->Filter = "Ha";
    r->DateObs = night + "T23:00:00";
    r->Verdict = "good";
    return r;
}

// Presses the handle in its middle, moves the pointer `dx` to the side in steps with the button
// held, and lets go there (away from the handle).
void DragHandle(QQuickWindow* window, QQuickItem* handle, int dx) {
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->isVisible());
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    ASSERT_GT(from.x() + dx, 0);
    ASSERT_LT(from.x() + dx, window->width());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) QTest::mouseMove(window, from + QPoint(dx * i / kSteps, 0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
}

class WorkspaceGridTest : public MainWindowTest {
protected:
    // The main window with two nights listed in the single-frame view and the rail open.
    void Open(App& app, ShellViewModel*& model, QQuickWindow*& window) {
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        FeatureModel<PanelsViewModel>(model, "Panels")->DismissWelcome();
        win.ShowResults({GridLight("/data/2024-10-05/M31/1.fits", "M31", "2024-10-05"),
                         GridLight("/data/2024-10-06/M42/1.fits", "M42", "2024-10-06")},
                        true);
        FeatureModel<RailViewModel>(model, "Rail")->SetIsRailFolded(false);
        win.SetViewMode(0);
        QCoreApplication::processEvents();
    }
};

TEST_F(WorkspaceGridTest, TheFoldedRailLeavesAStripWhoseButtonUnfoldsIt) {
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(app, model, window));
    const MainWindowDriver win(model);
    auto* rail = FeatureModel<RailViewModel>(model, "Rail");
    ASSERT_TRUE(QTest::qWaitFor([&] { return GridVisible(window, "SessionsRail"); }, 3000));

    // The rail's own fold button folds it: the strip stands in for it, 30 wide, with nothing else
    // in the column.
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailFold")));
    ASSERT_TRUE(rail->IsRailFolded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return GridVisible(window, "RailStrip"); }, 3000));
    EXPECT_FALSE(GridVisible(window, "SessionsRail"));
    EXPECT_FALSE(GridVisible(window, "RailSplitter"));
    EXPECT_EQ(GridItem(window, "RailStrip")->width(), 30);
    EXPECT_EQ(GridItem(window, "RailColumn")->width(), 30);
    QQuickItem* unfold = GridItem(window, "RailUnfoldButton");
    ASSERT_TRUE(unfold);
    EXPECT_TRUE(unfold->isVisible());
    EXPECT_EQ(QQmlProperty(unfold, QStringLiteral("ToolTip.text"), qmlContext(unfold)).read().toString(),
              QStringLiteral("Show the folders and targets - key ["));
    EXPECT_EQ(unfold->property("iconKey").toString(), QStringLiteral("IconFoldRight"));

    // Column 0 is empty on the pages without the rail, folded or not.
    for (const bool folded : {true, false}) {
        rail->SetIsRailFolded(folded);
        for (int view = 0; view <= 8; ++view) {
            win.SetViewMode(view);
            QCoreApplication::processEvents();
            SCOPED_TRACE(testing::Message() << "view " << view << (folded ? " folded" : " open"));
            const bool railView = view <= 3;
            EXPECT_EQ(GridVisible(window, "RailStrip"), railView && folded);
            EXPECT_EQ(GridVisible(window, "SessionsRail"), railView && !folded);
            EXPECT_EQ(GridVisible(window, "RailSplitter"), railView && !folded);
            EXPECT_EQ(GridItem(window, "RailColumn")->width(), !railView ? 0.0 : folded ? 30.0 : GridItem(window, "SessionsRail")->width());
        }
    }

    // The strip's button brings the rail back.
    rail->SetIsRailFolded(true);
    win.SetViewMode(0);
    QCoreApplication::processEvents();
    orvella::testsupport::Click(window, unfold);
    EXPECT_FALSE(rail->IsRailFolded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return GridVisible(window, "SessionsRail"); }, 3000));
    EXPECT_FALSE(GridVisible(window, "RailStrip"));
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(WorkspaceGridTest, DraggingAHandleResizesItsPaneInsideItsLimits) {
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(app, model, window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GridVisible(window, "SessionsRail") && GridVisible(window, "InspectorDock"); }, 3000));
    EXPECT_EQ(GridItem(window, "SessionsRail")->width(), 244);
    EXPECT_EQ(GridItem(window, "FramesPane")->width(), 460);
    EXPECT_EQ(GridItem(window, "InspectorDock")->width(), 292);
    auto* controller = qobject_cast<views::MainViewController*>(FindByName(window, QStringLiteral("MainViewController")));
    ASSERT_TRUE(controller);

    // In order: each drag starts where the one before left the panes.
    struct Case {
        const char* handle;
        const char* pane;
        int dx;
        double width;
    };
    const Case cases[] = {
        {"RailSplitter", "SessionsRail", 100, 344},
        {"RailSplitter", "SessionsRail", 400, 560},
        {"RailSplitter", "SessionsRail", -600, 180},
        {"ListSplitter", "FramesPane", -40, 420},
        {"ListSplitter", "FramesPane", -400, 220},
        {"InspectorSplitter", "InspectorDock", -60, 352},
        {"InspectorSplitter", "InspectorDock", -400, 640},
        {"InspectorSplitter", "InspectorDock", 500, 240},
        {"ListSplitter", "FramesPane", 700, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handle << " by " << c.dx);
        ASSERT_NO_FATAL_FAILURE(DragHandle(window, GridItem(window, c.handle), c.dx));
        QCoreApplication::processEvents();
        EXPECT_EQ(GridItem(window, c.pane)->width(), c.width);
        // Released, the handle has ended its drag: a later move widens nothing.
        EXPECT_FALSE(controller->splitterMoved(0));
        EXPECT_EQ(GridItem(window, c.pane)->width(), c.width);
    }
    // The rail's handle lies over the rail's right edge; the frames pane's sits right of the pane.
    QQuickItem* railPane = GridItem(window, "SessionsRail");
    QQuickItem* railHandle = GridItem(window, "RailSplitter");
    EXPECT_EQ(railHandle->mapToScene(QPointF(railHandle->width(), 0)).x(), railPane->mapToScene(QPointF(railPane->width(), 0)).x());
    QQuickItem* framesPane = GridItem(window, "FramesPane");
    QQuickItem* listHandle = GridItem(window, "ListSplitter");
    EXPECT_EQ(listHandle->mapToScene(QPointF(0, 0)).x(), framesPane->mapToScene(QPointF(framesPane->width(), 0)).x());
    EXPECT_EQ(listHandle->width(), 6);
    EXPECT_EQ(railHandle->width(), 5);
    EXPECT_EQ(warnings.Count(), 0);
}

// The left edge of `name` in the window, and its right edge.
double LeftEdge(QQuickWindow* window, const char* name) { return GridItem(window, name)->mapToScene(QPointF(0, 0)).x(); }
double RightEdge(QQuickWindow* window, const char* name) {
    QQuickItem* item = GridItem(window, name);
    return item->mapToScene(QPointF(item->width(), 0)).x();
}

// With nothing listed the start page covers the centre cell only: the empty frames list stands at
// its left and the inspector at its right, and a narrow centre cuts the page's texts at their cells
// instead of letting them run over each other or out of the page. Three recent folders, wider in a
// row than the page, go one under the other instead of widening the page's column past its edge.
TEST_F(WorkspaceGridTest, TheStartPageCoversTheCentreBesideTheEmptyListAndTheInspector) {
    WarningCounter warnings;
    const auto keptFolders = AppSettings::Current().RecentFolders;
    AppSettings::Current().RecentFolders.clear();
    for (const char* name : {"night_a", "night_b", "night_c"}) {
        auto folder = std::make_shared<RecentFolder>();
        folder->Path = std::string("/nights/") + name;
        folder->Frames = 4;
        AppSettings::Current().RecentFolders.push_back(folder);
    }
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    FeatureModel<PanelsViewModel>(model, "Panels")->DismissWelcome();
    MainWindowDriver(model).SetViewMode(0);
    for (const QSize size : {QSize(1440, 900), QSize(1280, 729)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QTest::qWait(50);
        ASSERT_TRUE(GridVisible(window, "StartPage"));
        ASSERT_TRUE(GridVisible(window, "FramesPane"));
        ASSERT_TRUE(GridVisible(window, "InspectorDock"));
        EXPECT_EQ(LeftEdge(window, "StartPage"), RightEdge(window, "ListSplitter"));
        EXPECT_EQ(RightEdge(window, "StartPage"), LeftEdge(window, "InspectorColumn"));
        EXPECT_EQ(LeftEdge(window, "StartPage"), LeftEdge(window, "PageHost"));
        // The invitation's text column ends before the button, or the button stands under it where
        // the page is too narrow for both side by side; the three actions share the page's width
        // inside it.
        const auto bottom = [&](const char* name) {
            QQuickItem* item = GridItem(window, name);
            return item->mapToScene(QPointF(0, item->height())).y();
        };
        EXPECT_TRUE(RightEdge(window, "StartInvitationText") <= LeftEdge(window, "StartChooseButton") ||
                    bottom("StartInvitationText") <= GridItem(window, "StartChooseButton")->mapToScene(QPointF(0, 0)).y());
        EXPECT_LE(RightEdge(window, "StartChooseButton"), RightEdge(window, "StartPage"));
        EXPECT_LE(RightEdge(window, "StartEditButton"), RightEdge(window, "StartPage"));
        EXPECT_NEAR(GridItem(window, "StartMosaicButton")->width(), GridItem(window, "StartEditButton")->width(), 1);
        ASSERT_TRUE(GridVisible(window, "StartRecent"));
        EXPECT_LE(RightEdge(window, "StartRecent"), RightEdge(window, "StartPage"));
        EXPECT_LE(RightEdge(window, "StartRecentWrap"), RightEdge(window, "StartPage"));
        EXPECT_GE(LeftEdge(window, "StartRecentWrap"), LeftEdge(window, "StartPage"));
    }
    EXPECT_EQ(warnings.Count(), 0);
    AppSettings::Current().RecentFolders = keptFolders;
}

TEST_F(WorkspaceGridTest, AStackOpenedOnItsOwnShowsWithoutTheFramesList) {
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    FeatureModel<PanelsViewModel>(model, "Panels")->DismissWelcome();
    MainWindowDriver(model).SetViewMode(0);
    auto* stacking = FeatureModel<StackingViewModel>(model, "Stacking");
    ASSERT_TRUE(stacking->Stacks());
    // Nothing scanned, and a small stored stack, opened from the start page's recent stacks.
    const char* root = std::getenv("ORVELLA_TEST_ROOT");
    ASSERT_TRUE(root);
    const std::filesystem::path dir = std::filesystem::path(root) / "workspace-stack";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "stack.fits";
    std::vector<float> plane(32 * 24, 100.0f);
    plane[12 * 32 + 16] = 5000.0f;
    const std::vector<engine::stacking::FitsWriter::CardValue> cards = {{"OBJECT", "M33"}, {"FILTER", "OIII"}, {"EXPTIME", "600"}};
    engine::stacking::FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, 32, 24, cards);
    stacking->Stacks()->Put(StackEntry{"M33\x1FOIII\x1F" "2024-10-05\x1F/n/a", path.string(), false, 4, "Stack of 4 frames",
                                       *DateTime::FromParts(2024, 10, 6, 2, 5, 0)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return GridVisible(window, "FramesPane"); }, 3000));

    // Other tests of this run may have stored stacks too: this one is found by its file.
    std::vector<StackListItem> items;
    for (const StackListItem& item : stacking->AllStacks())
        if (item.Entry.Path == path.string()) items.push_back(item);
    ASSERT_EQ(items.size(), 1u);
    const QFuture<void> shown = stacking->ShowStackItemAsync(items[0]).Future;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isFinished(); }, 20000));
    ASSERT_TRUE(stacking->ShowingStandaloneStack());
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->property("ShowFramesPane").toBool());
    EXPECT_FALSE(GridVisible(window, "FramesPane"));
    EXPECT_FALSE(GridVisible(window, "ListSplitter"));
    EXPECT_TRUE(GridVisible(window, "FramesPage"));
    EXPECT_FALSE(GridVisible(window, "StartPage"));  // a stack on its own covers it
    EXPECT_EQ(LeftEdge(window, "FramesPage"), LeftEdge(window, "Workspace"));

    // Back to the start: the (empty) list is there again.
    stacking->ShowFrame();
    QCoreApplication::processEvents();
    ASSERT_FALSE(stacking->ShowingStandaloneStack());
    EXPECT_EQ(MainWindowDriver(model).ViewMode(), 0);
    EXPECT_TRUE(model->property("ShowFramesPane").toBool());
    EXPECT_TRUE(GridVisible(window, "FramesPane"));
    EXPECT_TRUE(GridVisible(window, "ListSplitter"));
    EXPECT_EQ(LeftEdge(window, "FramesPage"), RightEdge(window, "ListSplitter"));
    EXPECT_TRUE(GridVisible(window, "StartPage"));

    // A scan that starts while the stack is shown on its own replaces it.
    const QFuture<void> again = stacking->ShowStackItemAsync(items[0]).Future;
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 20000));
    ASSERT_TRUE(stacking->ShowingStandaloneStack());
    MainWindowDriver(model).ShowScanState(true, true, false, 0);
    EXPECT_FALSE(stacking->ShowingStandaloneStack());
    EXPECT_FALSE(stacking->StackShown());
    MainWindowDriver(model).ShowScanState(false, false, false, 0);
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
