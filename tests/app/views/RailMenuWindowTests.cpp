// The rail's context menu in the real window over the real view model: a right-click on a line
// opens the menu built for it at the pointer, an entry closes it and opens the stack dialog for
// that session; two picked lines of two targets open the joined targets menu; the tree's folding
// writes back to the nodes; and the rail's bound members keep their contract. No QML warning.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>
#include <QWindow>

#include "BindingContract.h"
#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "screening/FrameRow.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailTreeModel.h"
#include "viewmodels/SummaryViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "stores/FilterTypeStore.h"
#include "stores/ScanCache.h"
#include "views/CodeMenuModel.h"
#include "views/OtherWindows.h"
#include "views/RailMenuHost.h"
#include "views/WindowFactory.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

// A measured Ha frame taken at 23:00 of the given night; no file is written for it. The verdict
// passed in is a starting value: a frame meant to stay rejected also needs RejectByHand once the
// results are shown.
engine::FramePtr Light(const std::string& path, const std::string& target, const std::string& night, const char* verdict) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->Object = target;
    r->Filter = "Ha";
    r->DateObs = night + "T23:00:00";
    r->Verdict = verdict;
    return r;
}

// The frame of `path` rejected by hand (the automatic pass judges these frames good).
void RejectByHand(const MainWindowDriver& win, const std::string& path) {
    // Works as a user would, by selecting the row and rejecting the frame, then waits up to 3
    // seconds for the verdict to arrive. ASSERT_TRUE leaves just this function, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop the test too. A path that no row has changes
    // nothing and raises no failure here.
    for (const auto& row : win.Screening().AllRows())
        if (row->Result().Path == path) {
            win.SelectRow(row);
            win.RejectFrame();
            ASSERT_TRUE(QTest::qWaitFor([&] { return row->Verdicts().Verdict == "bad"; }, 3000)) << path;
        }
    // Leaves no frame selected, so the steps that follow do not depend on which frame was rejected
    // last.
    win.SelectRow(nullptr);
}

// The line that stands for the one session of `target` (a leaf of the rail).
RailNode* LineOf(RailViewModel& rail, const char* target) {
    // The target is matched as a part of the session's target name, so "M3" would also find M31;
    // the names used in one test must not contain each other. Null when no leaf with exactly one
    // session fits.
    for (RailNode* root : rail.RailItems())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Children().isEmpty() && node->Sessions().size() == 1 &&
                node->Sessions()[0]->Target.contains(QLatin1String(target)))
                return node;
    return nullptr;
}

// Takes the first node that fits, going through the roots in rail order and through each with its
// descendants. The nodes belong to the rail, and the result is null when none fits.
RailNode* FindNode(RailViewModel& rail, const std::function<bool(RailNode*)>& wanted) {
    for (RailNode* root : rail.RailItems())
        for (RailNode* node : root->SelfAndDescendants())
            if (wanted(node)) return node;
    return nullptr;
}

// The shown tree row of a node (the row's content carries the node).
QQuickItem* RowOf(QQuickItem* item, RailNode* node) {
    // Hidden rows are passed over, since a view may keep unused delegates in the item tree. The
    // view makes its rows with some delay, so null can mean "not yet"; the tests therefore poll
    // this function before they click.
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("RailTreeRow") && child->isVisible() &&
            child->property("node").value<QObject*>() == node)
            return child;
        if (QQuickItem* found = RowOf(child, node)) return found;
    }
    return nullptr;
}

// Clicks the middle of the row. The point is mapped to the scene first because mouseClick takes
// window coordinates, while the row's own place depends on the tree's position and scrolling.
void ClickRow(QQuickWindow* window, QQuickItem* row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(window, button, modifiers, at.toPoint());
}

// The menu's visible entry whose label starts with `label`.
QQuickItem* EntryLabelled(QQuickItem* item, const QString& label) {
    // A prefix is enough, which spares the caller the rest of a long label. The test starts from
    // the window's content item and not from the tree, because the menu's entries lie outside the
    // tree.
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("CodeMenuEntry") && child->isVisible() &&
            child->property("text").toString().startsWith(label))
            return child;
        if (QQuickItem* found = EntryLabelled(child, label)) return found;
    }
    return nullptr;
}

// Reads the labels from the menu's model instead of the shown items, so the heading and entries
// come in model order whether or not their items exist yet. A menu without a model gives an empty
// list.
QStringList Labels(QObject* menu) {
    auto* model = menu->property("model").value<views::CodeMenuModel*>();
    QStringList out;
    if (!model) return out;
    for (const QVariant& item : model->Items()) out << item.toMap().value(QStringLiteral("label")).toString();
    return out;
}

// Adds nothing to the main window fixture; it gives these tests a suite name of their own.
class RailMenuWindowTest : public MainWindowTest {};

TEST_F(RailMenuWindowTest, RightClickOpensTheLinesMenuAndItsEntryTheStackDialog) {
    // Counts from before the application starts. The block below ends the application before the
    // count is read, so warnings given while the window closes are included.
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* rail = FeatureModel<RailViewModel>(model, "Rail");
        auto* panels = FeatureModel<PanelsViewModel>(model, "Panels");
        auto* stackDialog = FeatureModel<StackDialogViewModel>(model, "StackDialog");
        panels->DismissWelcome();
        win.ShowResults({Light("/data/M31/1.fits", "M31", "2024-10-05", "good"), Light("/data/M31/2.fits", "M31", "2024-10-05", "good"),
                         Light("/data/M31/3.fits", "M31", "2024-10-05", "good"), Light("/data/M31/4.fits", "M31", "2024-10-05", "bad"),
                         Light("/data/M42/1.fits", "M42", "2024-10-06", "good"), Light("/data/M42/2.fits", "M42", "2024-10-06", "good")},
                        true);
        // Of the four M31 frames this leaves three good ones, which is where "Stack 3 good
        // frames…" and "Stack all 4 frames" further down get their numbers.
        ASSERT_NO_FATAL_FAILURE(RejectByHand(win, "/data/M31/4.fits"));
        rail->SetRailLayout(QStringLiteral("targets"));
        rail->SetIsRailFolded(false);
        win.SetViewMode(2);
        auto* tree = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("RailTree")));
        ASSERT_TRUE(tree);
        RailNode* m31 = LineOf(*rail, "M31");
        RailNode* m42 = LineOf(*rail, "M42");
        ASSERT_TRUE(m31 && m42);
        QQuickItem* row = nullptr;
        // The predicate also stores the row it finds, so after a successful wait the pointer is
        // the one just seen in the tree.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (row = RowOf(tree, m31)) != nullptr; }, 3000));

        // A right-click: the menu of that line at the pointer, headed by its label.
        QObject* menu = FindByName(window, QStringLiteral("RailMenu"));
        ASSERT_TRUE(menu);
        ClickRow(window, row, Qt::RightButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("visible").toBool(); }, 2000));
        const QStringList labels = Labels(menu);
        ASSERT_FALSE(labels.isEmpty());
        // The first label is the heading, and it names the clicked line. This shows that the menu
        // was built for that line and not for the selected one.
        EXPECT_EQ(labels.front(), m31->Label());
        EXPECT_TRUE(labels.contains(QStringLiteral("Stack 3 good frames…"))) << labels.join(" | ").toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("Stack all 4 frames, rejected ones too…")));
        EXPECT_TRUE(labels.contains(QStringLiteral("Stack good and all frames, and compare…")));
        EXPECT_TRUE(labels.contains(QStringLiteral("Mosaic Stitcher…")));  // two targets scanned

        // The entry: the menu closes, the line is selected and the dialog opens on its good frames.
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = EntryLabelled(window->contentItem(), "Stack 3 good")) != nullptr; }, 2000));
        orvella::testsupport::Click(window, entry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stackDialog->StackVisible(); }, 2000));
        EXPECT_FALSE(menu->property("visible").toBool());
        // The line had been given just a right-click, so its selection comes from running the
        // entry.
        EXPECT_EQ(rail->SelectedSession(), m31);
        EXPECT_EQ(stackDialog->property("StackFrameSet").toInt(), 0);
        stackDialog->Close();
        // Lets the closing of the dialog work through the event loop before the next clicks go to
        // the tree.
        QTest::qWait(50);

        // Ctrl-clicks pick two lines of two targets: a right-click on one opens the joined menu.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (row = RowOf(tree, m31)) != nullptr; }, 2000));
        ClickRow(window, row, Qt::LeftButton);
        QQuickItem* other = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (other = RowOf(tree, m42)) != nullptr; }, 2000));
        // The plain click on M31 begins a new selection; Ctrl then adds M42 to it. Without the
        // modifier the second click would replace the first and the joined menu would not appear.
        ClickRow(window, other, Qt::LeftButton, Qt::ControlModifier);
        QTest::qWait(30);
        ClickRow(window, other, Qt::RightButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("visible").toBool(); }, 2000));
        // The whole menu is compared, so an entry of the single-line menu left in it would fail: a
        // heading with the count, the joined entry and the line that names both targets.
        EXPECT_EQ(Labels(menu), (QStringList{"2 lines picked", "Workflows with 2 targets together…", "M31 · M42"}));
        QMetaObject::invokeMethod(menu, "close");
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(RailMenuWindowTest, TreeFoldingWritesBackToTheNodes) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* rail = FeatureModel<RailViewModel>(model, "Rail");
        auto* panels = FeatureModel<PanelsViewModel>(model, "Panels");
        panels->DismissWelcome();
        // One target on two nights in two folders. In the targets layout that gives a line with
        // others below it, which is needed to have something to fold.
        win.ShowResults({Light("/data/a/M31/1.fits", "M31", "2024-10-05", "good"), Light("/data/b/M31/1.fits", "M31", "2024-10-06", "good")},
                        true);
        rail->SetRailLayout(QStringLiteral("targets"));
        rail->SetIsRailFolded(false);
        win.SetViewMode(2);
        auto* tree = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("RailTree")));
        ASSERT_TRUE(tree);
        RailNode* parent = FindNode(*rail, [](RailNode* n) { return !n->Children().isEmpty(); });
        ASSERT_TRUE(parent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(tree, parent) != nullptr; }, 3000));
        ASSERT_TRUE(parent->IsExpanded());
        // Taken while every ancestor is open. Folding this line moves the rows below it but not
        // the line itself, so the number stays valid for the calls that follow.
        const int row = RowOf(tree, parent)->property("row").toInt();

        // The tree folds the row: the node follows; and unfolds it again.
        // Every line unfolded in the tree first.
        int nodes = 0;
        // All lines of the rail at every depth. The tree reports the rows it currently shows, so
        // the two numbers agree just when nothing is folded.
        for (RailNode* root : rail->RailItems()) nodes += int(root->SelfAndDescendants().size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->property("rows").toInt() == nodes; }, 3000));
        // Called by name through the meta-object, as the tree is a QML item known here as a plain
        // QQuickItem. The answer is awaited on the node, which shows the change going from tree to
        // node.
        QMetaObject::invokeMethod(tree, "collapse", Q_ARG(int, row));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !parent->IsExpanded(); }, 2000));
        QMetaObject::invokeMethod(tree, "expand", Q_ARG(int, row));
        ASSERT_TRUE(QTest::qWaitFor([&] { return parent->IsExpanded(); }, 2000));
        // The node folds: the tree follows.
        parent->SetIsExpanded(false);
        // Starts as true, so a call that fails and leaves the value alone counts as still open and
        // the wait runs out instead of passing.
        bool open = true;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QMetaObject::invokeMethod(tree, "isExpanded", Q_RETURN_ARG(bool, open), Q_ARG(int, row));
                return !open;
            },
            2000));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The move menu's entries for the selected rail line: nothing to move without a line; its own
// frames and counts with one; the labels announced as the selection changes.
TEST(MoveMenu, SessionEntriesTakeTheSelectedLinesFramesOnly) {
    const auto vm = MakeMainModel();
    const MainWindowDriver win(vm.get());
    RailViewModel& rail = *FeatureModel<RailViewModel>(vm.get(), "Rail");
    // Three rejected frames, one of M31 and two of M42, and one good frame of M31. The uneven
    // numbers show whether an entry counts the line's frames or all of them.
    win.ShowResults({Light("/data/M31/1.fits", "M31", "2024-10-05", "good"), Light("/data/M31/2.fits", "M31", "2024-10-05", "bad"),
                     Light("/data/M42/1.fits", "M42", "2024-10-06", "bad"), Light("/data/M42/2.fits", "M42", "2024-10-06", "bad")},
                    true);
    for (const char* path : {"/data/M31/2.fits", "/data/M42/1.fits", "/data/M42/2.fits"})
        ASSERT_NO_FATAL_FAILURE(RejectByHand(win, path));
    rail.SetRailLayout(QStringLiteral("targets"));
    FrameMoves& moves = *FeatureModel<FrameMoves>(vm.get(), "Moves");
    // With no line selected there are no session frames, although three rejected frames exist in
    // all, as HasRejected shows.
    EXPECT_TRUE(moves.SessionFramesFor("bad").empty());
    EXPECT_FALSE(moves.HasSessionMove());
    EXPECT_TRUE(moves.HasRejected());
    // Opening with nothing to move leaves the panel hidden and says why in the status line.
    moves.OpenSessionMoveRejected();
    EXPECT_FALSE(moves.IsMoveVisible());
    EXPECT_EQ(vm->Status(), QStringLiteral("No rejected frames to move."));

    RailNode* m31 = LineOf(rail, "M31");
    ASSERT_TRUE(m31);
    // The action selects the line, and the five names listed are the members that must announce a
    // change because of it. The selection made here stays for the checks that follow.
    views::testing::ExpectNotifies(moves, {{"SelectedSession", [&](QObject&) { rail.SetSelectedSession(m31); },
                                            {"HasSessionMove", "SessionMoveRejectedLabel", "SessionMoveGoodLabel",
                                             "HasSessionRejected", "HasSessionGood"}}});
    // One of the three rejected frames: the two of M42 are left out because their line is not
    // selected.
    ASSERT_EQ(moves.SessionFramesFor("bad").size(), 1u);
    EXPECT_EQ(moves.SessionFramesFor("bad")[0]->Result().Path, "/data/M31/2.fits");
    EXPECT_EQ(moves.SessionMoveRejectedLabel(), QStringLiteral("Move 1 rejected frame from ") + m31->Label() + QStringLiteral("…"));
    EXPECT_TRUE(moves.HasSessionGood());
    moves.OpenSessionMoveRejected();
    EXPECT_TRUE(moves.IsMoveVisible());
    EXPECT_EQ(moves.MoveTitle(), QStringLiteral("Move 1 rejected frame"));
    // Ends the move without carrying it out; the paths are made up and no such files were created.
    moves.CancelMove();
}

// A colour camera's "Red", "Green" and "Blue" read as mono roles, so the target's menu offers RGB;
// a type remembered for them under the other of two joined targets takes that offer away, as it
// does in the view model's colour options.
TEST(RailMenu, ColourItemsReadTheTypesRememberedUnderJoinedTargets) {
    const std::filesystem::path dir = std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / "rail-menu-joined";
    std::filesystem::create_directories(dir);
    const auto vm = MakeMainModel();
    auto* main = qobject_cast<MainViewModel*>(vm.get());
    ASSERT_TRUE(main);
    // The model needs a scan cache before it has a store of filter types; the next check makes
    // sure of that, because the test writes to that store.
    main->SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
    ASSERT_NE(main->FilterTypes(), nullptr);
    const MainWindowDriver win(vm.get());
    RailViewModel& rail = *FeatureModel<RailViewModel>(vm.get(), "Rail");
    std::vector<engine::FramePtr> frames;
    for (const char* filter : {"Red", "Green", "Blue"})
        for (int i = 0; i < 3; ++i) {
            auto r = Light("/data/M31/" + std::string(filter) + std::to_string(i) + ".fits", "M 31", "2024-10-05", "good");
            // Replaces the Ha that Light sets. Three filters with three frames each give one
            // session for each filter, and the search for a node with three sessions below relies
            // on that.
            r->Filter = filter;
            r->AnalysisBin = 2;
            frames.push_back(r);
        }
    win.ShowResults(frames, true);
    rail.SetRailLayout(QStringLiteral("targets"));
    RailNode* target = FindNode(rail, [](RailNode* n) { return n->Sessions().size() == 3; });
    ASSERT_TRUE(target);
    views::RailMenuHost host;
    host.setProperty("viewModel", QVariant::fromValue(main));
    // Builds the menu anew on every call, so each check sees the types and joined targets as they
    // are at that moment.
    const auto labels = [&] {
        QStringList out;
        if (views::CodeMenuModel* menu = host.nodeMenu(target))
            for (const QVariant& item : menu->Items()) out << item.toMap().value(QStringLiteral("label")).toString();
        return out;
    };
    ASSERT_TRUE(labels().contains(QStringLiteral("RGB…"))) << labels().join(" | ").toStdString();
    // Stored under "M 33" while the frames belong to "M 31". Alone this must not change the menu;
    // it counts once the two names are joined.
    for (const char* filter : {"Red", "Green", "Blue"}) main->FilterTypes()->Set("M 33", filter, CameraFilterType::Broadband);
    EXPECT_TRUE(labels().contains(QStringLiteral("RGB…"))) << "remembered for another target only";
    main->SetJoinedTargetNames({"M 33", "M 31"});
    EXPECT_FALSE(labels().contains(QStringLiteral("RGB…"))) << labels().join(" | ").toStdString();
}

// The bound members of the verdict filter, scan status and rail, with their types and write-backs.
TEST(RailBindingsContract, MembersOfTheFilterScanStatusAndRail) {
    using views::testing::MemberRow;
    // Each row gives a member's name, its type as the meta-object spells it, and whether it can be
    // written. QML binds by name, so a renamed or retyped member would still compile in C++; this
    // table makes such a change fail.
    views::testing::ExpectMembers(
        MainModelMeta(),
        {{"FilterAll", "bool", false},          {"SetFilterCommand", "halvora::app::Command*", false},
         {"FrameCount", "int", false},          {"FilterGood", "bool", false},
         {"GoodCount", "int", false},           {"FilterRejected", "bool", false},
         {"BadCount", "int", false},            {"IsBusy", "bool", false},
         {"ScanHeadline", "QString", false},    {"ScanDetail", "QString", false},
         {"ShowPercent", "bool", false},        {"IsRejudging", "bool", false},
         {"IsListing", "bool", false},          {"Summary", "halvora::app::SummaryViewModel*", false},
         {"Rail", "halvora::app::RailViewModel*", false}});
    // The writable rows are those the view sets as well as reads, such as the rail's width, the
    // search text and the selected line. Making one of them read-only would break the way back
    // from the view.
    views::testing::ExpectMembers(
        RailViewModel::staticMetaObject,
        {{"ShowRailStrip", "bool", false},      {"ToggleRailCommand", "halvora::app::Command*", false},
         {"RailWidth", "double", true},         {"ShowRail", "bool", false},
         {"RailFoldersChecked", "bool", false}, {"SetRailLayoutCommand", "halvora::app::Command*", false},
         {"RailTargetsChecked", "bool", false}, {"RailShowsProjects", "bool", true},
         {"RailShowsStacks", "bool", true},     {"SessionsAsTree", "bool", true},
         {"ShowAllSessionsCommand", "halvora::app::Command*", false},
         {"RailShowsSessions", "bool", false},  {"RailSearch", "QString", true},
         {"RailSearchHint", "QString", false},  {"ClearRailSearchCommand", "halvora::app::Command*", false},
         {"HasRailSearch", "bool", false},      {"RailItems", "QList<halvora::app::RailNode*>", false},
         {"SelectedSession", "halvora::app::RailNode*", true}});
    views::testing::ExpectMembers(SummaryViewModel::staticMetaObject,
                                  {{"NextStepsVisible", "bool", false},
                                   {"NextStepsText", "QString", false},
                                   {"OpenNextStepCommand", "halvora::app::Command*", false},
                                   {"HideNextStepsForGoodCommand", "halvora::app::Command*", false},
                                   {"CloseNextStepsCommand", "halvora::app::Command*", false},
                                   {"HasFocus", "bool", false},
                                   {"FocusTitle", "QString", false},
                                   {"BackToSummaryCommand", "halvora::app::Command*", false},
                                   {"ClearFocusCommand", "halvora::app::Command*", false}});
    views::testing::ExpectMembers(FrameMoves::staticMetaObject,
                                  {{"ShowMoveActions", "bool", false},
                                   {"SessionMoveRejectedLabel", "QString", false},
                                   {"HasSessionMove", "bool", false},
                                   {"HasSessionRejected", "bool", false},
                                   {"SessionMoveGoodLabel", "QString", false},
                                   {"HasSessionGood", "bool", false},
                                   {"MoveRejectedLabel", "QString", false},
                                   {"HasRejected", "bool", false},
                                   {"MoveGoodLabel", "QString", false},
                                   {"HasGood", "bool", false}});
    // These are members of one line in the tree, so the meta-object is the node's and not the
    // rail's. IsExpanded is writable because the tree stores its folding there.
    views::testing::ExpectMembers(
        RailNode::staticMetaObject,
        {{"IsExpanded", "bool", true},          {"Children", "QList<halvora::app::RailNode*>", false},
         {"IsFolder", "bool", false},           {"FilterBrush", "QColor", false},
         {"HasFilterColour", "bool", false},    {"Label", "QString", true},
         {"IsHeading", "bool", false},          {"HasStack", "bool", false},
         {"StackOpacity", "double", true},      {"StackNote", "QString", true},
         {"HasProject", "bool", false},         {"ProjectNote", "QString", true},
         {"Counts", "QString", false}});
}

TEST(RailBindingsContract, ComputedMembersAreAnnouncedWithTheirInputs) {
    const auto vm = MakeMainModel();
    RailViewModel& rail = *FeatureModel<RailViewModel>(vm.get(), "Rail");
    // The filter goes to 1 and back to 0, since a member that announces itself in one direction
    // might not in the other. Going back also restores the state that the last checks of this test
    // expect.
    views::testing::ExpectNotifies(
        *vm, {{"VerdictFilter", [](QObject& o) { o.setProperty("VerdictFilter", 1); },
              {"FilterAll", "FilterGood", "FilterRejected"}},
             {"VerdictFilter back", [](QObject& o) { o.setProperty("VerdictFilter", 0); },
              {"FilterAll", "FilterGood", "FilterRejected"}}});
    // Both changes are made on the same rail, one after the other, and stay in force. Showing the
    // projects takes the place of the folders and targets views, so their members have to be
    // announced too.
    views::testing::ExpectNotifies(
        rail,
        {{"RailSearch", [](QObject& o) { static_cast<RailViewModel&>(o).SetRailSearch(QStringLiteral("m31")); },
          {"HasRailSearch"}},
         {"RailShowsProjects", [](QObject& o) { static_cast<RailViewModel&>(o).SetRailShowsProjects(true); },
          {"RailFoldersChecked", "RailTargetsChecked", "RailShowsSessions"}}});
    EXPECT_TRUE(rail.RailShowsProjects());
    EXPECT_FALSE(rail.RailShowsSessions());
    EXPECT_FALSE(rail.RailFoldersChecked());
    EXPECT_TRUE(vm->property("FilterAll").toBool());
    EXPECT_FALSE(vm->property("FilterGood").toBool());
}

// Windows the workflow tests ask for, made as plain windows and recorded by kind.
struct WorkflowWindowsMade : views::WindowFactory {
    std::vector<views::WindowKind> Kinds;
    std::vector<std::unique_ptr<QWindow>> Windows;
    QWindow* Make(views::WindowKind kind, const QVariantMap&, QWindow* owner, QString*) override {
        Kinds.push_back(kind);
        Windows.push_back(std::make_unique<QWindow>());
        // Ties the made window to the one that asked for it, so it should be destroyed before its
        // owner goes.
        Windows.back()->setTransientParent(owner);
        return Windows.back().get();
    }
    QWindow* MakeEditor(const EditorSource&, double, QWindow*, QString*) override { return nullptr; }
    void AddFiles(views::WindowKind, QWindow*, const QStringList&) override {}
};

// A join the rail's menu set for an earlier workflow window does not carry over into the one the
// viewer's own Workflows… opens.
TEST_F(RailMenuWindowTest, TheViewersWorkflowsDropTheJoinTheRailSet) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* main = qobject_cast<MainViewModel*>(model);
        ASSERT_TRUE(main);
        const MainWindowDriver win(model);
        FeatureModel<PanelsViewModel>(model, "Panels")->DismissWelcome();
        auto* windows = qobject_cast<views::OtherWindows*>(FindByName(window, QStringLiteral("OtherWindows")));
        QObject* workspace = FindByName(window, QStringLiteral("Workspace"));
        ASSERT_TRUE(windows && workspace);
        auto made = std::make_shared<WorkflowWindowsMade>();
        // The factory is shared with the test, which keeps its own pointer to read the recorded
        // kinds and to clear the windows.
        windows->SetFactory(made);
        views::OtherWindows::WorkflowSteps steps;
        // These three steps take the place of the real ones: no earlier results, no stacks needed,
        // and a preparation that returns just the target. Nothing is left to ask or compute, so
        // the request goes straight on to making the window.
        steps.Existing = [](const QString&, const QStringList&) { return QStringList(); };
        steps.NeedsStacks = [](const QString&, bool, const QStringList&) { return false; };
        steps.Prepare = [](const QString& target, bool, const QVariant&, const QStringList&) {
            return QVariantMap{{QStringLiteral("target"), target}};
        };
        windows->SetWorkflowSteps(steps);
        win.ShowResults({Light("/data/M31/1.fits", "M31", "2024-10-05", "good"), Light("/data/M42/1.fits", "M42", "2024-10-06", "good")},
                        true);
        main->SetJoinedTargetNames({"M31", "M42"});  // as the rail's joined entry leaves it
        // Makes sure the join is really in force first; otherwise the check for an empty list at
        // the end would pass without proving anything.
        ASSERT_EQ(main->WorkflowRules().JoinedTargetNames.size(), 2u);

        // Sent by name from the workspace item, as a click on the viewer's own Workflows… would
        // do, so the path through the QML handler is tested too.
        ASSERT_TRUE(QMetaObject::invokeMethod(workspace, "workflowsClicked"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !made->Kinds.empty(); }, 2000)) << model->Status().toStdString();
        EXPECT_EQ(made->Kinds.front(), views::WindowKind::Workflow);
        EXPECT_TRUE(main->WorkflowRules().JoinedTargetNames.empty());
        // The made windows have a transient parent from the application's own windows, so they are
        // destroyed here, before the block ends and the application goes.
        made->Windows.clear();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
