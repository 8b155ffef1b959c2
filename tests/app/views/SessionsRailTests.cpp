// The folders and targets rail in the real window over the real view model: the sessions tree
// from the rail model, a click selecting a node (and "All" letting go), folding through the nodes
// both ways and kept over a rebuild, the layout segment with its grouping switch, "All" and
// placeholder, the search's clear button (never for spaces alone) and the hint. No QML warning.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "screening/FrameRow.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

bool Visible(QQuickWindow* window, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
    return item && item->isVisible();
}

engine::FramePtr Light(const std::string& path, const std::string& target, const std::string& filter,
                       const std::string& night) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->Object = target;
    r->Filter = filter;
    r->DateObs = night + "T23:00:00";
    r->Verdict = "good";
    return r;
}

// The shown tree rows whose label reads `text` (the tree's rows hang off it as visual children only).
void LabelsBelow(QQuickItem* item, const QString& text, QList<QQuickItem*>& out) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == QStringLiteral("RailNodeLabel") && child->isVisible() && child->property("text") == text)
            out << child;
        LabelsBelow(child, text, out);
    }
}
QList<QQuickItem*> RowsLabelled(QQuickWindow* window, const QString& text) {
    QList<QQuickItem*> out;
    LabelsBelow(window->contentItem(), text, out);
    return out;
}

class SessionsRailTest : public MainWindowTest {};

TEST_F(SessionsRailTest, TreeSelectionFoldingLayoutsAndSearch) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* vm = qobject_cast<MainViewModel*>(model);
        vm->PanelsModel()->DismissWelcome();

        const std::vector<engine::FramePtr> results = {
            Light("/data/2024-10-05/M31/Ha/1.fits", "M31", "Ha", "2024-10-05"),
            Light("/data/2024-10-05/M31/OIII/1.fits", "M31", "OIII", "2024-10-05"),
            Light("/data/2024-10-06/M42/L/1.fits", "M42", "L", "2024-10-06")};
        for (const auto& r : results) vm->Enqueue(r, vm->ScanGeneration());
        vm->DrainPending();
        MainViewModel::PassOutcome outcome;
        for (const auto& r : results) outcome.emplace_back(r, FrameRow::Judged::Of(*r));
        vm->ShowVerdicts(outcome);
        vm->RebuildSessions();
        vm->ApplyFilter();
        vm->RailModel()->SetRailLayout(QStringLiteral("folders"));
        vm->RailModel()->SetSessionsAsTree(true);
        vm->RailModel()->SetIsRailFolded(false);
        vm->SetViewMode(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SessionsRail"); }, 3000))
            << vm->RailModel()->ShowRail() << " sessions " << vm->SessionCount() << " folded " << vm->RailModel()->IsRailFolded();
        auto* tree = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("RailTree")));
        ASSERT_TRUE(tree);
        EXPECT_EQ(FindByName(window, QStringLiteral("RailHint"))->property("text").toString(),
                  QStringLiteral("Right-click a session, filter or target to stack it or make a color picture."));
        EXPECT_EQ(FindByName(window, QStringLiteral("RailSearchBox"))->property("placeholderText").toString(),
                  QStringLiteral("Search folders"));

        // Every node unfolded at first: the tree shows as many rows as the rail has nodes.
        int nodes = 0;
        for (RailNode* root : vm->RailModel()->RailItems()) nodes += int(root->SelfAndDescendants().size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->property("rows").toInt() == nodes; }, 3000))
            << tree->property("rows").toInt() << " of " << nodes;

        // A node folded in the view model folds in the tree, and stays folded over a rebuild.
        RailNode* parent = nullptr;
        for (RailNode* root : vm->RailModel()->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (!parent && !node->Children().isEmpty()) parent = node;
        ASSERT_TRUE(parent);
        const QString key = parent->Key();
        parent->SetIsExpanded(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->property("rows").toInt() < nodes; }, 3000));
        const int folded = tree->property("rows").toInt();
        vm->RailModel()->BuildRail(false);
        QTest::qWait(100);
        EXPECT_EQ(tree->property("rows").toInt(), folded);
        for (RailNode* root : vm->RailModel()->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (node->Key() == key) {
                    EXPECT_FALSE(node->IsExpanded());
                }
        // Its chevron unfolds it again, in the node too.
        for (RailNode* root : vm->RailModel()->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (node->Key() == key) node->SetIsExpanded(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->property("rows").toInt() == nodes; }, 3000));

        // A click selects the node; "All" lets go.
        // (the node of one session, by its label in the tree).
        QString label;
        for (RailNode* root : vm->RailModel()->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (label.isEmpty() && node->Kind() == RailNode::Session) label = node->Label();
        const QList<QQuickItem*> rows = RowsLabelled(window, label);
        ASSERT_FALSE(rows.isEmpty()) << label.toStdString();
        orvella::testsupport::Click(window, rows.front());
        ASSERT_TRUE(vm->RailModel()->SelectedSession());
        EXPECT_EQ(vm->RailModel()->SelectedSession()->Label(), label);
        EXPECT_LT(vm->Rows()->Count(), 3);
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailAll")));
        EXPECT_EQ(vm->RailModel()->SelectedSession(), nullptr);
        EXPECT_EQ(vm->Rows()->Count(), 3);

        // Spaces alone show no clear button; a word does, and it clears.
        vm->RailModel()->SetRailSearch(QStringLiteral("   "));
        QTest::qWait(50);
        EXPECT_FALSE(Visible(window, "RailSearchClear"));
        vm->RailModel()->SetRailSearch(QStringLiteral("m31"));
        QTest::qWait(50);
        EXPECT_TRUE(Visible(window, "RailSearchClear"));
        QMetaObject::invokeMethod(FindByName(window, QStringLiteral("RailSearchClear")), "clicked");
        EXPECT_EQ(vm->RailModel()->RailSearch(), QString());

        // Targets, then Projects: the grouping switch and "All" go, the placeholder follows.
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailTargets")));
        EXPECT_TRUE(vm->RailModel()->RailByTarget());
        EXPECT_TRUE(FindByName(window, QStringLiteral("RailTargets"))->property("checked").toBool());
        EXPECT_FALSE(Visible(window, "RailGrouping"));
        EXPECT_EQ(FindByName(window, QStringLiteral("RailSearchBox"))->property("placeholderText").toString(),
                  QStringLiteral("Search targets"));
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailProjectsLayout")));
        EXPECT_TRUE(vm->RailModel()->RailShowsProjects());
        EXPECT_FALSE(Visible(window, "RailAll"));
        EXPECT_FALSE(Visible(window, "RailTree"));
        EXPECT_EQ(FindByName(window, QStringLiteral("RailSearchBox"))->property("placeholderText").toString(),
                  QStringLiteral("Search projects"));
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailFolders")));
        EXPECT_TRUE(Visible(window, "RailGrouping"));
        EXPECT_TRUE(Visible(window, "RailTree"));
        EXPECT_FALSE(vm->RailModel()->RailByTarget());
    }
    EXPECT_EQ(warnings.Count(), 0);
}

// The contact sheet's two switches and the frames list's shared facts, through the real window.
TEST_F(SessionsRailTest, SheetSwitchesAndTheListsSharedFacts) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* vm = qobject_cast<MainViewModel*>(model);
        vm->PanelsModel()->DismissWelcome();
        FrameRow::ShowFileNames = false;  // a viewer-mode test before may have left the file names on
        std::vector<engine::FramePtr> results;
        for (int i = 0; i < 3; ++i) {
            results.push_back(Light("/data/n/" + std::to_string(i) + ".fits", "M31", "Ha", "2024-10-05"));
            results.back()->ExpTime = "300";
        }
        for (const auto& r : results) vm->Enqueue(r, vm->ScanGeneration());
        vm->DrainPending();
        vm->RebuildSessions();
        vm->ApplyFilter();
        EXPECT_TRUE(vm->HasListCommon());
        EXPECT_TRUE(vm->ListCommon().contains(QStringLiteral("Ha"))) << vm->ListCommon().toStdString();
        vm->SetViewMode(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "ListCommon"); }, 3000));
        EXPECT_EQ(FindByName(window, QStringLiteral("ListCommon"))->property("text").toString(), vm->ListCommon());

        vm->SetSheetDetail(false);
        vm->SetSessionStretch(false);
        vm->SetViewMode(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SheetDetail"); }, 3000));
        EXPECT_TRUE(FindByName(window, QStringLiteral("SheetFrame"))->property("checked").toBool());
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetDetail")));
        EXPECT_TRUE(vm->SheetDetail());
        EXPECT_TRUE(FindByName(window, QStringLiteral("SheetDetail"))->property("checked").toBool());
        EXPECT_FALSE(FindByName(window, QStringLiteral("SheetFrame"))->property("checked").toBool());
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetLikeReference")));
        EXPECT_TRUE(vm->SessionStretch());
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetEachFrame")));
        EXPECT_FALSE(vm->SessionStretch());
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetFrame")));
        EXPECT_FALSE(vm->SheetDetail());
    }
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
