// The main view's controller over the real view model: header clicks sort through the view model
// and move the one glyph, Ctrl and Shift picks keep their order, the sheet fits its columns, the
// frame list narrows in viewer mode, drops open only local files, a threshold drag judges once at
// release, the splitters stay inside their limits, and the copy buttons survive a failing
// clipboard. Nothing acts before the view model is set.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "BindingContract.h"
#include "shell/CrashReports.h"
#include "support/QtTestMain.h"
#include "viewmodels/EditorHandOff.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "app/stacking/StackingViewModel.h"
// after the view model, which brings the frame pointer type
#include "../viewmodels/MeasuredLight.h"
#include "screening/FrameImages.h"
#include "screening/ScreeningRulesViewModel.h"
#include "views/FrameCells.h"
#include "views/MainViewController.h"
#include "views/ViewerPage.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

// Takes the clipboard's place and records what the controller copies. The tests steer it through
// two fields: available answers the availability question, and a non-empty failure makes a text
// copy throw.
class RecordingClipboard : public ClipboardService {
public:
    bool Available() const override { return available; }
    void SetText(const QString& text) override {
        // The throw comes before the push_back, so a failed copy leaves texts unchanged and its
        // size counts successful copies.
        if (!failure.empty()) throw std::runtime_error(failure);
        texts.push_back(text);
    }
    void SetImage(const QImage&) override { ++images; }
    bool available = true;
    std::string failure;
    std::vector<QString> texts;
    int images = 0;
};

// Frames f1…f6 (or fewer): FWHM falls and the star count rises along the names.
void LoadRows(MainViewModel& vm, int count = 6) {
    // Pairs a row's shared frame with its judged verdict, the form ShowVerdicts takes. With a
    // count of 0 both loops add nothing and the same calls run on empty input.
    MainViewModel::PassOutcome outcome;
    for (int i = 1; i <= count; ++i) {
        auto r = testing_rows::MeasuredLight("/night/f" + std::to_string(i) + ".fits");
        // The figures make sort results predictable: f1 gets FWHM 3.75 and 110 stars, f6 gets 2.5
        // and 160. Ascending FWHM therefore reverses the name order, while ascending stars keeps
        // it.
        r->MedianFwhm = 4.0 - 0.25 * i;
        r->NStars = 100 + 10 * i;
        r->Verdict = "good";
        // The frame carries the view model's current scan generation, read at the moment of
        // queuing.
        vm.Enqueue(r, vm.ScanGeneration());
    }
    // The queued frames have to become rows before the next loop, because the verdicts are
    // collected from AllRows.
    vm.DrainPending();
    for (const auto& row : vm.AllRows()) outcome.emplace_back(row->Shared(), FrameRow::Judged::Of(row->Result()));
    vm.ShowVerdicts(outcome);
    // Comes last so that the listed rows are worked out with the verdicts already shown.
    vm.ApplyFilter();
}

// Keeps the order of the vector it is given. For SelectedRows that is the order of picking, which
// the selection tests compare, and not the order on screen.
QStringList Names(const std::vector<std::shared_ptr<FrameRow>>& rows) {
    QStringList names;
    for (const auto& row : rows) names << row->Name();
    return names;
}

// Reads the titles through the display role, as a view would, so a sort glyph is part of the
// string: "FWHM  ▲" has two spaces before the arrow.
QStringList Headers(SortHeaderModel& model) {
    QStringList texts;
    for (int c = 0; c < model.columnCount(); ++c) texts << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return texts;
}

// Gives each test a controller with a clipboard and header titles but no view model. A test
// attaches its own, which lets the first test look at the unattached state.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller_.SetClipboard(&clipboard_);
        controller_.FrameHeaders()->SetTitles({"Frame", "Trail", "FWHM", "Stars", "Tags"});
        // Titles and sort paths are matched by position. The empty path under "Tags" makes that
        // column unsortable. Reordering one list means reordering the other.
        controller_.FrameHeaders()->SetSortPaths({"Name", "TrailEllip", "Fwhm", "Stars", ""});
        controller_.ResultHeaders()->SetTitles({"Frame", "Verdict", "FWHM", "Stars"});
        controller_.ResultHeaders()->SetSortPaths({"Name", "VerdictText", "Fwhm", "Stars"});
    }

    // Declared before the controller, which holds a pointer to it. Members are destroyed in
    // reverse order, so the clipboard outlives its user.
    RecordingClipboard clipboard_;
    MainViewController controller_;
};

// Calls the controller's entry points with no view model. They have to return quietly, report
// false where they return a result, and leave the clipboard, the pick order and the pane widths as
// they were.
TEST_F(ControllerTest, NothingActsBeforeTheViewModelIsSet) {
    EXPECT_FALSE(controller_.sortRequested(QStringLiteral("Fwhm")));
    controller_.pick(0);
    controller_.pickRows({0, 1});
    controller_.openSelected();
    controller_.openDropped({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))});
    controller_.copyCrashReport();
    EXPECT_FALSE(controller_.copyText(QStringLiteral("header"), QStringLiteral("the header")));
    // Without a view model the press starts no drag, so the move that follows returns false and
    // the rail keeps its starting width of 244.
    controller_.splitterPressed(MainViewController::RailSplitter, 0);
    EXPECT_FALSE(controller_.splitterMoved(100));
    EXPECT_DOUBLE_EQ(controller_.RailWidth(), 244);
    EXPECT_TRUE(clipboard_.texts.empty());
    EXPECT_TRUE(controller_.PickOrder().empty());
}

TEST_F(ControllerTest, HeaderClicksSortAndMoveTheOneGlyph) {
    MainViewModel vm;
    LoadRows(vm);
    // The testers listen to the header models and abort on a broken model contract. They are
    // attached before the view model, so the changes made by attaching it are checked too.
    QAbstractItemModelTester frames(controller_.FrameHeaders(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester results(controller_.ResultHeaders(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    controller_.SetViewModel(&vm);
    EXPECT_EQ(Headers(*controller_.FrameHeaders()), (QStringList{"Frame  ▲", "Trail", "FWHM", "Stars", "Tags"}));

    // The first click on a new column sorts ascending. "Fwhm" is sort index 4, and f6, with the
    // lowest FWHM of 2.5, comes to the front. Both header models move their glyph although one
    // click was made.
    ASSERT_TRUE(controller_.sortRequested(QStringLiteral("Fwhm")));
    EXPECT_EQ(vm.SortIndex(), 4);
    EXPECT_FALSE(vm.SortDescending());
    EXPECT_EQ(Names(vm.Rows()->Items()).front(), QStringLiteral("f6.fits"));
    EXPECT_EQ(Headers(*controller_.FrameHeaders()), (QStringList{"Frame", "Trail", "FWHM  ▲", "Stars", "Tags"}));
    EXPECT_EQ(Headers(*controller_.ResultHeaders()), (QStringList{"Frame", "Verdict", "FWHM  ▲", "Stars"}));

    // A second click on the column already sorted turns the direction round, so f1 with 3.75
    // leads.
    ASSERT_TRUE(controller_.sortRequested(QStringLiteral("Fwhm")));
    EXPECT_TRUE(vm.SortDescending());
    EXPECT_EQ(Names(vm.Rows()->Items()).front(), QStringLiteral("f1.fits"));
    EXPECT_EQ(Headers(*controller_.FrameHeaders())[2], QStringLiteral("FWHM  ▼"));

    // Changing column starts ascending again; the descending direction left by the FWHM column is
    // not carried over.
    ASSERT_TRUE(controller_.sortRequested(QStringLiteral("Stars")));
    EXPECT_EQ(vm.SortIndex(), 5);
    EXPECT_FALSE(vm.SortDescending());
    EXPECT_EQ(Headers(*controller_.FrameHeaders()), (QStringList{"Frame", "Trail", "FWHM", "Stars  ▲", "Tags"}));

    // A column without a sort path neither sorts nor gets a glyph.
    EXPECT_FALSE(controller_.sortRequested(QString()));
    // "Tags" is a title and not a sort path, so it is refused just like the empty string and the
    // sort stays on index 5.
    EXPECT_FALSE(controller_.sortRequested(QStringLiteral("Tags")));
    EXPECT_EQ(vm.SortIndex(), 5);
    // A sort without a column (viewer mode's capture time) marks no column at all.
    vm.SetViewerMode(true);
    EXPECT_EQ(vm.ActiveSortIndex(), -1);
    for (const QString& text : Headers(*controller_.FrameHeaders())) EXPECT_FALSE(text.contains(QStringLiteral("▲")));
}

// The position in this list is the sort index the view model uses: "Fwhm" gives 4 and "Stars"
// gives 5, the values the header click test expects. An insertion in the middle would shift the
// later indices.
TEST(SortHeaderModel, IndexForEverySortPath) {
    const char* const paths[] = {"Name", "VerdictText", "TrailEllip", "TrailAngle", "Fwhm",
                                 "Stars", "Cloud", "Altitude", "Reasons", "Cnn"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(SortHeaderModel::IndexFor(QString::fromLatin1(paths[i])), i);
    // The lookup is case-sensitive, and an unknown or empty path gives -1.
    EXPECT_EQ(SortHeaderModel::IndexFor(QStringLiteral("fwhm")), -1);
    EXPECT_EQ(SortHeaderModel::IndexFor(QString()), -1);
}

// The widths fit 14 of fixed space plus 202 a tile, rounded down and held to at least one column.
// 420 leaves 406, enough for two tiles; 415 leaves 401, three short of two; 10 leaves nothing and
// still gives one.
TEST(MainViewControllerSheet, ColumnsFitTheWidth) {
    EXPECT_EQ(MainViewController::SheetColumnsFor(420), 2);
    EXPECT_EQ(MainViewController::SheetColumnsFor(415), 1);
    EXPECT_EQ(MainViewController::SheetColumnsFor(10), 1);
    EXPECT_EQ(MainViewController::SheetColumnsFor(14 + 202 * 5), 5);
}

TEST_F(ControllerTest, CtrlAndShiftPicksKeepTheirOrder) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    const auto& rows = vm.Rows()->Items();
    // Picks take zero-based list positions. The list is sorted by name at the start, so 4 is f5, 1
    // is f2 and 5 is f6. The selected rows keep the order of clicking, and the last one clicked
    // becomes the selected row.
    controller_.pick(4);
    controller_.pick(1, Qt::ControlModifier);
    controller_.pick(5, Qt::ControlModifier);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f5.fits", "f2.fits", "f6.fits"}));
    EXPECT_EQ(vm.SelectedRow(), rows[5]);
    EXPECT_EQ(controller_.Selection()->selectedRows().size(), 3);
    // Ctrl on a picked row drops it.
    controller_.pick(1, Qt::ControlModifier);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f5.fits", "f6.fits"}));
    EXPECT_FALSE(controller_.Selection()->isRowSelected(1));
    // Shift runs from the last click (the Ctrl click that dropped f2) to this one.
    controller_.pick(4, Qt::ShiftModifier);
    // The anchor is position 1 although that click dropped its row. The range 1 to 4 replaces the
    // earlier picks, so f6 is gone.
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f2.fits", "f3.fits", "f4.fits", "f5.fits"}));
    EXPECT_EQ(vm.SelectedRow(), rows[4]);
    // Shift again from the same anchor, upwards this time.
    controller_.pick(0, Qt::ShiftModifier);
    // A Shift click does not move the anchor: it is still position 1 and not 4. The range is
    // listed from the anchor towards the click, hence f2 before f1.
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f2.fits", "f1.fits"}));
    // A plain click starts over.
    controller_.pick(0);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f1.fits"}));
    EXPECT_EQ(controller_.Selection()->selectedRows().size(), 1);
}

// Picking several rows in one request has to reach listeners as a single selection change; one
// signal per row would make them work on half-finished selections. The requested order 4, 0, 1, 5
// survives in the view model.
TEST_F(ControllerTest, PickRequestIsOneSelectionChange) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    QSignalSpy changes(controller_.Selection(), &QItemSelectionModel::selectionChanged);
    controller_.pickRows({4, 0, 1, 5});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f5.fits", "f1.fits", "f2.fits", "f6.fits"}));
    // An empty request clears the selection model, the view model's picks and the selected row
    // together.
    controller_.pickRows({});
    EXPECT_TRUE(controller_.Selection()->selectedRows().isEmpty());
    EXPECT_TRUE(vm.SelectedRows().empty());
    EXPECT_EQ(vm.SelectedRow(), nullptr);
}

TEST_F(ControllerTest, PicksFollowTheirFramesThroughAResort) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    controller_.pick(0);
    controller_.pick(2, Qt::ControlModifier);
    // The list is already sorted by name, so this click reverses it. With six rows, position p
    // moves to 5 - p: f1 goes from 0 to 5 and f3 from 2 to 3. The selection has to move with the
    // frames while the pick order stays.
    controller_.sortRequested(QStringLiteral("Name"));  // descending now: f6 … f1
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f1.fits", "f3.fits"}));
    EXPECT_TRUE(controller_.Selection()->isRowSelected(5));
    EXPECT_TRUE(controller_.Selection()->isRowSelected(3));
    EXPECT_EQ(controller_.Selection()->selectedRows().size(), 2);
}

TEST_F(ControllerTest, DoubleClicksAndTilesOpenTheViewer) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    vm.SetViewMode(2);
    // Clears the selected row so that the next call has nothing to open and must leave the view
    // mode alone.
    vm.SetSelectedRow(nullptr);
    controller_.openSelected();
    EXPECT_EQ(vm.ViewMode(), 2);  // nothing selected: stays in the table
    vm.SetViewMode(1);
    QSignalSpy lines(&controller_, &MainViewController::scrollToSheetLine);
    controller_.sheetResized(420);
    EXPECT_EQ(controller_.SheetColumns(), 2);
    controller_.tilePressed(3);
    EXPECT_EQ(vm.SelectedRow(), vm.Rows()->Items()[3]);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.takeFirst().at(0).toInt(), 1);
    // A double click both selects its tile and switches to the single view, mode 0, whatever tile
    // was selected before.
    controller_.tileDoubleClicked(4);
    EXPECT_EQ(vm.ViewMode(), 0);
    EXPECT_EQ(vm.SelectedRow(), vm.Rows()->Items()[4]);
}

// A new selected row is scrolled into view in the frame grids, and onto its line of the contact
// sheet only while the sheet shows; no selected row scrolls nothing.
TEST_F(ControllerTest, TheSelectedRowIsScrolledIntoViewAndNoneScrollsNothing) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    controller_.sheetResized(420);
    QSignalSpy rows(&controller_, &MainViewController::scrollToRow);
    QSignalSpy lines(&controller_, &MainViewController::scrollToSheetLine);
    struct Case {
        int ViewMode;
        int Row;  // -1: none
        std::vector<int> Rows, Lines;
    };
    for (const Case& c : {Case{0, 5, {5}, {}}, Case{2, 2, {2}, {}}, Case{1, 4, {4}, {2}}, Case{1, -1, {}, {}}}) {
        vm.SetViewMode(c.ViewMode);
        // The spies are emptied after the view switch, so a scroll caused by changing the view is
        // not counted as one caused by the selection.
        rows.clear();
        lines.clear();
        vm.SetSelectedRow(c.Row < 0 ? nullptr : vm.Rows()->Items()[size_t(c.Row)]);
        std::vector<int> scrolled, onSheet;
        for (const auto& args : rows) scrolled.push_back(args.at(0).toInt());
        for (const auto& args : lines) onSheet.push_back(args.at(0).toInt());
        EXPECT_EQ(scrolled, c.Rows) << "view " << c.ViewMode << ", row " << c.Row;
        EXPECT_EQ(onSheet, c.Lines) << "view " << c.ViewMode << ", row " << c.Row;
    }
}

TEST_F(ControllerTest, ViewerModeNarrowsTheFrameListAndRestoresIt) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    const double layout[] = {180, 60, 60, 60};
    // The second round shows that the layout widths survive being replaced: narrowing again and
    // restoring again gives the same numbers.
    for (int round = 0; round < 2; ++round) {
        vm.SetViewerMode(true);
        EXPECT_TRUE(controller_.ViewerColumns());
        // In viewer mode the first column takes the whole available width of 300 and the others
        // shrink to 0. Outside it columnWidth hands back the layout width it was given.
        EXPECT_DOUBLE_EQ(controller_.columnWidth(0, layout[0], 300), 300);
        for (int c = 1; c < 4; ++c) EXPECT_DOUBLE_EQ(controller_.columnWidth(c, layout[c], 300), 0);
        vm.SetViewerMode(false);
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(controller_.columnWidth(c, layout[c], 300), layout[c]);
    }
    // A list that starts in viewer mode keeps its layout columns until the mode changes.
    MainViewModel viewer;
    viewer.SetViewerMode(true);
    // Viewer mode was switched on before the controller was attached, so the controller sees no
    // change of mode here. Column narrowing follows the change and not the current value.
    controller_.SetViewModel(&viewer);
    EXPECT_FALSE(controller_.ViewerColumns());
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(controller_.columnWidth(c, layout[c], 300), layout[c]);
    viewer.SetViewerMode(false);
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(controller_.columnWidth(c, layout[c], 300), layout[c]);
    viewer.SetViewerMode(true);
    EXPECT_TRUE(controller_.ViewerColumns());
    EXPECT_DOUBLE_EQ(controller_.columnWidth(1, layout[1], 300), 0);
    // Detaches the controller while both view models still exist. They are locals and end before
    // the fixture's controller does.
    controller_.SetViewModel(nullptr);
}

TEST_F(ControllerTest, DropsOpenOnlyLocalFrameAndPictureFiles) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    // The environment variable has to be set before the test runs, because a path cannot be built
    // from a null pointer.
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "drops";
    fs::create_directories(root);
    // The drop only routes files by kind: a FITS file need not hold a frame to be handed on.
    const QString picture = QString::fromStdString((root / "m31.fits").string());
    QFile fits(picture);
    ASSERT_TRUE(fits.open(QIODevice::WriteOnly));
    // 2880 bytes is the size of one FITS block; blanks are enough because the file is routed by
    // its kind.
    fits.write(QByteArray(2880, ' '));
    fits.close();
    const QString notes = QString::fromStdString((root / "notes.txt").string());
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("clear skies");
    file.close();

    // A text drag (no files, or only a web address) gets no copy effect.
    EXPECT_FALSE(controller_.acceptsDrop({}));
    EXPECT_FALSE(controller_.acceptsDrop({QUrl(QStringLiteral("https://example.org/m31.png"))}));
    EXPECT_TRUE(controller_.acceptsDrop({QUrl::fromLocalFile(picture)}));

    // Neither item can be opened: the first is a local file of the wrong kind, the second a
    // picture that is not local. With nothing usable left, the drop reports an error and opens no
    // file.
    controller_.openDropped({QUrl::fromLocalFile(notes), QUrl(QStringLiteral("https://example.org/m31.png"))});
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.Status(), QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."));
    EXPECT_TRUE(vm.OpenedFiles().isEmpty());

    // A usable file among them goes on to the view model's opening (no drop error any more).
    vm.SetStatus(QStringLiteral("Ready."), false);
    controller_.openDropped({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(picture)});
    // Two comparisons are needed. The status must not be the drop error, and it must also have
    // moved on from "Ready.", which shows that the picture was handed to the opening code.
    EXPECT_NE(vm.Status(), QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."));
    EXPECT_NE(vm.Status(), QStringLiteral("Ready."));
}

TEST_F(ControllerTest, SplittersStayInsideTheirLimits) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    // The width follows the distance from the press point: pressed at 100, the move to 150 asks
    // for 244 + 50 = 294. Moves keep returning true after the limit is reached, because the drag
    // itself goes on.
    controller_.splitterPressed(MainViewController::RailSplitter, 100);
    for (int x = 150; x <= 500; x += 50) EXPECT_TRUE(controller_.splitterMoved(x));
    controller_.splitterReleased();
    EXPECT_DOUBLE_EQ(controller_.RailWidth(), 560);  // 244 + 400, stopped at 560
    // After the release a move is refused and the width stays, even though the pointer has gone
    // further.
    EXPECT_FALSE(controller_.splitterMoved(900));
    EXPECT_DOUBLE_EQ(controller_.RailWidth(), 560);

    controller_.splitterPressed(MainViewController::InspectorSplitter, 1000);
    // The inspector grows to the left, so moving right by 40 narrows it from 292 to 252. Moving to
    // 1200 would leave 92 and stops at 240; moving to 600 would give 692 and stops at 640.
    controller_.splitterMoved(1040);
    EXPECT_DOUBLE_EQ(controller_.InspectorWidth(), 252);
    controller_.splitterMoved(1200);
    EXPECT_DOUBLE_EQ(controller_.InspectorWidth(), 240);
    controller_.splitterMoved(600);
    EXPECT_DOUBLE_EQ(controller_.InspectorWidth(), 640);
    controller_.splitterReleased();

    controller_.splitterPressed(MainViewController::ListSplitter, 0);
    // Moves far beyond both ends show the list pane's limits of 220 and 900 without depending on
    // its starting width.
    controller_.splitterMoved(-1000);
    EXPECT_DOUBLE_EQ(controller_.ListPaneWidth(), 220);
    controller_.splitterMoved(2000);
    EXPECT_DOUBLE_EQ(controller_.ListPaneWidth(), 900);
}

TEST_F(ControllerTest, CopyReportShowsCopiedThenComesBack) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    // Shortens the time the "Copied" label stays, so the wait below ends quickly. The label has to
    // come back by itself, with no further call.
    controller_.SetCopiedMs(40);
    controller_.copyCrashReport();
    ASSERT_EQ(clipboard_.texts.size(), 1u);
    EXPECT_EQ(controller_.CopyReportText(), QStringLiteral("Copied"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_.CopyReportText() == QStringLiteral("Copy report"); }, 2000));
    // No clipboard: nothing happens and nothing is reported.
    clipboard_.available = false;
    controller_.copyCrashReport();
    EXPECT_EQ(clipboard_.texts.size(), 1u);
    EXPECT_EQ(controller_.CopyReportText(), QStringLiteral("Copy report"));
    EXPECT_FALSE(vm.IsError());
}

// The crash report's copy has no failure handling of its own: a failing clipboard goes to the
// handler of unexpected UI failures (a report of its own, the app running on). Another text's
// copy says on the status line that it failed.
TEST_F(ControllerTest, AFailingClipboardGoesToTheUiFailureHandlerFromTheCrashReportsCopy) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    std::vector<std::filesystem::path> reported;
    // The hook captures a local vector by reference, so it has to be removed before this test
    // returns.
    const int hook = CrashReports::Subscribe([&](const std::filesystem::path& p) { reported.push_back(p); });
    clipboard_.failure = "the clipboard is owned by another program";
    controller_.copyCrashReport();
    // Unsubscribing comes before the first ASSERT, because a failing ASSERT leaves the function at
    // once and would keep a hook to a vector that no longer exists.
    CrashReports::Unsubscribe(hook);
    ASSERT_EQ(reported.size(), 1u);
    QFile report(QString::fromStdString(reported[0].string()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("the clipboard is owned by another program"));
    EXPECT_FALSE(vm.IsError());
    EXPECT_EQ(controller_.CopyReportText(), QStringLiteral("Copy report"));
    // Remembered so that the next failing copy can be shown to set the status line and leave the
    // crash report path as it is.
    const QString crashBefore = vm.PanelsModel()->CrashReportPath();
    EXPECT_FALSE(controller_.copyText(QStringLiteral("SIMPLE = T"), QStringLiteral("the header")));
    EXPECT_EQ(vm.Status(), QStringLiteral("Could not copy the header: the clipboard is owned by another program"));
    EXPECT_EQ(vm.PanelsModel()->CrashReportPath(), crashBefore);
    // With the failure cleared the same call succeeds, so an earlier failure does not block later
    // copies.
    clipboard_.failure.clear();
    EXPECT_TRUE(controller_.copyText(QStringLiteral("SIMPLE = T"), QStringLiteral("the header")));
    EXPECT_EQ(clipboard_.texts.back(), QStringLiteral("SIMPLE = T"));
}

// ---- blink and playback, ticked by hand ----

QImage Filled(QColor colour) {
    // A small solid picture is enough, because QImage compares by content: two pictures of one
    // colour are equal and two colours tell the frame from the reference.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Playback pictures that arrive when the test says so.
struct HeldPictures {
    // Records the rows whose pictures were requested, in order. With immediate on, a request is
    // answered before Fetch's function returns; with it off, the answer waits for Deliver.
    std::vector<std::shared_ptr<FrameRow>> asked;
    std::vector<std::shared_ptr<QPromise<QImage>>> promises;
    bool immediate = true;
    MainViewController::PlaybackFetch Fetch() {
        // The function keeps a pointer to this object, so the object has to outlive the controller
        // that calls it.
        return [this](std::shared_ptr<FrameRow> row) {
            asked.push_back(row);
            auto promise = std::make_shared<QPromise<QImage>>();
            promise->start();
            QFuture<QImage> future = promise->future();
            if (immediate) {
                // The result has to be added before finish, since a finished promise takes no more
                // results.
                promise->addResult(Filled(Qt::gray));
                promise->finish();
            }
            // Keeping the promise holds the request open. Destroying an unfinished QPromise
            // cancels its future, and the controller would see a cancelled picture instead of a
            // late one.
            promises.push_back(promise);
            return future;
        };
    }
    void Deliver() {
        for (auto& promise : promises)
            if (!promise->future().isFinished()) {
                // Promises finished earlier are skipped, so Deliver can be called again in the
                // same test and answers just the requests still waiting.
                promise->addResult(Filled(Qt::gray));
                promise->finish();
            }
        // The first turn of the event loop runs what the finished futures queued, and the second
        // runs what that work queued in turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// Drives blink and playback without real time passing. Ticks are made by calling BlinkStep and
// PlayStep, and the pictures come from pictures_, so the tests decide both when a tick falls and
// when its picture arrives.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller_.SetTicksByHand(true);
        controller_.SetPlaybackFetch(pictures_.Fetch());
    }
    QString Selected() const { return vm_.SelectedRow() ? vm_.SelectedRow()->Name() : QString(); }

    // The order matters at the end of a test: the controller is destroyed first, then the pictures
    // and the view model it points to.
    MainViewModel vm_;
    HeldPictures pictures_;
    MainViewController controller_;
};

TEST_F(PlaybackTest, BlinkWithoutAReferenceReleasesTheToggle) {
    controller_.SetViewModel(&vm_);
    QSignalSpy released(&controller_, &MainViewController::blinkingChanged);
    // No reference picture has been set, so the blink cannot start and not even a timer is made.
    controller_.blinkToggled(true);
    EXPECT_FALSE(controller_.Blinking());
    EXPECT_EQ(controller_.BlinkTimer(), nullptr);
    EXPECT_GE(released.count(), 1);  // the toggle reads `blinking` again and unchecks
}

TEST_F(PlaybackTest, BlinkAlternatesAndAlwaysEndsOnTheFrame) {
    controller_.SetViewModel(&vm_);
    FrameViewer* viewer = vm_.Viewer();
    const QImage frame = Filled(Qt::red), reference = Filled(Qt::blue);
    // The blink needs a picture on show and a pinned reference. Red and blue make it plain which
    // of the two HeroDisplay holds after a step.
    viewer->SetPreview(frame);
    viewer->SetHeroDisplay(frame);
    viewer->SetReferencePreview(reference);
    controller_.blinkToggled(true);
    ASSERT_TRUE(controller_.Blinking());
    EXPECT_EQ(controller_.BlinkTimer()->interval(), 450);
    // An alignment that arrives after the start shows from the next reference phase.
    const QTransform shift = QTransform::fromTranslate(5, -3);
    viewer->SetReferenceAlign(shift);
    // The first step shows the reference with its alignment and the second goes back to the frame
    // with the identity. The frame must not be drawn with the reference's shift.
    controller_.BlinkStep();
    EXPECT_TRUE(viewer->IsShowingReference());
    EXPECT_EQ(viewer->HeroDisplay(), reference);
    EXPECT_EQ(controller_.AlignTransform(), shift);
    controller_.BlinkStep();
    EXPECT_FALSE(viewer->IsShowingReference());
    EXPECT_EQ(viewer->HeroDisplay(), frame);
    EXPECT_TRUE(controller_.AlignTransform().isIdentity());
    // The third step leaves the reference on show on purpose, so switching off in the next line
    // has to put the frame back itself.
    controller_.BlinkStep();
    EXPECT_TRUE(viewer->IsShowingReference());
    controller_.blinkToggled(false);
    EXPECT_FALSE(controller_.Blinking());
    EXPECT_FALSE(viewer->IsShowingReference());
    EXPECT_EQ(viewer->HeroDisplay(), frame);
    EXPECT_TRUE(controller_.AlignTransform().isIdentity());
}

TEST(PlaybackAlign, TheAlignmentComesBeforeTheZoom) {
    // The item draws translate · (transform list) · scale; the picture wants zoom · align.
    QTransform align;
    align.translate(12, -7);
    align.rotate(3);
    for (const double zoom : {0.25, 1.0, 3.0}) {
        // The matrix has to undo the fixed drawing order, which amounts to scaling the shift by
        // the zoom. With a shift of (12, -7) at zoom 3, the picture's origin has to land at (36,
        // -21); using the alignment unchanged would put it at (12, -7).
        const QMatrix4x4 item = MainViewController::alignMatrixAt(QMatrix4x4(align), zoom);
        for (const QPointF p : {QPointF(0, 0), QPointF(100, 40), QPointF(-30, 250)}) {
            const QPointF drawn = item.map(QPointF(p.x() * zoom, p.y() * zoom));
            const QPointF wanted = align.map(p) * zoom;
            // QMatrix4x4 stores floats while QTransform works in doubles, so the two results are
            // compared with a tolerance.
            EXPECT_NEAR(drawn.x(), wanted.x(), 1e-3) << zoom;
            EXPECT_NEAR(drawn.y(), wanted.y(), 1e-3) << zoom;
        }
    }
}

TEST_F(PlaybackTest, OneRowDoesNotPlay) {
    LoadRows(vm_, 1);
    controller_.SetViewModel(&vm_);
    QSignalSpy released(&controller_, &MainViewController::playingChanged);
    // Playback needs a second row to move to. The request is refused, the viewer's flag stays off,
    // and the signal makes the toggle read its state again.
    controller_.playToggled(true);
    EXPECT_FALSE(controller_.Playing());
    EXPECT_FALSE(vm_.Viewer()->IsPlaying());
    EXPECT_GE(released.count(), 1);
}

TEST_F(PlaybackTest, PlaysFromTheLastRowToTheFirstAtTheChosenPace) {
    LoadRows(vm_);
    controller_.SetViewModel(&vm_);
    // Position 5 is the last of six rows, so the first step has to wrap round to position 0 and
    // the second goes on to 1.
    controller_.pick(5);
    const QString last = Selected();
    controller_.playToggled(true);
    ASSERT_TRUE(controller_.Playing());
    EXPECT_TRUE(vm_.Viewer()->IsPlaying());
    QTimer* timer = controller_.PlayTimer();
    EXPECT_EQ(timer->interval(), 450);
    // The pictures arrive at once in this test, so the new row is already selected when PlayStep
    // returns.
    controller_.PlayStep();
    EXPECT_EQ(Selected(), vm_.Rows()->At(0)->Name());
    EXPECT_NE(Selected(), last);
    controller_.PlayStep();
    EXPECT_EQ(Selected(), vm_.Rows()->At(1)->Name());
    // "Fast" takes effect on the running timer, not a new one.
    controller_.speedChanged(2);
    EXPECT_EQ(controller_.PlayTimer(), timer);
    EXPECT_EQ(timer->interval(), 180);
    EXPECT_EQ(vm_.Viewer()->PlaybackInterval(), 180);
    controller_.speedChanged(0);
    EXPECT_EQ(timer->interval(), 900);
    // A speed of -1, meaning no choice, falls back to the middle pace of 450.
    controller_.speedChanged(-1);
    EXPECT_EQ(timer->interval(), 450);
    controller_.playToggled(false);
    EXPECT_FALSE(controller_.Playing());
    EXPECT_FALSE(vm_.Viewer()->IsPlaying());
    const QString stopped = Selected();
    // A tick that comes after the stop has to change nothing.
    controller_.PlayStep();
    EXPECT_EQ(Selected(), stopped);
}

TEST_F(PlaybackTest, SpaceThenTheToggleLeaveOneRunningTimer) {
    LoadRows(vm_);
    // Turns the real timers on, since this test asks whether the timer is running and makes no
    // steps itself.
    controller_.SetTicksByHand(false);
    controller_.SetViewModel(&vm_);
    controller_.pick(0);
    vm_.Viewer()->SetIsPlaying(true);  // what the Space key does
    ASSERT_TRUE(controller_.Playing());
    EXPECT_TRUE(controller_.PlayTimer()->isActive());
    // Playback was already started through the viewer's flag. Starting it again from the toggle
    // has to keep it running and not add a second timer, which would double the pace.
    controller_.playToggled(true);
    ASSERT_TRUE(controller_.Playing());
    EXPECT_TRUE(controller_.PlayTimer()->isActive());
    EXPECT_EQ(controller_.findChildren<QTimer*>().size(), 0u);  // the one timer is the member
    // Escape stops it through the flag as well.
    vm_.Viewer()->SetIsPlaying(false);
    EXPECT_FALSE(controller_.Playing());
}

TEST_F(PlaybackTest, ASlowPictureSkipsTicks) {
    LoadRows(vm_);
    controller_.SetViewModel(&vm_);
    controller_.pick(0);
    pictures_.immediate = false;
    controller_.playToggled(true);
    // The first step asks for the next row's picture. The two that follow find it still
    // outstanding and are dropped, so one request is on record and the selection has not moved.
    controller_.PlayStep();
    controller_.PlayStep();
    controller_.PlayStep();
    EXPECT_EQ(pictures_.asked.size(), 1u);
    EXPECT_EQ(Selected(), vm_.Rows()->At(0)->Name());
    // The selection moves when the picture arrives and not at the tick, and by one row although
    // three ticks have passed.
    pictures_.Deliver();
    EXPECT_EQ(Selected(), vm_.Rows()->At(1)->Name());
    controller_.PlayStep();
    EXPECT_EQ(pictures_.asked.size(), 2u);
    // Stopped while a picture is on its way: the late picture selects nothing.
    controller_.playToggled(false);
    // Answers the second request after the stop. Its row must not be selected, so the selection
    // stays on row 1.
    pictures_.Deliver();
    EXPECT_EQ(Selected(), vm_.Rows()->At(1)->Name());
}

TEST_F(PlaybackTest, AFrameHiddenWhileItsPictureWasMadeIsNotSelected) {
    LoadRows(vm_);
    controller_.SetViewModel(&vm_);
    controller_.pick(0);
    const auto first = vm_.SelectedRow();
    pictures_.immediate = false;
    controller_.playToggled(true);
    controller_.PlayStep();
    ASSERT_EQ(pictures_.asked.size(), 1u);
    const auto next = pictures_.asked[0];
    ASSERT_NE(next, first);
    // A filter hides the frame whose picture is being made.
    vm_.SetNameFilter(first->Name());
    const auto& rows = vm_.Rows()->Items();
    // Checks that the filter really hid the frame; otherwise the last expectation would not test a
    // hidden frame.
    ASSERT_EQ(std::find(rows.begin(), rows.end(), next), rows.end());
    pictures_.Deliver();
    EXPECT_NE(vm_.SelectedRow(), next);
}

TEST_F(PlaybackTest, LeavingTheSingleViewStopsBlinkAndPlayback) {
    LoadRows(vm_);
    controller_.SetViewModel(&vm_);
    controller_.pick(0);
    vm_.Viewer()->SetReferencePreview(Filled(Qt::blue));
    controller_.playToggled(true);
    // Setting the mode that is already on is no departure from the single view, so playback goes
    // on. Mode 1 on the next switch ends it.
    vm_.SetViewMode(0);
    EXPECT_TRUE(controller_.Playing());
    vm_.SetViewMode(1);
    EXPECT_FALSE(controller_.Playing());
    EXPECT_FALSE(vm_.Viewer()->IsPlaying());
    vm_.SetViewMode(0);
    controller_.blinkToggled(true);
    ASSERT_TRUE(controller_.Blinking());
    // Starting playback stops the blink.
    controller_.playToggled(true);
    EXPECT_FALSE(controller_.Blinking());
    // The relation is one-sided: starting playback ends a blink, while starting a blink leaves
    // playback running. Both are on here, so the switch to mode 2 below has two things to stop.
    controller_.blinkToggled(true);
    EXPECT_TRUE(controller_.Blinking());
    EXPECT_TRUE(controller_.Playing());  // a blink leaves playback alone
    vm_.SetViewMode(2);
    EXPECT_FALSE(controller_.Blinking());
    EXPECT_FALSE(controller_.Playing());
}

// A new picture of the shown frame, or the align switch, aligns the pinned reference anew while
// blinking (the old alignment is dropped at once); while not blinking nothing is aligned.
TEST_F(PlaybackTest, ANewPictureOrTheAlignSwitchRealignsOnlyWhileBlinking) {
    controller_.SetViewModel(&vm_);
    FrameViewer* viewer = vm_.Viewer();
    viewer->SetPreview(Filled(Qt::red));
    viewer->SetHeroDisplay(Filled(Qt::red));
    viewer->SetReferencePreview(Filled(Qt::blue));
    const QTransform shift = QTransform::fromTranslate(5, -3);
    // Both changes have to be real ones on each run: the preview alternates between red and green,
    // and the align switch is inverted rather than set to a fixed value.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"Preview", [&] { viewer->SetPreview(Filled(viewer->Preview().pixelColor(0, 0) == Qt::red ? Qt::green : Qt::red)); }},
        {"BlinkAligned", [&] { viewer->SetBlinkAligned(!viewer->BlinkAligned()); }},
    };
    // The idle round runs first, with an alignment that has to survive both changes. In the
    // blinking round the same changes have to drop it at once.
    for (const bool blinking : {false, true}) {
        if (blinking) controller_.blinkToggled(true);
        ASSERT_EQ(controller_.Blinking(), blinking);
        for (const auto& [name, change] : changes) {
            // Put back before each change, because the previous one may have removed it.
            viewer->SetReferenceAlign(shift);
            change();
            EXPECT_EQ(viewer->ReferenceAlign().has_value(), !blinking) << name << (blinking ? " while blinking" : "");
        }
    }
    controller_.blinkToggled(false);
}

TEST_F(PlaybackTest, CompareWithNoBestFrameLeavesBlinkOff) {
    controller_.SetViewModel(&vm_);
    controller_.compareWithBest();
    // Lets work that was queued by the call run before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller_.Blinking());
    EXPECT_FALSE(vm_.Viewer()->HasReference());
}

TEST_F(PlaybackTest, FitAndActualSizeSwitchTheResolutionFirst) {
    controller_.zoomActual(nullptr);
    EXPECT_FALSE(vm_.Viewer()->FullResolution());  // nothing acts without the view model
    controller_.SetViewModel(&vm_);
    // The view argument is null here, so the test sees the resolution switch alone: actual size
    // turns full resolution on and fit turns it off.
    controller_.zoomActual(nullptr);
    EXPECT_TRUE(vm_.Viewer()->FullResolution());
    controller_.zoomFit(nullptr);
    EXPECT_FALSE(vm_.Viewer()->FullResolution());
}

TEST(PlaybackSpeeds, EachChoiceHasItsPace) {
    EXPECT_EQ(MainViewController::PlaybackIntervalFor(0), 900);
    EXPECT_EQ(MainViewController::PlaybackIntervalFor(1), 450);
    EXPECT_EQ(MainViewController::PlaybackIntervalFor(2), 180);
    EXPECT_EQ(MainViewController::PlaybackIntervalFor(-1), 450);
}

// A small scene with the controller, one threshold slider and one overlay. The view model is set
// after loading, so the bindings have to cope with null. The slider's onMoved runs when the user
// moves it and not when its value binding updates, which keeps the view model from being written
// back to itself.
const char* const kHarness = R"(
import QtQuick
import QtQuick.Controls
import Orvella.Views
import Orvella.ViewModels

Item {
    id: root
    width: 800; height: 600
    property MainViewModel vm: null
    MainViewController { id: controller; objectName: "controller"; viewModel: root.vm }
    Slider {
        objectName: "cloudSlider"
        x: 40; y: 40; width: 400
        from: 0; to: 1
        value: root.vm ? root.vm.Rules.CloudThreshold : 0
        onMoved: if (root.vm) root.vm.Rules.CloudThreshold = value
    }
    ModalOverlay {
        objectName: "aboutOverlay"
        anchors.fill: parent
        visible: root.vm ? root.vm.AboutVisible : false
        cardWidth: 300; cardHeight: 200
        onBackdropPressed: controller.aboutBackdropPressed()
    }
}
)";

// Loads the scene into a real window so that mouse events take the normal route. The checks in
// SetUp are ASSERTs: a fatal failure there keeps the test body from running with a null
// controller.
class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_);
        component.setData(kHarness, QUrl(QStringLiteral("qrc:/tests/ControllerHarness.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root_);
        window_.resize(800, 600);
        // This sets the visual parent and does not pass on ownership; root_ still deletes the
        // scene.
        root_->setParentItem(window_.contentItem());
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        controller_ = qobject_cast<MainViewController*>(FindByName(root_.get(), "controller"));
        ASSERT_TRUE(controller_);
        controller_->watchWindow(&window_);
    }

    // Declared first, so it exists before the engine and the window and outlives both.
    WarningCounter warnings_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> root_;
    QQuickWindow window_;
    MainViewController* controller_ = nullptr;
};

TEST_F(HarnessTest, CardPressKeepsTheOverlayItsBackdropClosesIt) {
    MainViewModel vm;
    root_->setProperty("vm", QVariant::fromValue(&vm));
    vm.SetAboutVisible(true);
    auto* overlay = qobject_cast<QQuickItem*>(FindByName(root_.get(), "aboutOverlay"));
    ASSERT_TRUE(overlay && overlay->isVisible());
    // The middle of the 800 by 600 window lies on the 300 by 200 card. The second click at (30,
    // 30) falls on the backdrop around it.
    QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_TRUE(vm.AboutVisible());
    QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_FALSE(vm.AboutVisible());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(HarnessTest, ThresholdDragJudgesOnceWhenReleasedOutsideTheWindow) {
    MainViewModel vm;
    LoadRows(vm);
    root_->setProperty("vm", QVariant::fromValue(&vm));
    // Let the loading's own passes finish: the count stands still for a while.
    int before = -1;
    for (int tries = 0; tries < 50 && before != vm.PassesRun(); ++tries) {
        before = vm.PassesRun();
        QTest::qWait(150);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsBusy(); }, 5000));
    }
    auto* slider = qobject_cast<QQuickItem*>(FindByName(root_.get(), "cloudSlider"));
    ASSERT_TRUE(slider);
    // Works out where the thumb is from the slider's geometry in the scene: it starts at 40, is
    // 400 wide and runs from 0 to 1. A threshold of 0.2 puts it near 120.
    const double thumbX = 40 + 400 * vm.RulesModel()->CloudThreshold();
    const QPoint start(int(thumbX), int(40 + slider->height() / 2));
    QTest::mousePress(&window_, Qt::LeftButton, Qt::NoModifier, start);
    // Six moves of 20 drag the thumb 120 to the right. Going in steps changes the threshold
    // several times, so judging on each change would raise the pass count.
    for (int step = 1; step <= 6; ++step) {
        QTest::mouseMove(&window_, start + QPoint(20 * step, 0));
        QTest::qWait(20);
    }
    EXPECT_TRUE(vm.RulesModel()->ThresholdDragging());
    EXPECT_NE(vm.RulesModel()->CloudThreshold(), 0.2);
    EXPECT_EQ(vm.PassesRun(), before);  // nothing judged while the thumb is held
    // Released outside the window: the grab still brings the release to the window.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(900, 700), QPointF(900, 700), window_.mapToGlobal(QPointF(900, 700)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &release);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.RulesModel()->ThresholdDragging(); }, 2000));
    // Waits until a pass has run and the view model is idle again; waiting for idle alone could
    // succeed before the pass has started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.PassesRun() > before && !vm.IsBusy(); }, 5000));
    // Leaves time for a second pass to show up, so that the exact count of one more means
    // something.
    QTest::qWait(100);
    EXPECT_EQ(vm.PassesRun(), before + 1);
    // A press elsewhere is no threshold drag: a change then judges at once.
    QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, QPoint(600, 500));
    EXPECT_FALSE(vm.RulesModel()->ThresholdDragging());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(MainWindowContract, BoundMembersOfTheStatusLineFolderAndThresholds) {
    using testing::MemberRow;
    // Each entry gives a property's name, its type and whether it can be written. QML finds
    // properties by name at run time, so a rename or a changed type is caught here instead of in a
    // binding that no longer works.
    testing::ExpectMembers(MainViewModel::staticMetaObject,
                           {{"FolderPath", "QString", true},
                            {"Status", "QString", false},
                            {"IsError", "bool", false},
                            {"StatusBrush", "QColor", false},
                            {"ViewMode", "int", true},
                            {"ViewerMode", "bool", true},
                            {"SortIndex", "int", true},
                            {"SortDescending", "bool", true},
                            {"ActiveSortIndex", "int", false},
                            {"FrameCount", "int", false},
                            {"AboutVisible", "bool", true},
                            {"CrashReportPath", "QString", false},
                            {"Version", "QString", false}});
    testing::ExpectMembers(ScreeningRulesViewModel::staticMetaObject,
                           {{"MaxFwhm", "double", true},
                            {"MaxFwhmInPixels", "bool", true},
                            {"MaxFwhmInArcsec", "bool", true},
                            {"MaxFwhmText", "QString", false}});
    // The pane widths and the column count are read-only here: QML changes them through the
    // splitter and resize calls, which apply the limits.
    testing::ExpectMembers(MainViewController::staticMetaObject,
                           {{"viewModel", "halvora::app::MainViewModel*", true},
                            {"sheetColumns", "int", false},
                            {"railWidth", "double", false},
                            {"listPaneWidth", "double", false},
                            {"inspectorWidth", "double", false},
                            {"copyReportText", "QString", false}});
}

TEST(MainWindowContract, ComputedMembersAreAnnouncedWithTheirInputs) {
    MainViewModel vm;
    vm.RulesModel()->SetMaxFwhm(3);
    testing::ExpectNotifies(*vm.RulesModel(), {
        {"MaxFwhmInPixels", [](QObject& o) { static_cast<ScreeningRulesViewModel&>(o).SetMaxFwhmInPixels(true); },
         {"MaxFwhmInPixels", "MaxFwhmText", "MaxFwhmInArcsec"}},
    });
    // Each entry names a property, a change to make and the properties that must be announced
    // after it. StatusBrush and ActiveSortIndex are computed from others, so without their own
    // announcement a binding would keep the old value.
    testing::ExpectNotifies(vm, {
        {"IsError", [](QObject& o) { static_cast<MainViewModel&>(o).SetStatus(QStringLiteral("Broken."), true); },
         {"IsError", "StatusBrush"}},
        {"ViewerMode", [](QObject& o) { static_cast<MainViewModel&>(o).SetViewerMode(true); },
         {"ViewerMode", "ActiveSortIndex"}},
    });
    vm.SetViewerMode(false);  // the list's way of naming rows is shared by every view model
}

// ---- the frame list, the viewer and the contact sheet ----

TEST(MainWindowContract, FrameListViewerAndSheetMembers) {
    testing::ExpectMembers(MainViewModel::staticMetaObject,
                           {{"ListCommon", "QString", false},
                            {"HasListCommon", "bool", false},
                            {"SortLabels", "QStringList", false},
                            {"ViewerSortLabels", "QStringList", false},
                            {"ViewerSortIndex", "int", true},
                            {"Rows", "halvora::app::FrameRowsModel*", false},
                            {"FrameCount", "int", false},
                            {"ShowMosaicAndOpenWith", "bool", false},
                            {"HasWorkflows", "bool", false},
                            {"EditorHandOff", "halvora::app::EditorHandOff*", false},
                            {"SheetDetail", "bool", true},
                            {"SessionStretch", "bool", true},
                            {"ResultSummary", "QString", false}});
    testing::ExpectMembers(EditorHandOff::staticMetaObject, {{"CanEdit", "bool", false}});
    testing::ExpectMembers(StackingViewModel::staticMetaObject,
                           {{"ShownStackTitle", "QString", false},
                            {"ShownStackBadge", "QString", false},
                            {"BackFromStackText", "QString", false},
                            {"CanReturnToStack", "bool", false},
                            {"StackSetNames", "QStringList", false},
                            {"StackDiffShown", "bool", false},
                            {"CanBlinkStacks", "bool", false},
                            {"StackSplitSource", "QImage", false},
                            {"StackSplitPosition", "double", true},  // the divider writes it back
                            {"StackSplitVisible", "bool", false},
                            {"StackSplitLeft", "QString", false},
                            {"StackSplitRight", "QString", false},
                            {"StackBlinkA", "int", true},
                            {"StackBlinkB", "int", true},
                            {"StackBlinking", "bool", false}});
    testing::ExpectMembers(FrameViewer::staticMetaObject,
                           {{"HeroDisplay", "QVariant", false},
                            {"ShowSky", "bool", true},
                            {"HasSkyData", "bool", false},
                            {"HasPicture", "bool", false},
                            {"CanAnnotate", "bool", false},
                            {"HasReference", "bool", false},
                            {"BlinkAligned", "bool", true},
                            {"CanCompareWithBest", "bool", false},
                            {"IsShowingReference", "bool", true},
                            {"ReferenceLabel", "QString", true},
                            {"BlinkAlignText", "QString", true},
                            {"HasBlinkAlignText", "bool", false},
                            {"IsPlaying", "bool", true},
                            {"DisplayPanelOpen", "bool", true},
                            {"HeaderOpen", "bool", true},
                            {"ShowWhiskers", "bool", true},
                            {"ShowProfileStars", "bool", true}});
    testing::ExpectMembers(ViewerPage::staticMetaObject,
                           {{"ShowPlayback", "bool", false},
                            {"FullPath", "QString", false},
                            {"HasWarnings", "bool", false},
                            {"StackShown", "bool", false},
                            {"FrameActionsVisible", "bool", false}});
    testing::ExpectMembers(MainViewController::staticMetaObject,
                           {{"blinking", "bool", false}, {"playing", "bool", false}, {"alignMatrix", "QMatrix4x4", false}});
    // Row members: the frame list's and the sheet's cells.
    FrameRowsModel rows;
    // Row members are model roles and not properties, so they are checked by role name, which is
    // how the cells refer to them.
    testing::ExpectRoles(FrameCells::RoleNames(&rows),
                         {"fullPath", "name", "verdictMark", "hasListMark", "listName", "isManual", "thumbnail", "profile",
                          "isThumbnailLoaded", "hasProfile", "noPreview", "hasWarnings"});
}

// The playback bar stands for more than one frame, counted before the list's filter: a filter
// that leaves one frame on the list, or none, keeps it.
TEST(MainWindowContract, PlaybackFollowsTheFrameCountNotTheFilteredList) {
    const struct {
        int frames;
        const char* filter;
        int listed;
        bool playback;
    } cases[] = {{0, "", 0, false}, {1, "", 1, false}, {2, "", 2, true}, {3, "f2", 1, true}, {3, "nothing", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, filter \"" << c.filter << "\"");
        MainViewModel vm;
        ViewerPage page;
        // The page is attached before the frames arrive, so ShowPlayback has to reflect what is
        // loaded later and not the state at this moment.
        page.SetVm(&vm);
        LoadRows(vm, c.frames);
        EXPECT_EQ(vm.FrameCount(), c.frames);
        vm.SetNameFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(vm.Rows()->Count(), c.listed);
        EXPECT_EQ(page.ShowPlayback(), c.playback);
    }
}

TEST(MainWindowContract, ComputedViewerMembersAreAnnouncedWithTheirInputs) {
    MainViewModel vm;
    // The flag belongs to the class and is shared by all rows, so the test first makes sure that
    // it is off.
    ASSERT_FALSE(FrameRow::ShowFileNames);
    testing::ExpectNotifies(vm, {
        {"ListCommon", [](QObject& o) {
             // Three frames of one filter: the list's common line names it.
             auto& m = static_cast<MainViewModel&>(o);
             // Follows the steps of LoadRows, but with names that differ in their last digit and
             // share filter and exposure, so the rows have something in common to state.
             MainViewModel::PassOutcome outcome;
             for (int i = 1; i <= 3; ++i) {
                 auto r = testing_rows::MeasuredLight("/night/M31_Ha_300s_000" + std::to_string(i) + ".fits");
                 r->Filter = "Ha";
                 r->ExpTime = "300";
                 r->Verdict = "good";
                 m.Enqueue(r, m.ScanGeneration());
             }
             m.DrainPending();
             for (const auto& row : m.AllRows()) outcome.emplace_back(row->Shared(), FrameRow::Judged::Of(row->Result()));
             m.ShowVerdicts(outcome);
             m.ApplyFilter();
         },
         {"ListCommon", "HasListCommon"}},
    });
    EXPECT_FALSE(vm.ListCommon().isEmpty());
    EXPECT_TRUE(vm.HasListCommon());
    testing::ExpectNotifies(*vm.Viewer(), {
        {"HeroDisplay", [](QObject& o) { static_cast<FrameViewer&>(o).SetHeroDisplay(Filled(Qt::red)); },
         {"HeroDisplay", "HasPicture"}},
        {"ReferencePreview", [](QObject& o) { static_cast<FrameViewer&>(o).SetReferencePreview(Filled(Qt::blue)); },
         {"HasReference"}},
        {"BlinkAlignText", [](QObject& o) { static_cast<FrameViewer&>(o).SetBlinkAlignText(QStringLiteral("aligned")); },
         {"BlinkAlignText", "HasBlinkAlignText"}},
    });
    EXPECT_TRUE(vm.Viewer()->HasPicture());
    EXPECT_TRUE(vm.Viewer()->HasReference());
    EXPECT_TRUE(vm.Viewer()->HasBlinkAlignText());
    // FrameCount reaches the page's ShowPlayback.
    MainViewModel more;
    ViewerPage page;
    page.SetVm(&more);
    // The change is made on the view model while the announcement is expected from the page, which
    // is why the function ignores its argument and uses the captured object.
    testing::ExpectNotifies(page, {
        {"FrameCount", [&more](QObject&) { LoadRows(more, 2); }, {"ShowPlayback"}},
    });
    EXPECT_TRUE(page.ShowPlayback());
    // The split picture and its visibility change together: one signal announces both.
    const QMetaObject& meta = StackingViewModel::staticMetaObject;
    EXPECT_EQ(meta.property(meta.indexOfProperty("StackSplitVisible")).notifySignalIndex(),
              meta.property(meta.indexOfProperty("StackSplitSource")).notifySignalIndex());
    EXPECT_FALSE(vm.StackingModel()->StackSplitVisible());
}

TEST(MainWindowContract, EveryRowsListMarkFollowsViewerMode) {
    MainViewModel vm;
    LoadRows(vm);
    FrameColumnsModel cells;
    cells.SetRows(vm.Rows());
    const int mark = FrameCellRole::HasListMark;
    QSignalSpy changed(&cells, &QAbstractItemModel::dataChanged);
    // Going on, off and on again covers both directions of the switch.
    for (const bool viewer : {true, false, true}) {
        changed.clear();
        vm.SetViewerMode(viewer);
        // One signal has to span the first to the last row and include the mark's role. Several
        // partial signals would not count, even if together they covered the list.
        bool covered = false;
        for (const auto& call : changed) {
            const auto from = call[0].value<QModelIndex>(), to = call[1].value<QModelIndex>();
            const auto roles = call[2].value<QList<int>>();
            // No roles named: every role of those rows changed.
            covered = covered || (from.row() == 0 && to.row() == cells.rowCount() - 1 && (roles.isEmpty() || roles.contains(mark)));
        }
        EXPECT_TRUE(covered) << "viewer mode " << viewer;
        for (int r = 0; r < cells.rowCount(); ++r) EXPECT_EQ(cells.data(cells.index(r, 0), mark).toBool(), !viewer) << r;
    }
    vm.SetViewerMode(false);  // the list's way of naming rows is shared by every view model
}

// Rows reach the picture loader, held still so that requests stay visible.
class SheetPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        images_ = std::make_unique<FrameImages>(4);
        // A paused loader keeps requests waiting, so a test can see which rows asked without
        // pictures being delivered meanwhile.
        images_->SetPaused(true);
        FrameRow::Images = images_.get();
    }
    void TearDown() override {
        // The rows reach the loader through a plain static pointer. It is cleared before the
        // loader is destroyed, so that nothing reads a pointer to a deleted object.
        FrameRow::Images = nullptr;
        images_.reset();
    }
    std::unique_ptr<FrameImages> images_;
};

TEST_F(SheetPicturesTest, OnlyTheThumbnailsFirstReadRequestsPictures) {
    MainViewModel vm;
    LoadRows(vm, 2);
    FrameColumnsModel cells;
    cells.SetRows(vm.Rows());
    const auto row = vm.Rows()->At(0);
    const QModelIndex at = cells.index(0, 0);
    const QHash<int, QByteArray> names = cells.roleNames();
    // Finds a role's number from its name, so the test reads the cells by the names that QML uses.
    auto role = [&](const char* name) { return names.key(name); };
    // Reading these three state roles has to stay free of side effects. Otherwise asking whether a
    // picture is there would itself start loading it.
    cells.data(at, role("isThumbnailLoaded"));
    cells.data(at, role("hasProfile"));
    cells.data(at, role("noPreview"));
    EXPECT_FALSE(row->ImagesRequested());
    cells.data(at, role("thumbnail"));
    EXPECT_TRUE(row->ImagesRequested());
    // A dropped thumbnail is asked for again at its next showing.
    row->ReleaseThumbnail();
    EXPECT_FALSE(row->ImagesRequested());
    cells.data(at, role("thumbnail"));
    EXPECT_TRUE(row->ImagesRequested());
    EXPECT_FALSE(vm.Rows()->At(1)->ImagesRequested());
}

TEST_F(SheetPicturesTest, AFrameThatFailedShowsNoPreview) {
    MainViewModel vm;
    auto failed = testing_rows::MeasuredLight("/night/broken.fits");
    // A frame with an error still gets a row. Its cell has to report that there is no preview, and
    // not that a thumbnail is loaded.
    failed->Error = "could not read the file";
    vm.Enqueue(failed, vm.ScanGeneration());
    vm.DrainPending();
    FrameColumnsModel cells;
    cells.SetRows(vm.Rows());
    ASSERT_EQ(cells.rowCount(), 1);
    const QHash<int, QByteArray> names = cells.roleNames();
    EXPECT_TRUE(cells.data(cells.index(0, 0), names.key("noPreview")).toBool());
    EXPECT_FALSE(cells.data(cells.index(0, 0), names.key("isThumbnailLoaded")).toBool());
}

TEST_F(SheetPicturesTest, ScrollingAFiveThousandTileSheetRequestsOnlyTheShownTiles) {
    WarningCounter warnings;
    MainViewModel vm;
    for (int i = 0; i < 5000; ++i) {
        // Counting from 10000 keeps the numbers at five digits, so sorting by name gives the same
        // order as counting.
        auto r = testing_rows::MeasuredLight("/night/L_" + std::to_string(10000 + i) + ".fits");
        r->Verdict = "good";
        vm.Enqueue(r, vm.ScanGeneration());
    }
    while (vm.Rows()->Count() < 5000) vm.DrainPending();
    vm.SetViewMode(1);
    MainViewController controller;
    controller.SetViewModel(&vm);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/ContactSheetPage.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The view model and the controller are passed at creation, so the page's bindings have them
    // from their first evaluation.
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{QStringLiteral("vm"), QVariant::fromValue(&vm)}, {QStringLiteral("controller"), QVariant::fromValue(&controller)}}));
    auto* page = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(page);
    QQuickWindow window;
    window.resize(1200, 800);
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1200, 800));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* lines = qobject_cast<QQuickItem*>(FindByName(page, QStringLiteral("ContactSheetLines")));
    ASSERT_TRUE(lines);
    // Waits until the content is more than four screens high, since the scroll below goes three
    // screens down and shows a fourth.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->property("contentHeight").toDouble() > lines->height() * 4; }, 5000));
    const int columns = controller.SheetColumns();
    ASSERT_GE(columns, 2);
    // The line height is measured from the content rather than assumed. The count is rounded up
    // for a last, partly filled line: five columns give 1000 lines, six give 834.
    const double lineHeight = lines->property("contentHeight").toDouble() / std::ceil(5000.0 / columns);
    // Down three screens and back to the top.
    double furthest = 0;
    // Positions are in screen heights. Coming back up passes tiles that have already been shown,
    // and furthest keeps the lowest point reached.
    for (const double y : {0.0, 1.0, 2.0, 3.0, 1.5, 0.0}) {
        furthest = std::max(furthest, y * lines->height());
        lines->setProperty("contentY", y * lines->height());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Every tile that was on screen asked once; none past the screens shown and the one kept
    // built beyond them.
    const int lastShownLine = int((furthest + lines->height()) / lineHeight);
    for (int line = 0; line <= lastShownLine; ++line)
        for (int c = 0; c < columns && line * columns + c < 5000; ++c)
            EXPECT_TRUE(vm.Rows()->At(line * columns + c)->ImagesRequested()) << "line " << line;
    const int lastBuiltLine = int((furthest + 2 * lines->height()) / lineHeight) + 1;
    int asked = 0;
    for (int r = 0; r < 5000; ++r) {
        asked += vm.Rows()->At(r)->ImagesRequested();
        if (r / columns > lastBuiltLine) {
            EXPECT_FALSE(vm.Rows()->At(r)->ImagesRequested()) << "row " << r;
        }
    }
    // Bounds the total by the tiles of the lines that may have been built, far fewer than the 5000
    // rows.
    EXPECT_LE(asked, (lastBuiltLine + 1) * columns);
    EXPECT_EQ(warnings.Count(), 0);
}

// The sheet's tiles over the view model's lines.
TEST(SheetLines, TilesFollowTheViewModelsLinesAndAPictureRepaintsOneTile) {
    MainViewModel vm;
    for (int i = 0; i < 10; ++i)
        vm.Enqueue(testing_rows::MeasuredLight("/night/f" + std::to_string(10 + i) + ".fits"), vm.ScanGeneration());
    vm.DrainPending();
    FrameRowsModel& rows = *vm.Rows();
    ASSERT_EQ(rows.Count(), 10);
    vm.SetViewMode(1);
    views::SheetLinesModel lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    lines.SetRows(&rows);
    lines.SetLines(vm.SheetRows());
    // Ten frames at four tiles a line make lines of 4, 4 and 2.
    ASSERT_EQ(lines.rowCount(), 3);
    EXPECT_EQ(lines.LineCount(), 3);
    EXPECT_EQ(lines.rowCount(lines.index(0, 0)), 4);
    EXPECT_EQ(lines.rowCount(lines.index(2, 0)), 2);
    // A tile is a child of its line. The outer index is the place within the line and the inner
    // one the line, so this is row 1 * 4 + 1 = 5, the frame f15.
    const QModelIndex tile = lines.index(1, 0, lines.index(1, 0));
    EXPECT_EQ(lines.data(tile, views::FrameCellRole::RowIndex).toInt(), 5);
    EXPECT_EQ(lines.data(tile, FrameRowsModel::FullPathRole).toString(), QStringLiteral("/night/f15.fits"));
    EXPECT_EQ(lines.parent(tile), lines.index(1, 0));

    // A picture arriving: one tile changes, no line is rebuilt.
    QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&lines, &QAbstractItemModel::dataChanged);
    const auto& fifth = rows.At(5);
    fifth->SetImages(QImage(8, 8, QImage::Format_RGB32), {}, true);
    // Storing the picture in the row is one step and announcing it is another; this call makes the
    // sheet repaint the tile.
    rows.ImagesChanged(fifth.get());
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex(), tile);
    EXPECT_TRUE(lines.data(tile, views::FrameCellRole::IsThumbnailLoaded).toBool());

    // Many changes in one pass: one rebuild of the lines, and the tiles follow it.
    vm.SetSheetColumns(5);
    // A frame that sorts first moves every other one place on.
    vm.Enqueue(testing_rows::MeasuredLight("/night/f05.fits"), vm.ScanGeneration());
    vm.DrainPending();
    // Confirms that the new frame took the first place; the index checks that follow depend on the
    // shift by one.
    ASSERT_EQ(rows.At(0)->Result().Path, "/night/f05.fits");
    EXPECT_EQ(resets.count(), 0);
    // Before the rebuild a tile still finds its frame although the list moved on.
    const QModelIndex last = lines.index(1, 0, lines.index(2, 0));
    EXPECT_EQ(lines.data(last, FrameRowsModel::FullPathRole).toString(), QStringLiteral("/night/f19.fits"));
    EXPECT_EQ(lines.data(last, views::FrameCellRole::RowIndex).toInt(), 10);
    // The rebuild changes the lines in place: each line's tiles grow or shrink at its end, and
    // every tile shows the frame now at its place (the model tester checks each step).
    QSignalSpy tilesAdded(&lines, &QAbstractItemModel::rowsInserted);
    QSignalSpy tilesGone(&lines, &QAbstractItemModel::rowsRemoved);
    // The rebuild is put off until the event loop runs, so these turns of the loop let it happen.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(lines.rowCount(), 3);
    // Eleven frames at five a line give 5, 5 and 1. The number of lines stays at three, so the
    // change shows in the tiles alone.
    EXPECT_EQ(lines.rowCount(lines.index(0, 0)), 5);
    EXPECT_EQ(lines.rowCount(lines.index(2, 0)), 1);
    EXPECT_GE(tilesAdded.count(), 2);  // lines 0 and 1 grew from 4 to 5 tiles
    EXPECT_GE(tilesGone.count(), 1);   // line 2 fell from 2 to 1
    for (int r = 0; r < rows.Count(); ++r)
        EXPECT_EQ(lines.data(lines.index(r % 5, 0, lines.index(r / 5, 0)), FrameRowsModel::FullPathRole).toString(),
                  QString::fromStdString(rows.At(r)->Result().Path))
            << r;
    // Zero columns is treated as one, so the eleven frames take eleven lines and no division by
    // zero arises.
    vm.SetSheetColumns(0);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(lines.rowCount(), 11);
    // Leaving the grid view leaves no tiles; a list is told to let go before the lines go.
    EXPECT_TRUE(lines.HasLines());
    std::vector<bool> heldWhileRemoving;
    // Records HasLines at the moment a removal is announced, while the lines are still there,
    // which is when a view has to have let go of them.
    QObject::connect(&lines, &QAbstractItemModel::rowsAboutToBeRemoved, &lines,
                     [&] { heldWhileRemoving.push_back(lines.HasLines()); });
    vm.SetViewMode(2);
    EXPECT_EQ(lines.rowCount(), 0);
    // Exactly one removal is expected, with HasLines already false. A removal per line, or a flag
    // changed afterwards, would give a different list.
    EXPECT_EQ(heldWhileRemoving, std::vector<bool>{false});
    vm.SetViewMode(1);
    EXPECT_TRUE(lines.HasLines());
}

}  // namespace
}  // namespace halvora::app::views
