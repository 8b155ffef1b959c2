// The folders and targets rail in the real window over the real view model: the sessions tree
// from the rail model, a click selecting a node (and "All" letting go), folding through the nodes
// both ways and kept over a rebuild, the layout segment with its grouping switch, "All" and
// placeholder, the search's clear button (never for spaces alone) and the hint. No QML warning.
#include <functional>
#include <tuple>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "screening/FrameRow.h"
#include "screening/FrameRowsModel.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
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

engine::FramePtr SessionLight(const std::string& path, const std::string& target, const std::string& filter,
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
        const MainWindowDriver win(model);
        auto* rail = FeatureModel<RailViewModel>(model, "Rail");
        auto* panels = FeatureModel<PanelsViewModel>(model, "Panels");
        auto* frameRows = FeatureModel<FrameRowsModel>(model, "Rows");
        panels->DismissWelcome();

        const std::vector<engine::FramePtr> results = {
            SessionLight("/data/2024-10-05/M31/Ha/1.fits", "M31", "Ha", "2024-10-05"),
            SessionLight("/data/2024-10-05/M31/OIII/1.fits", "M31", "OIII", "2024-10-05"),
            SessionLight("/data/2024-10-06/M42/L/1.fits", "M42", "L", "2024-10-06")};
        win.ShowResults(results, true);
        rail->SetRailLayout(QStringLiteral("folders"));
        rail->SetSessionsAsTree(true);
        rail->SetIsRailFolded(false);
        win.SetViewMode(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SessionsRail"); }, 3000))
            << rail->ShowRail() << " sessions " << win.SessionCount() << " folded " << rail->IsRailFolded();
        auto* tree = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("RailTree")));
        ASSERT_TRUE(tree);
        EXPECT_EQ(FindByName(window, QStringLiteral("RailHint"))->property("text").toString(),
                  QStringLiteral("Right-click a session, filter or target to stack it or make a color picture."));
        EXPECT_EQ(FindByName(window, QStringLiteral("RailSearchBox"))->property("placeholderText").toString(),
                  QStringLiteral("Search folders"));

        // Every node unfolded at first: the tree shows as many rows as the rail has nodes.
        int nodes = 0;
        for (RailNode* root : rail->RailItems()) nodes += int(root->SelfAndDescendants().size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->property("rows").toInt() == nodes; }, 3000))
            << tree->property("rows").toInt() << " of " << nodes;

        // A node folded in the view model folds in the tree, and stays folded over a rebuild.
        RailNode* parent = nullptr;
        for (RailNode* root : rail->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (!parent && !node->Children().isEmpty()) parent = node;
        ASSERT_TRUE(parent);
        const QString key = parent->Key();
        parent->SetIsExpanded(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->property("rows").toInt() < nodes; }, 3000));
        const int folded = tree->property("rows").toInt();
        rail->BuildRail(false);
        QTest::qWait(100);
        EXPECT_EQ(tree->property("rows").toInt(), folded);
        for (RailNode* root : rail->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (node->Key() == key) {
                    EXPECT_FALSE(node->IsExpanded());
                }
        // Its chevron unfolds it again, in the node too.
        for (RailNode* root : rail->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (node->Key() == key) node->SetIsExpanded(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->property("rows").toInt() == nodes; }, 3000));

        // A click selects the node; "All" lets go.
        // (the node of one session, by its label in the tree).
        QString label;
        for (RailNode* root : rail->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (label.isEmpty() && node->Kind() == RailNode::Session) label = node->Label();
        const QList<QQuickItem*> rows = RowsLabelled(window, label);
        ASSERT_FALSE(rows.isEmpty()) << label.toStdString();
        orvella::testsupport::Click(window, rows.front());
        ASSERT_TRUE(rail->SelectedSession());
        EXPECT_EQ(rail->SelectedSession()->Label(), label);
        EXPECT_LT(frameRows->Count(), 3);
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailAll")));
        EXPECT_EQ(rail->SelectedSession(), nullptr);
        EXPECT_EQ(frameRows->Count(), 3);

        // Spaces alone show no clear button; a word does, and it clears.
        rail->SetRailSearch(QStringLiteral("   "));
        QTest::qWait(50);
        EXPECT_FALSE(Visible(window, "RailSearchClear"));
        rail->SetRailSearch(QStringLiteral("m31"));
        QTest::qWait(50);
        EXPECT_TRUE(Visible(window, "RailSearchClear"));
        QMetaObject::invokeMethod(FindByName(window, QStringLiteral("RailSearchClear")), "clicked");
        EXPECT_EQ(rail->RailSearch(), QString());

        // Targets, then Projects: the grouping switch and "All" go, the placeholder follows.
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailTargets")));
        EXPECT_TRUE(rail->RailByTarget());
        EXPECT_TRUE(FindByName(window, QStringLiteral("RailTargets"))->property("checked").toBool());
        EXPECT_FALSE(Visible(window, "RailGrouping"));
        EXPECT_EQ(FindByName(window, QStringLiteral("RailSearchBox"))->property("placeholderText").toString(),
                  QStringLiteral("Search targets"));
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailProjectsLayout")));
        EXPECT_TRUE(rail->RailShowsProjects());
        EXPECT_FALSE(Visible(window, "RailAll"));
        EXPECT_FALSE(Visible(window, "RailTree"));
        EXPECT_EQ(FindByName(window, QStringLiteral("RailSearchBox"))->property("placeholderText").toString(),
                  QStringLiteral("Search projects"));
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RailFolders")));
        EXPECT_TRUE(Visible(window, "RailGrouping"));
        EXPECT_TRUE(Visible(window, "RailTree"));
        EXPECT_FALSE(rail->RailByTarget());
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
        const MainWindowDriver win(model);
        auto* panels = FeatureModel<PanelsViewModel>(model, "Panels");
        panels->DismissWelcome();
        FrameRow::ShowFileNames = false;  // a viewer-mode test before may have left the file names on
        std::vector<engine::FramePtr> results;
        for (int i = 0; i < 3; ++i) {
            results.push_back(SessionLight("/data/n/" + std::to_string(i) + ".fits", "M31", "Ha", "2024-10-05"));
            results.back()->ExpTime = "300";
        }
        win.ShowResults(results, false);
        EXPECT_TRUE(win.HasListCommon());
        EXPECT_TRUE(win.ListCommon().contains(QStringLiteral("Ha"))) << win.ListCommon().toStdString();
        win.SetViewMode(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "ListCommon"); }, 3000));
        EXPECT_EQ(FindByName(window, QStringLiteral("ListCommon"))->property("text").toString(), win.ListCommon());
        // Rows that share nothing: an empty line, hidden.
        std::vector<engine::FramePtr> mixed = results;
        mixed.push_back(SessionLight("/data/n/oiii.fits", "M31", "OIII", "2024-10-05"));
        mixed.back()->ExpTime = "120";
        win.ShowResults(mixed, false);
        EXPECT_FALSE(win.HasListCommon());
        EXPECT_EQ(win.ListCommon(), QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Visible(window, "ListCommon"); }, 3000));

        win.SetSheetDetail(false);
        win.SetSessionStretch(false);
        win.SetViewMode(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SheetDetail"); }, 3000));
        EXPECT_TRUE(FindByName(window, QStringLiteral("SheetFrame"))->property("checked").toBool());
        // Each pair of switches sits in a segment box of its own, its two toggles 2 apart; the
        // filter box is 120 to 240 wide and at least 30 high.
        const auto item = [&](const char* name) { return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name))); };
        for (const auto& [segment, first, second] : {std::tuple{"SheetContentSegment", "SheetFrame", "SheetDetail"},
                                                     std::tuple{"SheetStretchSegment", "SheetEachFrame", "SheetLikeReference"}}) {
            ASSERT_TRUE(item(segment)) << segment;
            EXPECT_TRUE(item(segment)->isAncestorOf(item(first))) << first;
            EXPECT_TRUE(item(segment)->isAncestorOf(item(second))) << second;
            EXPECT_DOUBLE_EQ(item(second)->x() - (item(first)->x() + item(first)->width()), 2) << segment;
        }
        EXPECT_GE(item("SheetFilter")->height(), 30);
        EXPECT_GE(item("SheetFilter")->width(), 120);
        EXPECT_LE(item("SheetFilter")->width(), 240);
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetDetail")));
        EXPECT_TRUE(win.SheetDetail());
        EXPECT_TRUE(FindByName(window, QStringLiteral("SheetDetail"))->property("checked").toBool());
        EXPECT_FALSE(FindByName(window, QStringLiteral("SheetFrame"))->property("checked").toBool());
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetLikeReference")));
        EXPECT_TRUE(win.SessionStretch());
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetEachFrame")));
        EXPECT_FALSE(win.SessionStretch());
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SheetFrame")));
        EXPECT_FALSE(win.SheetDetail());
    }
    EXPECT_EQ(warnings.Count(), 0);
}


// Each rail line keeps its own places however the tree reuses its rows: the folder icon stands 6
// before its label, a filter's chip 6 before its label, and a line without them starts with its
// label; two nights' filter lines start at the same place.
TEST_F(SessionsRailTest, EveryLineOfTheRailHasItsOwnIconChipAndLabelPlaces) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* rail = FeatureModel<RailViewModel>(model, "Rail");
        FeatureModel<PanelsViewModel>(model, "Panels")->DismissWelcome();
        const std::vector<engine::FramePtr> results = {
            SessionLight("/data/night1/M31_Ha_0001.fits", "M31", "Ha", "2024-10-05"),
            SessionLight("/data/night1/M31_Ha_0002.fits", "M31", "Ha", "2024-10-05"),
            SessionLight("/data/night2/M31_OIII_0001.fits", "M31", "OIII", "2024-10-06")};
        win.ShowResults(results, true);
        rail->SetRailLayout(QStringLiteral("folders"));
        rail->SetSessionsAsTree(true);
        rail->SetIsRailFolded(false);
        win.SetViewMode(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "SessionsRail"); }, 3000));
        for (int rebuild = 0; rebuild < 3; ++rebuild) {
            SCOPED_TRACE(rebuild);
            rail->BuildRail(false);
            QList<QQuickItem*> lines;
            std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
                for (QQuickItem* child : item->childItems()) {
                    if (child->objectName() == QLatin1String("RailNodeRow") && child->isVisible()) lines << child;
                    collect(child);
                }
            };
            // The rebuilt rail's lines are made on later passes of the event loop; a slow
            // (sanitizer) build takes longer than a fixed wait.
            const bool built = QTest::qWaitFor([&] {
                lines.clear();
                collect(window->contentItem());
                return lines.size() >= 4;
            }, 10000);
            ASSERT_TRUE(built) << lines.size() << " lines";
            QList<qreal> filterStarts;
            for (QQuickItem* line : lines) {
                const auto part = [&](const char* name) {
                    return orvella::testsupport::FindItem(line, [name](QQuickItem* i) { return i->objectName() == QLatin1String(name); });
                };
                QQuickItem* icon = part("RailFolderIcon");
                QQuickItem* chip = part("RailFilterChip");
                QQuickItem* label = part("RailNodeLabel");
                ASSERT_TRUE(icon && chip && label);
                const qreal left = line->mapToScene(QPointF(0, 0)).x();
                const qreal iconRight = icon->mapToScene(QPointF(icon->width(), 0)).x();
                const qreal chipLeft = chip->mapToScene(QPointF(0, 0)).x();
                const qreal chipRight = chip->mapToScene(QPointF(chip->width(), 0)).x();
                const qreal labelLeft = label->mapToScene(QPointF(0, 0)).x();
                const std::string what = label->property("text").toString().toStdString();
                qreal expected = left;
                if (icon->isVisible()) expected = iconRight + 6;
                if (chip->isVisible()) {
                    EXPECT_NEAR(chipLeft, expected, 0.5) << what;
                    expected = chipRight + 6;
                    filterStarts << labelLeft;
                }
                EXPECT_NEAR(labelLeft, expected, 0.5) << what;
            }
            ASSERT_GE(filterStarts.size(), 2);
            for (qreal start : filterStarts) EXPECT_NEAR(start, filterStarts.front(), 0.5);
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
