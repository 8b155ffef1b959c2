// The menus built in code: the building blocks, the frame, rail project and open-with menus as
// MenuPlan trees, the stacks menu's list through its rebuilds, and the QML CodeMenu showing a
// built menu at the pointer or below its anchor, scaled, closed before its action runs.
#include <tuple>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/views/MenuWords.h"
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "shell/DesktopServices.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
// The stand-in installer reads the fixture folder under this name.
#ifndef ORVELLA_FIXTURES_DIR
#define ORVELLA_FIXTURES_DIR ORVELLA_FIXTURES
#endif
#include "support/StandInPrograms.h"
#include "views/CodeMenuModel.h"
#include "views/MenuBuilders.h"
#include "app/stacking/StacksMenuModel.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

using testing::Words;

// Shorthands for the building-block cases. E makes an entry whose action does nothing, so it suits
// only cases that look at order and labels.
MenuNode Sep() { return MenuSeparator(); }
MenuNode E(const char* label) { return MenuItem(QString::fromUtf8(label), [] {}); }

// ---- building blocks ----

TEST(MenuBlocksTest, TidySeparatorsCollapsesRunsAndTrimsBothEnds) {
    // In is the list handed to TidySeparators, Out the text that Words should give for it
    // afterwards.
    struct Case {
        std::vector<MenuNode> In;
        std::vector<std::string> Out;
    };
    std::vector<Case> cases;
    // Both rules in one list: the two separators after the heading shrink to one, and the one
    // after "a" goes because nothing follows it. A separator right after a heading is not at an
    // end, so it stays.
    cases.push_back({{MenuHeading("H"), Sep(), Sep(), E("a"), Sep()}, {"# H", "--", "a"}});
    cases.push_back({{E("a"), Sep(), Sep()}, {"a"}});
    cases.push_back({{Sep(), E("a"), Sep(), E("b")}, {"a", "--", "b"}});
    // With nothing but separators the trimming leaves an empty list, not a single line.
    cases.push_back({{Sep(), Sep()}, {}});
    cases.push_back({{E("a"), Sep(), Sep(), Sep(), E("b"), Sep(), E("c")}, {"a", "--", "b", "--", "c"}});
    cases.push_back({{}, {}});
    for (Case& c : cases) {
        // The list is edited in place, which is why the loop takes each case by non-const
        // reference.
        TidySeparators(c.In);
        EXPECT_EQ(Words(c.In), c.Out);
    }
}

TEST(MenuBlocksTest, AnEntryRunsItsActionAndARowWithoutSideButtonsIsTheEntryItself) {
    // One counter serves both actions: the entry adds 1 and the side button adds 10, so the final
    // 11 shows that each ran exactly once.
    int ran = 0;
    const MenuNode entry = MenuItem("Approve", [&] { ++ran; }, "W");
    const MenuNode same = MenuRow(entry, {});
    EXPECT_EQ(same.Label, entry.Label);
    EXPECT_EQ(same.Hint, entry.Hint);
    EXPECT_TRUE(same.Extras.empty());
    same.Action();
    EXPECT_EQ(ran, 1);
    // Each side button is given as label, text and action. The checks below pin that the text
    // lands in Tip and leaves Hint empty, so a side button's explanation is not drawn like the
    // grey text of an entry.
    const MenuNode row = MenuRow(MenuItem("RGB…", [] {}, "R 10 · G 10 · B 10"),
                                 {{"All frames", "Made from all", [&] { ran += 10; }}, {"Match SNR", "Same depth", [] {}}});
    EXPECT_EQ(Words({row}), std::vector<std::string>{"RGB… | R 10 · G 10 · B 10 [All frames, Match SNR]"});
    EXPECT_TRUE(row.Extras[0].Hint.isEmpty());
    EXPECT_EQ(row.Extras[0].Tip, QStringLiteral("Made from all"));
    row.Extras[0].Action();
    EXPECT_EQ(ran, 11);
}

// ---- frame menu ----

struct FrameCase {
    const char* Name;
    // Filled by position. Read against the case names, the values are: in the viewer, not a
    // calibration frame, error frame, filter, target, verdict set by hand, number of picked
    // frames, and whether this frame is one of them.
    FrameMenuInput Frame;
    std::vector<std::string> Menu;
};

TEST(FrameMenuTest, EntriesFollowTheModeThePicksAndTheFrame) {
    // The pairs worth comparing: three picked frames change the verdict entries only when the
    // clicked frame is among them, so "picked elsewhere" gets the single-frame menu. The error
    // frame has the viewer flag and three picks set too, yet is left with only the copy entry. The
    // viewer cases offer stacking but no verdicts, and blanks around " Ha " and " M 31 " are
    // trimmed before they enter the label.
    const FrameCase cases[] = {
        {"one of three picked", {false, true, false, "Ha", "M31", false, 3, true},
         {"Stack the 3 selected frames…", "--", "Approve the 3 selected | W", "Reject the 3 selected | S",
          "Back to automatic verdict (3) | Q", "--", "Copy full path"}},
        {"single, never set by hand", {false, true, false, "Ha", "M31", false, 1, true},
         {"Approve | W", "Reject | S", "--", "Copy full path"}},
        {"single, set by hand", {false, true, false, "Ha", "M31", true, 1, true},
         {"Approve | W", "Reject | S", "Back to automatic verdict | Q", "--", "Copy full path"}},
        {"picked elsewhere", {false, true, false, "Ha", "M31", false, 3, false},
         {"Approve | W", "Reject | S", "--", "Copy full path"}},
        {"calibration frame", {false, false, false, "", "", false, 1, true}, {"Copy full path"}},
        {"error frame", {true, true, true, "Ha", "M31", false, 3, true}, {"Copy full path"}},
        {"viewer, filter and target", {true, true, false, " Ha ", " M 31 ", false, 1, true},
         {"Stack all Ha frames of M 31 in this folder…", "--", "Copy full path"}},
        {"viewer, nothing known", {true, true, false, "", "", false, 1, true},
         {"Stack all frames of this filter in this folder…", "--", "Copy full path"}},
        {"viewer, two picked", {true, true, false, "OIII", "", false, 2, true},
         {"Stack the 2 selected frames…", "Stack all OIII frames in this folder…", "--", "Copy full path"}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The actions are empty because only the plan is compared here; the next test runs them.
        // An entry's hint, such as the key W, follows the bar in the expected text.
        const MenuPlan menu = BuildFrameMenu(c.Frame, {[](int) {}, [] {}, [](std::optional<QString>) {}, [] {}});
        EXPECT_EQ(Words(menu.Items), c.Menu);
        EXPECT_EQ(menu.MinimumWidth, 230);
        EXPECT_EQ(menu.Place, MenuPlan::Placement::AtPointer);
    }
}

TEST(FrameMenuTest, EntriesCallTheirActions) {
    std::vector<std::string> calls;
    // Given in the order stack, select, verdict, copy. A verdict without a value means going back
    // to the automatic one and is logged as "auto".
    FrameMenuActions actions{[&](int set) { calls.push_back("stack " + std::to_string(set)); },
                             [&] { calls.push_back("select"); },
                             [&](std::optional<QString> v) { calls.push_back("verdict " + (v ? v->toStdString() : "auto")); },
                             [&] { calls.push_back("copy"); }};
    MenuPlan screening = BuildFrameMenu({false, true, false, "Ha", "M31", false, 3, true}, actions);
    // Separators carry no action, so an empty one is skipped before the call. The five entries
    // then log in menu order, which ties each label to its own callback.
    for (const MenuNode& n : screening.Items)
        if (n.Action) n.Action();
    EXPECT_EQ(calls, (std::vector<std::string>{"stack 3", "verdict good", "verdict bad", "verdict auto", "copy"}));
    calls.clear();
    MenuPlan viewer = BuildFrameMenu({true, true, false, "Ha", "", false, 1, true}, actions);
    viewer.Items[0].Action();
    // The viewer's stack-all entry makes two calls, and their order counts: the frames are
    // selected before the stack is started. The 4 is an argument of the stack call and not the
    // number of picked frames, which is 1 here.
    EXPECT_EQ(calls, (std::vector<std::string>{"select", "stack 4"}));
}

// ---- rail project menu ----

TEST(RailProjectMenuTest, StitchAgainOnlyForAMosaicWithInputs) {
    const RailProjectActions none{[] {}, [] {}, [] {}, [] {}};
    // Two inputs are not enough when the project is no mosaic: the Stitch entry is absent. The
    // heading shows the name in capitals.
    EXPECT_EQ(Words(BuildRailProjectMenu("Andromeda", false, 2, none).Items),
              (std::vector<std::string>{"# ANDROMEDA", "Open in the editor", "Show folder",
                                        "All projects… | previews, sizes and folders"}));
    // The opposite half of the condition: a mosaic with no inputs keeps the heading and three
    // entries, 4 lines in all. With 3 inputs, next, the Stitch entry appears between opening and
    // showing the folder.
    EXPECT_EQ(Words(BuildRailProjectMenu("Cygnus wide", true, 0, none).Items).size(), 4u);
    EXPECT_EQ(Words(BuildRailProjectMenu("Cygnus wide", true, 3, none).Items),
              (std::vector<std::string>{"# CYGNUS WIDE", "Open in the editor",
                                        "Stitch again… | the panels in the Mosaic Stitcher", "Show folder",
                                        "All projects… | previews, sizes and folders"}));
    const MenuPlan menu = BuildRailProjectMenu("x", true, 1, none);
    // This menu hangs below the item it was opened from, unlike the frame menu, which asks for the
    // pointer position.
    EXPECT_EQ(menu.Place, MenuPlan::Placement::BelowAnchor);
    EXPECT_EQ(menu.MinimumWidth, 220);
}

// ---- open-with menu ----

TEST(OpenWithMenuTest, NotesTellWhyAndEachFoundProgramIsAnEntry) {
    const auto open = [](const ExternalApp&) {};
    // The first argument chooses the heading, false for a frame and true for a stack. With no
    // programs in the list, the not-found note takes the place of the entries.
    const MenuPlan none = BuildOpenWithMenu(false, {}, std::nullopt, open);
    EXPECT_EQ(Words(none.Items),
              (std::vector<std::string>{"# OPEN THE FRAME IN", "~ Neither PixInsight nor Siril was found on this computer."}));
    // The heading sits 4 above and below; the not-found note 2 above and 6 below, wrapping in the menu's width.
    EXPECT_EQ(std::make_tuple(none.Items[0].TopMargin, none.Items[0].BottomMargin, none.Items[0].Wrap), std::make_tuple(4, 4, false));
    EXPECT_EQ(std::make_tuple(none.Items[1].TopMargin, none.Items[1].BottomMargin, none.Items[1].Wrap), std::make_tuple(2, 6, true));
    EXPECT_EQ(none.Items[1].MaximumWidth, 0);
    // A program found on this computer: the outside-program stand-in under the name Siril.
    const fs::path standIn = orvella::testsupport::InstallStandIn(
        fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "openwith" / "siril");
    const std::optional<ExternalApp> siril = ExternalApps::Executable("Siril", {"/nonexistent/siril", standIn.string()});
    // Has to stop the test here, since the next plan dereferences the result.
    ASSERT_TRUE(siril);
    std::vector<std::string> opened;
    const MenuPlan menu = BuildOpenWithMenu(true, {*siril}, QStringLiteral("There is no frame on screen."),
                                            [&](const ExternalApp& app) { opened.push_back(app.Program); });
    // A reason that nothing can be opened is added as a note after the programs; it does not
    // remove their entries.
    EXPECT_EQ(Words(menu.Items),
              (std::vector<std::string>{"# OPEN THE STACK IN", "Siril", "~ There is no frame on screen."}));
    // The reason note: 4 above, 6 below, wrapping.
    EXPECT_EQ(std::make_tuple(menu.Items[2].TopMargin, menu.Items[2].BottomMargin, menu.Items[2].Wrap), std::make_tuple(4, 6, true));
    EXPECT_EQ(menu.MinimumWidth, 250);
    EXPECT_EQ(menu.MaximumWidth, 420);
    // Index 1 is the program, as the heading takes index 0. The callback receives the very program
    // of the entry that was chosen.
    menu.Items[1].Action();
    EXPECT_EQ(opened, std::vector<std::string>{standIn.string()});
}

// ---- stacks menu ----

std::vector<std::string> Lines(const StacksMenuModel& m) {
    std::vector<std::string> out;
    for (const StacksMenuLine& l : m.Lines()) {
        std::string w;
        switch (l.Type) {
        case StacksMenuLine::Kind::Note: w = "~ " + l.Text.toStdString(); break;
        case StacksMenuLine::Kind::TargetHeader: w = "# " + l.Text.toStdString() + " (" + l.Detail.toStdString() + ")"; break;
        case StacksMenuLine::Kind::Row: {
            w = l.Text.toStdString() + " {";
            // Toggles are joined with commas, and a trailing * marks a checked one, as in "{★
            // Good, All*, Rejected}". The ★ is not added here; it is part of the label the model
            // made.
            for (size_t i = 0; i < l.Toggles.size(); ++i)
                w += (i ? ", " : "") + l.Toggles[i].Label.toStdString() + (l.Toggles[i].Checked ? "*" : "");
            w += "}";
            if (!l.Detail.isEmpty()) w += " " + l.Detail.toStdString();
            break;
        }
        case StacksMenuLine::Kind::Confirm: w = "? " + l.Text.toStdString(); break;
        case StacksMenuLine::Kind::ColourHeading: w = "# " + l.Text.toStdString(); break;
        case StacksMenuLine::Kind::ColourEntry: w = "@ " + l.Text.toStdString() + " | " + l.Detail.toStdString(); break;
        }
        out.push_back(w);
    }
    return out;
}

// Stand for three sessions. Items hold a pointer to one of these, so they sit at namespace scope,
// where their addresses outlive every list and model.
const int kM31a = 1, kM31b = 2, kVeil = 3;

// Five stacks in three sessions. The first three share session, target and title and show up as
// one row with the toggles Good, All and Rejected for sets 0, 1 and 2.
std::vector<StackMenuItem> SomeStacks() {
    std::vector<StackMenuItem> items;
    // The session comes in by reference on purpose: its address is stored below, and a by-value
    // parameter would leave a pointer to something gone when the call returns.
    auto add = [&](const int& session, int set, const char* target, const char* title, bool kept) {
        StackMenuItem i;
        i.Session = &session;
        i.Set = set;
        // Title plus set number, for example "M 31 · Ha · 1 Oct0". This keeps the keys of the five
        // items distinct, and the removal test expects exactly this text.
        i.Key = QString::fromUtf8(title) + QString::number(set);
        i.Kept = kept;
        i.Target = QString::fromUtf8(target);
        i.Title = QString::fromUtf8(title);
        i.Detail = QStringLiteral("12 frames");
        items.push_back(i);
    };
    // The only stack with a saved file. It gets the ★ and is the one that asks before removal.
    add(kM31a, 0, "M 31", "M 31 · Ha · 1 Oct", true);
    add(kM31a, 1, "M 31", "M 31 · Ha · 1 Oct", false);
    add(kM31a, 2, "M 31", "M 31 · Ha · 1 Oct", false);
    // The lower-case target is deliberate: it must count as M 31 when the menu is narrowed to the
    // target on screen, yet it gets its own heading in the full list.
    add(kM31b, 0, "m 31", "M 31 · OIII · 2 Oct", false);
    add(kVeil, 0, "NGC 6960", "NGC 6960 · Ha · 3 Oct", false);
    return items;
}

TEST(StacksMenuTest, NoStacksAtAll) {
    // A target is on screen, but with no stacks to narrow down the menu falls back to the
    // full-list header and offers neither toggle nor search.
    StacksMenuModel m({}, {}, QStringLiteral("M 31"), {});
    EXPECT_EQ(m.HeaderText(), QStringLiteral("ALL STACKS · 0"));
    EXPECT_FALSE(m.ToggleVisible());
    EXPECT_FALSE(m.SearchVisible());
    EXPECT_EQ(Lines(m), std::vector<std::string>{"~ No stacks yet."});
}

TEST(StacksMenuTest, OpensOnTheTargetOnScreenThenShowsAllWithHeadersAndSearch) {
    // The last two values show in the text: the first of them adds "· all frames" to the label,
    // the second puts the ● in front.
    std::vector<ReadyColourPicture> colours = {{"M 31", "HOO (Ha + OIII)", "Ha 12 · OIII 12", false, true},
                                               {"NGC 6960", "RGB", "R 5 · G 5 · B 5", true, false}};
    StacksMenuModel m(SomeStacks(), colours, QStringLiteral(" m 31 "), {});
    // Blanks and case of the given target are ignored. The 4 counts stacks, three from the first
    // session and one from the second, not the two rows or the colour picture.
    EXPECT_EQ(m.HeaderText(), QStringLiteral("STACKS · M 31 · 4"));
    EXPECT_TRUE(m.ToggleVisible());
    EXPECT_EQ(m.ToggleText(), QStringLiteral("All stacks…"));
    EXPECT_FALSE(m.SearchVisible());
    EXPECT_EQ(Lines(m), (std::vector<std::string>{"M 31 · Ha · 1 Oct {★ Good, All, Rejected}", "M 31 · OIII · 2 Oct {Good}",
                                                  "# COLOR PICTURES", "@ ● HOO (Ha + OIII) | Ha 12 · OIII 12"}));
    m.FlipShowAll();
    EXPECT_EQ(m.HeaderText(), QStringLiteral("ALL STACKS · 5"));
    EXPECT_EQ(m.ToggleText(), QStringLiteral("This target"));
    EXPECT_TRUE(m.SearchVisible());
    // Showing everything groups rows under headings with the target's own spelling, so "M 31" and
    // "m 31" stand apart with 3 and 1 stacks. Colour pictures now name their target, which the
    // narrowed list left out.
    EXPECT_EQ(Lines(m), (std::vector<std::string>{"# M 31 (3)", "M 31 · Ha · 1 Oct {★ Good, All, Rejected}", "# m 31 (1)",
                                                  "M 31 · OIII · 2 Oct {Good}", "# NGC 6960 (1)", "NGC 6960 · Ha · 3 Oct {Good}",
                                                  "# COLOR PICTURES", "@ ● M 31 · HOO (Ha + OIII) | Ha 12 · OIII 12",
                                                  "@ NGC 6960 · RGB · all frames | R 5 · G 5 · B 5"}));
    EXPECT_EQ(m.Lines()[1].LeftMargin, 22);
    // Two words, any case, each in the target or the title; colour pictures by target and palette.
    m.SetSearch(QStringLiteral("  oiii   M  "));
    // Extra blanks only split the words. The second session's title holds both "oiii" and "m"; the
    // Ha rows lack "oiii". The HOO picture passes with "M" from its target and "OIII" from its
    // palette name. Headings without a match vanish too.
    EXPECT_EQ(Lines(m), (std::vector<std::string>{"# m 31 (1)", "M 31 · OIII · 2 Oct {Good}", "# COLOR PICTURES",
                                                  "@ ● M 31 · HOO (Ha + OIII) | Ha 12 · OIII 12"}));
    m.SetSearch(QStringLiteral("nothing"));
    EXPECT_EQ(Lines(m), std::vector<std::string>{"~ No stack matches."});
}

TEST(StacksMenuTest, ASavedStackAsksBeforeItsFileGoesAndKeepOnlyHidesTheQuestion) {
    std::vector<std::string> removed;
    // Only the removal callback records anything, so an entry in the log means the model really
    // let a stack go.
    StacksMenuModel m(SomeStacks(), {}, QStringLiteral("M 31"),
                      {[](const StackMenuItem&) {}, [&](const StackMenuItem& i) { removed.push_back(i.Key.toStdString()); }, {}});
    // Taken as a copy, so its toggles and texts can still be read after the calls below rebuild
    // the model's lines.
    const StacksMenuLine row = m.Lines()[0];
    ASSERT_EQ(row.Toggles.size(), 3u);
    EXPECT_EQ(row.Toggles[0].RemoveLabel, QStringLiteral("Remove and delete the saved file"));
    EXPECT_EQ(row.Toggles[1].RemoveLabel, QStringLiteral("Remove this stack"));
    EXPECT_EQ(row.Removals, (std::vector<QString>{"Remove the good stack and its saved file", "Remove the all stack",
                                                  "Remove the rejected stack"}));
    m.RemoveItem(row.Toggles[0].Item);
    // Removing the saved stack only puts the question in, directly below its row at index 1. The
    // callback must not run before the answer.
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(Lines(m)[1], "? Delete the saved file of M 31 · Ha · 1 Oct (good)?");
    // Declining takes the question away and leaves both rows, so the list is back to 2 lines with
    // nothing removed.
    m.KeepFile();
    EXPECT_EQ(Lines(m).size(), 2u);
    EXPECT_TRUE(removed.empty());
    // The toggle is read afresh from the current lines because the list was rebuilt. Confirming
    // then calls back once and drops the Good toggle, while the row lives on with the other two.
    m.RemoveItem(m.Lines()[0].Toggles[0].Item);
    m.ConfirmDelete();
    EXPECT_EQ(removed, std::vector<std::string>{"M 31 · Ha · 1 Oct0"});
    EXPECT_EQ(Lines(m)[0], "M 31 · Ha · 1 Oct {All, Rejected}");
    // A stack without a saved file goes at once.
    m.RemoveItem(m.Lines()[0].Toggles[0].Item);
    // The first toggle is now All, which has no saved file, so no question comes. Two removals
    // bring the header from 4 down to 2.
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(m.HeaderText(), QStringLiteral("STACKS · M 31 · 2"));
}

TEST(StacksMenuTest, DetailsNameTheIntegrationsThenTheFirstRotation) {
    std::vector<StackMenuItem> items = SomeStacks();
    // Indexes 0 to 2 are the three sets of the first row. Only the Good set has an integration
    // time, and only the other two have a rotation.
    items[0].Integration = QStringLiteral("2 h 10 min");
    items[1].RotationDeg = 12.46;
    items[2].RotationDeg = 80.0;
    items[1].Shown = true;
    StacksMenuModel m(items, {}, QStringLiteral("M 31"), {});
    // The integration is named with its set's label. Of the two rotations the first one, 12.46, is
    // used and rounded to 12.5; the 80 never appears. Marking item 1 as shown is what checks the
    // All toggle.
    EXPECT_EQ(Lines(m)[0], "M 31 · Ha · 1 Oct {★ Good, All*, Rejected} Good 2 h 10 min · rotation 12.5°");
}

// ---- the QML menu ----

class CodeMenuTest : public ::testing::Test {
protected:
    // Builds a 900 by 700 window with an anchor and a CodeMenu on the fixture's model. The inner
    // item is laid out at the size divided by the scale and then enlarged by it: at 1.5 it is 600
    // wide and still fills 900 pixels. Returns null after recording a failure if the QML does not
    // compile, so callers check before going on.
    QQuickWindow* Show(double scale) {
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine_.get());
        component.setData(QStringLiteral("import QtQuick\nimport Orvella.Views\n"
                                         "Window { required property CodeMenuModel menuModel; width: 900; height: 700;"
                                         " visible: true\n"
                                         " Item { id: scaler; width: 900 / %1; height: 700 / %1;"
                                         "  transform: Scale { xScale: %1; yScale: %1 }\n"
                                         "  Rectangle { objectName: \"Anchor\"; x: 100; y: 50; width: 120; height: 30 }\n"
                                         "  CodeMenu { objectName: \"Menu\"; model: menuModel } } }")
                              .arg(scale)
                              .toUtf8(),
                          QUrl());
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // menuModel is a required property, so it has to be supplied at creation; setting it
        // afterwards would be too late. The window receives a pointer, and the fixture keeps the
        // model.
        QObject* made = component.createWithInitialProperties({{"menuModel", QVariant::fromValue(&model_)}});
        EXPECT_TRUE(made) << component.errorString().toStdString();
        window_.reset(qobject_cast<QQuickWindow*>(made));
        // Positions and clicks need a window that is really on screen, so it waits for that before
        // handing the window out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return window_.get();
    }
    // Collects the visible entries by walking the item tree from the window's content item, a
    // parent before its children. Hidden entries are passed over, and headings and separators do
    // not count, so indexes here differ from those in MenuPlan::Items.
    std::vector<QQuickItem*> Entries() {
        std::vector<QQuickItem*> out;
        // A std::function because the lambda has to call itself by name.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("CodeMenuEntry") && item->isVisible()) out.push_back(item);
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(window_->contentItem());
        return out;
    }

    // The order of these members matters. They are destroyed from last to first: the window goes
    // before the engine that runs its QML, and both go before the model they point to.
    CodeMenuModel model_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(CodeMenuTest, OpensBelowItsAnchorScaledAndClosesBeforeTheActionRuns) {
    WarningCounter warnings;
    // Starts as true so that the check at the end also fails if the action never ran.
    bool wasOpenWhenRun = true;
    // Declared before the plan because the action captures it by reference. It is filled in once
    // the window exists, well before the click that reads it.
    QObject* menu = nullptr;
    model_.SetSpec(BuildRailProjectMenu("Cygnus", true, 2,
                                        {[&] { wasOpenWhenRun = menu->property("visible").toBool(); }, [] {}, [] {}, [] {}}));
    QQuickWindow* window = Show(1.5);
    ASSERT_TRUE(window);
    menu = FindByName(window, QStringLiteral("Menu"));
    auto* anchor = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("Anchor")));
    ASSERT_TRUE(menu && anchor);
    // openAt belongs to the QML side, so it is called by name. The plan asks for a place below the
    // anchor, and the offsets are simply zero.
    QMetaObject::invokeMethod(menu, "openAt", Q_ARG(QQuickItem*, anchor), Q_ARG(double, 0), Q_ARG(double, 0));
    QTest::qWait(50);
    ASSERT_TRUE(menu->property("visible").toBool());
    // The test sets no uiScale on the menu; it has to pick up the 1.5 from the scaled item around
    // it.
    EXPECT_DOUBLE_EQ(menu->property("uiScale").toDouble(), 1.5);
    std::vector<QQuickItem*> entries = Entries();
    ASSERT_EQ(entries.size(), 4u);
    // Below the anchor, left edges lined up, in window pixels.
    const QPointF topLeft = entries[0]->mapToScene(QPointF(0, 0));
    // The anchor's lower edge lies at 80 in its own units, 120 in window pixels. The left edge is
    // expected near 150, with 12 pixels of room.
    EXPECT_GE(topLeft.y(), (50 + 30) * 1.5);
    EXPECT_NEAR(topLeft.x(), 100 * 1.5, 12);
    // Scaled: an entry is 1.5 times as wide on screen as it is laid out.
    const QRectF onScreen = entries[0]->mapRectToScene(QRectF(0, 0, entries[0]->width(), entries[0]->height()));
    EXPECT_NEAR(onScreen.width(), entries[0]->width() * 1.5, 0.5);
    // Entry 0 is "Open in the editor", whose action notes whether the menu was still visible at
    // that moment. The wait gives the closing and the action time to happen.
    orvella::testsupport::Click(window, entries[0]);
    QTest::qWait(30);
    EXPECT_FALSE(wasOpenWhenRun);
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(CodeMenuTest, OpensAtThePointer) {
    // Created before the window, so warnings raised while the QML loads and the menu opens are
    // counted as well.
    WarningCounter warnings;
    model_.SetSpec(BuildFrameMenu({false, true, false, "Ha", "M31", false, 1, true},
                                  {[](int) {}, [] {}, [](std::optional<QString>) {}, [] {}}));
    QQuickWindow* window = Show(1.0);
    ASSERT_TRUE(window);
    QObject* menu = FindByName(window, QStringLiteral("Menu"));
    auto* anchor = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("Anchor")));
    QMetaObject::invokeMethod(menu, "openAt", Q_ARG(QQuickItem*, anchor), Q_ARG(double, 60), Q_ARG(double, 12));
    QTest::qWait(50);
    std::vector<QQuickItem*> entries = Entries();
    // Approve, Reject and the copy entry; the separator between them is not an entry.
    ASSERT_EQ(entries.size(), 3u);
    const QPointF topLeft = entries[0]->mapToScene(QPointF(0, 0));
    // The offsets are measured from the anchor's corner: 100 + 60 gives 160 across and 50 + 12
    // gives 62 down, at scale 1. The frame menu has no heading, so its first entry sits right at
    // the top.
    EXPECT_NEAR(topLeft.x(), 160, 12);
    EXPECT_NEAR(topLeft.y(), 62, 12);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app::views
