// What a finished stacking run leaves behind besides the file and its entry: the rail's marks
// follow at once, the comparison opens with a second stack, the new stack's picture and sky
// solution are kept under its key, and a remade stack never shows the picture of the one it
// replaced.
#include <filesystem>

#include <gtest/gtest.h>
#include <QTest>

#include "StackingFixtures.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "support/StackTruth.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using engine::FrameResult;

class StackRunFinishTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    orvella::test::StackTruth truth;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        ASSERT_TRUE(vm.Stacks());
        vm.Stacking().SaveSettings = [] {};
        vm.Stacking().UseGpu = false;
        AppSettings::Current().ShowBuildUp = false;
        AppSettings::Current().KeepStacks = false;
        truth = orvella::test::StackTruth::Make(
            "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
        fs::create_directories(dir / "night");
        for (size_t i = 0; i < truth.Frames.size(); ++i) {
            const fs::path copy = dir / "night" / truth.Frames[i].filename();
            fs::copy_file(truth.Frames[i], copy);
            auto r = std::make_shared<FrameResult>();
            r->Path = copy.string();
            r->ImageType = "LIGHT";
            r->Object = "M31";
            r->Filter = "L";
            r->ExpTime = "300";
            r->DateObs = "2024-01-05T22:00:0" + std::to_string(i);
            r->Width = truth.Width;
            r->Height = truth.Height;
            r->Measured = true;
            r->NStars = 30;
            r->MedianFwhm = i == 0 ? 2.0 : 3.0 + 0.1 * double(i);  // the first is the reference
            r->Verdict = "good";
            if (i == 0) r->Plate = std::make_shared<engine::solve::PlateSolution>(Plate());
            vm.Enqueue(r, vm.ScanGeneration());
        }
        vm.DrainPending();
        vm.RebuildSessions();
        vm.RailModel()->SetRailByTarget(true);
        vm.RailModel()->BuildRail(true);
        ASSERT_EQ(vm.AllRows().size(), truth.Frames.size());
        vm.SetSelectedRow(vm.AllRows().front());
        vm.SetSelectedRows({vm.AllRows().front()});
        // The last frame is judged bad.
        Judge(5, "bad");
    }

    void Judge(size_t row, const std::string& verdict) {
        FrameRow::Judged judged = vm.AllRows()[row]->Verdicts();
        judged.Verdict = verdict;
        vm.AllRows()[row]->SetVerdicts(judged);
    }

    static engine::solve::PlateSolution Plate() {
        engine::solve::PlateSolution plate;
        plate.RaDeg = 10.68;
        plate.DecDeg = 41.27;
        plate.PixelScaleArcsec = 2;
        plate.SensorWidth = 128;
        plate.SensorHeight = 96;
        plate.FovWidthDeg = 128 * 2 / 3600.0;
        plate.FovHeightDeg = 96 * 2 / 3600.0;
        plate.CdXX = -2 / 3600.0 * M_PI / 180;
        plate.CdYY = 2 / 3600.0 * M_PI / 180;
        return plate;
    }

    std::shared_ptr<SessionGroup> TheSession() { return vm.AllRows().front()->Session(); }

    // The rail line that holds the session alone.
    RailNode* SessionNode() {
        for (RailNode* root : vm.RailModel()->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (node->Kind() == RailNode::Session && node->Sessions().size() == 1 &&
                    node->Sessions().front() == TheSession())
                    return node;
        return nullptr;
    }

    void Run(int set) {
        vm.StackingModel()->OpenStackDialog(set, nullptr);
        ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
        ASSERT_EQ(vm.StackDialog()->StackProblem().toStdString(), "");
        ASSERT_TRUE(vm.Stacks()->Find(StackKeyOf(*TheSession(), set)));
    }
};

TEST_F(StackRunFinishTest, TheRailTheComparisonAndTheKeptPictureFollowTheRun) {
    ASSERT_TRUE(TheSession());
    RailNode* node = SessionNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->StackNote(), QString());
    EXPECT_FALSE(vm.StackingModel()->CanCompareStacks());

    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kAll));
    // The same rail line, not rebuilt, now says the session is stacked.
    EXPECT_EQ(SessionNode(), node);
    EXPECT_TRUE(node->StackNote().startsWith(QStringLiteral("Stacked"))) << node->StackNote().toStdString();
    EXPECT_FALSE(vm.StackingModel()->CanCompareStacks());  // one stack: nothing to compare with

    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kGood));
    EXPECT_TRUE(vm.StackingModel()->CanCompareStacks());
    const std::string good = StackKeyOf(*TheSession(), StackSets::kGood);
    // The good stack's picture is kept for the tabs; it carries the reference frame's sky.
    const QImage kept = vm.StackingModel()->CachedStackPicture(good);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept, vm.StackDialog()->StackPicture());
    const auto solution = vm.StackingModel()->CachedStackSolution(good);
    ASSERT_TRUE(solution && solution->HasWcs());
    EXPECT_DOUBLE_EQ(solution->RaDeg, 10.68);
    EXPECT_TRUE(vm.HasSkyData());
}

TEST_F(StackRunFinishTest, ARemadeStackNeverShowsTheReplacedPicture) {
    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kGood));
    const std::string good = StackKeyOf(*TheSession(), StackSets::kGood);
    EXPECT_EQ(vm.Stacks()->Find(good)->Frames, 5);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->SelectStackSetAsync(QString::number(StackSets::kGood)).Future));
    const QImage before = vm.StackDialog()->StackPicture();
    ASSERT_FALSE(before.isNull());

    // The rejected frame judged good after all: the stack is made again of six frames, and the
    // tab shows the new picture, not the one kept of the five.
    Judge(5, "good");
    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kGood));
    EXPECT_EQ(vm.Stacks()->Find(good)->Frames, 6);
    const QImage remade = vm.StackDialog()->StackPicture();
    ASSERT_NE(remade, before);
    vm.StackingModel()->ShowFrame();
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->SelectStackSetAsync(QString::number(StackSets::kGood)).Future));
    EXPECT_EQ(vm.StackDialog()->StackPicture(), remade);
    EXPECT_EQ(vm.StackingModel()->CachedStackPicture(good), remade);
}

}  // namespace
}  // namespace halvora::app
