// The contact sheet on the main view model: the column count's floor, the lines laid out from the
// shown rows, one rebuild per dispatcher pass however many rows arrive, lines changed in place as
// rows come in, and the lines held only while the grid view shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>

#include "viewmodels/MainViewModel.h"
#include "MeasuredLight.h"

namespace halvora::app {
namespace {

constexpr int kGrid = 1, kTable = 2, kSummary = 4;

std::string FramePath(int i) {
    std::string number = std::to_string(i);
    number.insert(0, 4 - number.size(), '0');
    return "/night/L_" + number + ".fits";
}

void AddRows(MainViewModel& vm, int first, int count) {
    for (int i = first; i < first + count; ++i) vm.Enqueue(testing_rows::MeasuredLight(FramePath(i)), vm.ScanGeneration());
    vm.DrainPending();
}

// The lines as the paths of their frames.
std::vector<std::vector<std::string>> Lines(const SheetRowsModel& sheet) {
    std::vector<std::vector<std::string>> lines;
    for (const SheetRow& line : sheet.Items()) {
        lines.emplace_back();
        for (const auto& row : *line.Frames) lines.back().push_back(row->Result().Path);
    }
    return lines;
}

void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(ContactSheet, ColumnsStartAtFourAndNeverFallBelowOne) {
    MainViewModel vm;
    EXPECT_EQ(vm.SheetColumns(), 4);
    const std::pair<int, int> cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {7, 7}, {4, 4}};
    for (const auto& [given, kept] : cases) {
        vm.SetSheetColumns(given);
        EXPECT_EQ(vm.SheetColumns(), kept) << given;
    }
    QSignalSpy changed(&vm, &MainViewModel::SheetColumnsChanged);
    vm.SetSheetColumns(4);
    EXPECT_EQ(changed.count(), 0);
    vm.SetSheetColumns(-1);
    vm.SetSheetColumns(0);  // still one column: no second notice
    EXPECT_EQ(changed.count(), 1);
}

TEST(ContactSheet, LinesHoldConsecutiveShownRows) {
    MainViewModel vm;
    AddRows(vm, 1, 10);
    ASSERT_EQ(vm.Rows()->Count(), 10);
    vm.SetViewMode(kGrid);
    // Entering the grid view builds at once, with the start value of four tiles a line.
    const auto& rows = vm.Rows()->Items();
    std::vector<std::vector<std::string>> expected;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i % 4 == 0) expected.emplace_back();
        expected.back().push_back(rows[i]->Result().Path);
    }
    EXPECT_EQ(Lines(*vm.SheetRows()), expected);
    ASSERT_EQ(vm.SheetRows()->Count(), 3);
    EXPECT_EQ(vm.SheetRows()->At(2).Count(), 2);
    EXPECT_EQ(vm.SheetLineOf(rows[8].get()), 2);
    EXPECT_EQ(vm.SheetLineOf(rows[3].get()), 0);
    EXPECT_EQ(vm.SheetLineOf(rows[4].get()), 1);
    EXPECT_EQ(vm.SheetLineOf(nullptr), -1);
    const auto elsewhere = std::make_shared<FrameRow>(testing_rows::MeasuredLight("/night/other.fits"));
    EXPECT_EQ(vm.SheetLineOf(elsewhere.get()), -1);

    // Three columns: the rebuild waits for the dispatcher, then four lines of 3, 3, 3 and 1.
    vm.SetSheetColumns(3);
    EXPECT_EQ(vm.SheetRows()->Count(), 3);
    Settle();
    ASSERT_EQ(vm.SheetRows()->Count(), 4);
    EXPECT_EQ(vm.SheetRows()->At(3).Count(), 1);
    EXPECT_EQ((*vm.SheetRows()->At(3).Frames)[0], rows[9]);
    EXPECT_EQ(vm.SheetLineOf(rows[8].get()), 2);

    // A narrower filter shows fewer rows, and the sheet follows.
    vm.SetNameFilter(QStringLiteral("L_000"));
    Settle();
    EXPECT_EQ(vm.Rows()->Count(), 9);
    EXPECT_EQ(vm.SheetRows()->Count(), 3);
    // Two builds of the same rows make new lines: a line is its own list.
    const SheetRow before = vm.SheetRows()->At(0);
    vm.BuildSheet();
    EXPECT_FALSE(vm.SheetRows()->At(0) == before);
    EXPECT_EQ(*vm.SheetRows()->At(0).Frames, *before.Frames);
}

// Every announcement the sheet's lines make, of any kind.
struct LineNotices {
    explicit LineNotices(SheetRowsModel* sheet)
        : resets(sheet, &QAbstractItemModel::modelReset),
          inserted(sheet, &QAbstractItemModel::rowsInserted),
          removed(sheet, &QAbstractItemModel::rowsRemoved),
          changed(sheet, &QAbstractItemModel::dataChanged) {}
    int Count() const { return int(resets.count() + inserted.count() + removed.count() + changed.count()); }
    QSignalSpy resets, inserted, removed, changed;
};

TEST(ContactSheet, ABurstOfRowsCostsOneRebuild) {
    MainViewModel vm;
    vm.SetViewMode(kGrid);
    Settle();
    LineNotices rebuilds(vm.SheetRows());
    for (int i = 1; i <= 200; ++i) AddRows(vm, i, 1);
    ASSERT_EQ(vm.Rows()->Count(), 200);
    EXPECT_EQ(rebuilds.Count(), 0);
    Settle();
    EXPECT_EQ(rebuilds.Count(), 1);
    EXPECT_EQ(vm.SheetRows()->Count(), 50);
}

// Rows coming in while the sheet shows change its lines in place: a line whose frames stay the
// same is not announced, the others are announced as changed, new lines are added at the end, and
// the list is never reset (a reset throws a scrolled sheet back to its top).
TEST(ContactSheet, RowsComingInChangeTheLinesInPlace) {
    MainViewModel vm;
    vm.SetViewMode(kGrid);
    AddRows(vm, 10, 10);  // L_0010 .. L_0019: lines of 4, 4 and 2
    Settle();
    ASSERT_EQ(vm.SheetRows()->Count(), 3);
    LineNotices notices(vm.SheetRows());
    const struct {
        const char* what;
        int first, count;
        int changedFrom, changedTo;  // the lines announced as changed (-1: none)
        int insertedFrom, insertedTo;  // the lines added (-1: none)
    } steps[] = {
        {"two rows at the end fill the last line", 20, 2, 2, 2, -1, -1},
        {"five more add two lines", 22, 5, -1, -1, 3, 4},
        {"one that sorts first moves every frame on", 1, 1, 0, 4, -1, -1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        notices.changed.clear();
        notices.inserted.clear();
        AddRows(vm, step.first, step.count);
        Settle();
        EXPECT_EQ(notices.resets.count(), 0);
        EXPECT_EQ(notices.removed.count(), 0);
        if (step.changedFrom < 0) {
            EXPECT_EQ(notices.changed.count(), 0);
        } else {
            ASSERT_EQ(notices.changed.count(), 1);
            EXPECT_EQ(notices.changed[0][0].toModelIndex().row(), step.changedFrom);
            EXPECT_EQ(notices.changed[0][1].toModelIndex().row(), step.changedTo);
        }
        if (step.insertedFrom < 0) {
            EXPECT_EQ(notices.inserted.count(), 0);
        } else {
            ASSERT_EQ(notices.inserted.count(), 1);
            EXPECT_EQ(notices.inserted[0][1].toInt(), step.insertedFrom);
            EXPECT_EQ(notices.inserted[0][2].toInt(), step.insertedTo);
        }
        // The lines are the shown rows, four at a time, whatever was announced.
        const auto lines = Lines(*vm.SheetRows());
        ASSERT_EQ(int(lines.size()), (vm.Rows()->Count() + 3) / 4);
        for (int r = 0; r < vm.Rows()->Count(); ++r)
            EXPECT_EQ(lines[size_t(r / 4)][size_t(r % 4)], vm.Rows()->At(r)->Result().Path) << r;
    }
    // Fewer rows take the lines past the new end away.
    vm.SetFilter(QStringLiteral("bad"));
    Settle();
    EXPECT_EQ(vm.SheetRows()->Count(), 0);
    EXPECT_EQ(notices.resets.count(), 0);
    EXPECT_EQ(notices.removed.count(), 1);
}

TEST(ContactSheet, LinesLiveOnlyWhileTheGridShows) {
    MainViewModel vm;
    AddRows(vm, 1, 10);
    // Outside the grid view nothing is scheduled and no lines are made.
    vm.SetSheetColumns(5);
    Settle();
    EXPECT_EQ(vm.SheetRows()->Count(), 0);

    vm.SetViewMode(kGrid);
    EXPECT_EQ(vm.SheetRows()->Count(), 2);
    // A rebuild pending when the table view opens is dropped; coming back builds at once.
    AddRows(vm, 11, 3);
    vm.SetViewMode(kTable);
    EXPECT_EQ(vm.SheetRows()->Count(), 0);
    QSignalSpy rebuilds(vm.SheetRows(), &QAbstractItemModel::modelReset);
    Settle();
    EXPECT_EQ(rebuilds.count(), 0);
    EXPECT_EQ(vm.SheetRows()->Count(), 0);
    vm.SetViewMode(kGrid);
    EXPECT_EQ(vm.SheetRows()->Count(), 3);

    vm.SetViewMode(kSummary);
    EXPECT_EQ(vm.SheetRows()->Count(), 0);
    vm.SetViewMode(kGrid);
    EXPECT_EQ(vm.SheetRows()->Count(), 3);
    // Clearing the results empties the sheet at once.
    vm.ClearResults();
    EXPECT_EQ(vm.SheetRows()->Count(), 0);
    Settle();
    EXPECT_EQ(vm.SheetRows()->Count(), 0);
}

}  // namespace
}  // namespace halvora::app
