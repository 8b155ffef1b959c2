// Verdicts shown a slice at a time: rows that arrive between two slices move the shown rows, and
// every judged row is still announced at the place it holds then.
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QTest>

#include "viewmodels/MainViewModel.h"
#include "MeasuredLight.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;

FramePtr Light(const std::string& path) { return testing_rows::MeasuredLight(path); }

TEST(VerdictStepsTest, RowsArrivingBetweenSlicesKeepTheAnnouncementsInPlace) {
    MainViewModel vm;
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<FramePtr> judged;
    for (int i = 0; i < 1200; ++i) judged.push_back(Light("/n/f" + std::to_string(10000 + i) + ".fits"));
    for (const FramePtr& r : judged) vm.Enqueue(r, vm.ScanGeneration());
    while (vm.AllRows().size() < judged.size()) vm.DrainPending();
    vm.ApplyFilter();

    MainViewModel::PassOutcome outcome;
    for (const FramePtr& r : judged) {
        FrameRow::Judged fields;
        fields.Verdict = "bad";
        fields.Reasons = {"Trailed 40%"};
        outcome.emplace_back(r, fields);
    }
    std::set<const FrameRow*> announced;
    QObject::connect(vm.Rows(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
        for (int i = first.row(); i <= last.row(); ++i) announced.insert(vm.Rows()->At(i).get());
    });
    const QFuture<void> shown = vm.ShowVerdictsInSteps(std::move(outcome)).Future;
    ASSERT_FALSE(shown.isFinished());  // it yielded after its first slice
    // Rows named to sort first arrive now and push every shown row down.
    for (int i = 0; i < 10; ++i) vm.Enqueue(Light("/a/early" + std::to_string(i) + ".fits"), vm.ScanGeneration());
    vm.DrainPending();
    ASSERT_EQ(vm.Rows()->At(0)->Name(), QStringLiteral("early0.fits"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isFinished(); }, 10000));

    int missing = 0;
    for (const auto& row : vm.AllRows()) {
        if (row->Result().Path.rfind("/n/", 0) != 0) continue;
        EXPECT_EQ(row->Verdicts().Verdict, "bad");
        if (!announced.count(row.get())) ++missing;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(vm.BadCount(), 1200);
    EXPECT_EQ(vm.FrameCount(), 1210);
}

}  // namespace
}  // namespace halvora::app
