// Frames scanned from their headers alone are measured where they stand before a stack of chosen
// frames: progress in the dialog's phase line, the rows taking the new results (stored in the
// scan cache), Cancel, and nothing to do when every frame is measured.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "StackingFixtures.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "stores/ScanCache.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackHeader.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "support/StackTruth.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using engine::FrameResult;

// Runs a MainViewModel over six small generated star frames, with a scan cache of its own in a
// scratch folder. A test first lists the frames as rows through ScanHeadersOnly, then opens the
// stack dialog on them, then waits either for MeasureStackFramesAsync alone or for the whole
// RunStackAsync. The measuring call answers through a shared bool, which says whether the stack
// may go on, and through the dialog's phase, busy flag and problem text. Signal handlers are
// connected before the run starts, because those states change and pass while it is under way.
class StackMeasureTest : public ::testing::Test {
protected:
    // Declared before the view model so that it is destroyed after it: the cache database lies in
    // this folder.
    Scratch dir;
    MainViewModel vm;
    orvella::test::StackTruth truth;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // cache without checking it.
        ASSERT_TRUE(vm.Cache());
        vm.Stacking().SaveSettings = [] {};
        // Keeps the runs independent of the machine's graphics hardware.
        vm.Stacking().UseGpu = false;
        // The count of 6 is repeated in the tests' frame counts and phase texts, so they must
        // change together.
        truth = orvella::test::StackTruth::Make(
            "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    }

    // The frames as a header-only scan lists them, all picked; `measured` of them already measured.
    void ScanHeadersOnly(size_t measured) {
        // The first frames in order count as measured: with 2, frames 0 and 1 carry results and
        // frames 2 to 5 are left to measure.
        for (size_t i = 0; i < truth.Frames.size(); ++i) {
            auto r = std::make_shared<FrameResult>();
            r->Path = truth.Frames[i].string();
            r->ImageType = "LIGHT";
            r->Object = "M31";
            r->Filter = "L";
            r->ExpTime = "300";
            // One digit is appended, giving 22:00:00 to 22:00:05: distinct times within one night,
            // valid for up to ten frames.
            r->DateObs = "2024-01-05T22:00:0" + std::to_string(i);
            r->Width = truth.Width;
            r->Height = truth.Height;
            if (i < measured) {
                r->Measured = true;
                r->NStars = 30;
                r->MedianFwhm = 3;
            }
            vm.Enqueue(r, vm.ScanGeneration());
        }
        vm.DrainPending();
        vm.RebuildSessions();
        // A fatal failure here leaves only this helper; the calling test goes on with no rows
        // picked.
        ASSERT_EQ(vm.AllRows().size(), truth.Frames.size());
        vm.SetSelectedRow(vm.AllRows().front());
        vm.SetSelectedRows(vm.AllRows());
    }

    StackDialogViewModel& Dialog() { return *vm.StackDialog(); }
};

TEST_F(StackMeasureTest, UnmeasuredChosenFramesAreMeasuredWithProgressAndStored) {
    ScanHeadersOnly(0);
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    ASSERT_EQ(d.StackFrameCount(), 6);
    QStringList phases;
    QObject::connect(&d, &StackDialogViewModel::StackPhaseChanged, [&] {
        // Keeps each run of equal texts once, and ignores texts set while the dialog is not
        // stacking.
        if (d.IsStacking() && (phases.isEmpty() || phases.back() != d.StackPhase())) phases << d.StackPhase();
    });
    // Starts as the opposite of the expected answer, so the check proves that the call wrote it.
    auto goOn = std::make_shared<bool>(false);
    ASSERT_TRUE(WaitUntilDone(vm.MeasureStackFramesAsync(goOn).Future));
    EXPECT_TRUE(*goOn) << d.StackProblem().toStdString();
    EXPECT_FALSE(d.IsStacking());
    ASSERT_FALSE(phases.isEmpty());
    EXPECT_EQ(phases.front(), QStringLiteral("Measuring the frames - 1 of 6"));
    // The counter must not step past the last frame once that one is done.
    for (const QString& phase : phases) EXPECT_FALSE(phase.contains(QStringLiteral(" 7 of"))) << phase.toStdString();
    EXPECT_EQ(d.StackFrameCount(), 6);
    for (const auto& row : vm.AllRows()) {
        EXPECT_TRUE(row->Result().Measured) << row->Result().Path;
        EXPECT_GT(row->Result().NStars, 0) << row->Result().Path;
        // The new result is in the scan cache, measured.
        ASSERT_TRUE(vm.Cache()->Flush(std::chrono::seconds(10)));
        // The flush above comes first because a result still waiting to be written could be missed
        // here.
        EXPECT_TRUE(vm.Cache()->TryGet(row->Result().Path, true, false, std::nullopt)) << row->Result().Path;
    }
    EXPECT_EQ(vm.SelectedRow(), vm.AllRows().front());
}

TEST_F(StackMeasureTest, CancelStopsTheMeasuringAndSaysSo) {
    ScanHeadersOnly(0);
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    // Cancelled as soon as the measuring starts: nothing more is taken up.
    QObject::connect(&d, &StackDialogViewModel::IsStackingChanged, [&] {
        // The handler runs inside the signal itself, so the cancel arrives as the flag goes up;
        // the check skips the second signal, when the flag falls.
        if (d.IsStacking()) vm.StackingModel()->CancelStack();
    });
    auto goOn = std::make_shared<bool>(true);
    ASSERT_TRUE(WaitUntilDone(vm.MeasureStackFramesAsync(goOn).Future));
    EXPECT_FALSE(*goOn);
    EXPECT_FALSE(d.IsStacking());
    EXPECT_EQ(d.StackProblem(), QStringLiteral("Cancelled."));
}

TEST_F(StackMeasureTest, MeasuredFramesNeedNothingAndTheRunMeasuresFirst) {
    ScanHeadersOnly(6);
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    bool busy = false;
    // Latches, so even a brief busy spell that is over before the future completes would be
    // caught.
    QObject::connect(&Dialog(), &StackDialogViewModel::IsStackingChanged, [&] { busy = busy || Dialog().IsStacking(); });
    auto goOn = std::make_shared<bool>(false);
    ASSERT_TRUE(WaitUntilDone(vm.MeasureStackFramesAsync(goOn).Future));
    EXPECT_TRUE(*goOn);
    EXPECT_FALSE(busy);
}

// Only the four unmeasured frames are counted in the phase text, "1 of 4", yet the stored stack
// holds all six.
TEST_F(StackMeasureTest, AStackOfChosenHeaderOnlyFramesMeasuresThemThenStacks) {
    ScanHeadersOnly(2);
    AppSettings::Current().KeepStacks = false;
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    bool measuredPhase = false;
    QObject::connect(&d, &StackDialogViewModel::StackPhaseChanged, [&] {
        // Latched because later phases replace this text before the run ends.
        measuredPhase = measuredPhase || d.StackPhase() == QStringLiteral("Measuring the frames - 1 of 4");
    });
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
    EXPECT_TRUE(measuredPhase);
    EXPECT_EQ(d.StackProblem().toStdString(), "");
    const auto session = vm.AllRows().front()->Session();
    ASSERT_TRUE(session);
    const auto entry = vm.Stacks()->Find(StackKeyOf(*session, StackSets::kChosen));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Frames, 6);
}

// One header-only frame picked: the dialog opens on the frames matching its filter, target and
// folder; they are measured, stacked and kept under the chosen set's key, label and file name.
TEST_F(StackMeasureTest, AMatchedStackIsStoredAndLabelledAsChosenFrames) {
    // The kept stack goes beside the frames: copies of them in this test's own folder.
    fs::create_directories(dir / "lights");
    // Taken by reference: the list itself now names the copies, so this must come before
    // ScanHeadersOnly reads the paths.
    for (auto& frame : truth.Frames) {
        const fs::path copy = dir / "lights" / frame.filename();
        fs::copy_file(frame, copy);
        frame = copy;
    }
    ScanHeadersOnly(0);
    // Narrows the pick from all six rows to one; the six frames counted below come from the shared
    // filter, target and folder.
    vm.SetSelectedRows({vm.AllRows().front()});
    AppSettings::Current().KeepStacks = true;
    vm.StackingModel()->OpenStackDialog(std::nullopt, nullptr);
    StackDialogViewModel& d = Dialog();
    ASSERT_EQ(d.StackFrameSet(), StackSets::kMatched);
    ASSERT_EQ(d.StackFrameCount(), 6);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
    EXPECT_EQ(d.StackProblem().toStdString(), "");
    EXPECT_EQ(d.StackFrameSet(), StackSets::kMatched);  // the dialog's choice is left as it was
    const auto session = vm.AllRows().front()->Session();
    ASSERT_TRUE(session);
    EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*session, StackSets::kMatched)));
    const auto entry = vm.Stacks()->Find(StackKeyOf(*session, StackSets::kChosen));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Frames, 6);
    EXPECT_TRUE(entry->Kept);
    EXPECT_EQ(fs::path(entry->Path).filename().string(), FriendlyStackName(*session, StackSets::kChosen));
    EXPECT_NE(entry->Path.find("_chosen_stack.fits"), std::string::npos) << entry->Path;
    // Searching backwards from position 0 can match only at the start, so this tests the caption's
    // prefix and leaves the rest open.
    EXPECT_EQ(entry->Caption.rfind("Stack of 6 frames (chosen frames) \u00B7 ", 0), 0u) << entry->Caption;
    EXPECT_TRUE(d.ShownStackDetail().startsWith(QStringLiteral("Stack of 6 frames (chosen frames)")))
        << d.ShownStackDetail().toStdString();
}

}  // namespace
}  // namespace halvora::app
