// The workspace's columns in the real window: the folded rail's strip and its unfold button, and
// the three drag handles driven by pointer presses, moves and releases, each pane's width
// following the drag and stopping at its limits. No QML warning.
#include <gtest/gtest.h>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/RailViewModel.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

QQuickItem* Item(QQuickWindow* window, const char* name) {
    return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
}
bool Visible(QQuickWindow* window, const char* name) {
    QQuickItem* item = Item(window, name);
    return item && item->isVisible();
}

engine::FramePtr Light(const std::string& path, const std::string& target, const std::string& night) {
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
void Drag(QQuickWindow* window, QQuickItem* handle, int dx) {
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
        win.ShowResults({Light("/data/2024-10-05/M31/1.fits", "M31", "2024-10-05"),
                         Light("/data/2024-10-06/M42/1.fits", "M42", "2024-10-06")},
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SessionsRail"); }, 3000));

    // The rail's own fold button folds it: the strip stands in for it, 30 wide, with nothing else
    // in the column.
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailFold")));
    ASSERT_TRUE(rail->IsRailFolded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "RailStrip"); }, 3000));
    EXPECT_FALSE(Visible(window, "SessionsRail"));
    EXPECT_FALSE(Visible(window, "RailSplitter"));
    EXPECT_EQ(Item(window, "RailStrip")->width(), 30);
    EXPECT_EQ(Item(window, "RailColumn")->width(), 30);
    QQuickItem* unfold = Item(window, "RailUnfoldButton");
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
            EXPECT_EQ(Visible(window, "RailStrip"), railView && folded);
            EXPECT_EQ(Visible(window, "SessionsRail"), railView && !folded);
            EXPECT_EQ(Visible(window, "RailSplitter"), railView && !folded);
            EXPECT_EQ(Item(window, "RailColumn")->width(), !railView ? 0.0 : folded ? 30.0 : Item(window, "SessionsRail")->width());
        }
    }

    // The strip's button brings the rail back.
    rail->SetIsRailFolded(true);
    win.SetViewMode(0);
    QCoreApplication::processEvents();
    orvella::testsupport::Click(window, unfold);
    EXPECT_FALSE(rail->IsRailFolded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SessionsRail"); }, 3000));
    EXPECT_FALSE(Visible(window, "RailStrip"));
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(WorkspaceGridTest, DraggingAHandleResizesItsPaneInsideItsLimits) {
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(app, model, window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SessionsRail") && Visible(window, "InspectorDock"); }, 3000));
    EXPECT_EQ(Item(window, "SessionsRail")->width(), 244);
    EXPECT_EQ(Item(window, "FramesPane")->width(), 460);
    EXPECT_EQ(Item(window, "InspectorDock")->width(), 292);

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
        ASSERT_NO_FATAL_FAILURE(Drag(window, Item(window, c.handle), c.dx));
        QCoreApplication::processEvents();
        EXPECT_EQ(Item(window, c.pane)->width(), c.width);
    }
    // The rail's handle lies over the rail's right edge; the frames pane's sits right of the pane.
    QQuickItem* railPane = Item(window, "SessionsRail");
    QQuickItem* railHandle = Item(window, "RailSplitter");
    EXPECT_EQ(railHandle->mapToScene(QPointF(railHandle->width(), 0)).x(), railPane->mapToScene(QPointF(railPane->width(), 0)).x());
    QQuickItem* framesPane = Item(window, "FramesPane");
    QQuickItem* listHandle = Item(window, "ListSplitter");
    EXPECT_EQ(listHandle->mapToScene(QPointF(0, 0)).x(), framesPane->mapToScene(QPointF(framesPane->width(), 0)).x());
    EXPECT_EQ(listHandle->width(), 6);
    EXPECT_EQ(railHandle->width(), 5);
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
