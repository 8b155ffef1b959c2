// The Mosaic Stitcher resolves a scanned target's choice on its own worker: the main view model's
// road makes the stack on the UI thread meanwhile, hands back its file (the frame cap making a
// stack of its own), then reuses it; a stop ends it as cancelled.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "core/Error.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "viewmodels/FrameRow.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/MosaicSourceChoices.h"
#include "viewmodels/StackingSession.h"
#include "viewmodels/StoredStacks.h"
#include "support/StackTruth.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;

class MosaicSourceRoadTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    std::shared_ptr<SessionGroup> red;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        vm.Stacking().SaveSettings = [] {};
        vm.Stacking().UseGpu = false;
        red = GeneratedRedSession(dir, "M 33", 5);
    }

    // Runs the resolver on a worker, as the stitcher does, while this (UI) thread serves events.
    std::string Resolve(const MosaicSourceChoice::PathResolver& resolve, std::stop_token stop = {},
                        std::optional<MosaicSourceChoice::FrameCaps> caps = std::nullopt,
                        std::vector<std::string>* texts = nullptr) {
        auto statuses = std::make_shared<std::vector<std::string>>();
        QFuture<std::string> path = QtConcurrent::run([=] {
            return resolve([statuses](const std::string& t) { statuses->push_back(t); }, stop, caps);
        });
        EXPECT_TRUE(WaitUntilDone(QFuture<void>(path)));
        if (texts) *texts = *statuses;
        return path.result();
    }
};

TEST_F(MosaicSourceRoadTest, AFilterChoiceIsStackedOnTheUiThreadThenReused) {
    const MosaicChoiceMakers roads = vm.MosaicChoiceRoads();
    const MosaicSourceChoice::PathResolver resolve = roads.FilterStack(red, 'R');
    std::vector<std::string> texts;
    const std::string path = Resolve(resolve, {}, std::nullopt, &texts);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(vm.Stacks()->Find(StackKeyOf(*red, 0))->Path, path);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Stacking Red (4 frames)\u2026");
    // Stored now: the same file, nothing stacked.
    std::vector<std::string> none;
    EXPECT_EQ(Resolve(resolve, {}, std::nullopt, &none), path);
    EXPECT_TRUE(none.empty());
    // A cap for the role below its frames is a stack of its own.
    const std::string capped = Resolve(resolve, {}, MosaicSourceChoice::FrameCaps{{"R", 3}, {"G", 2}});
    EXPECT_NE(capped, path);
    EXPECT_TRUE(fs::exists(capped));
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(MosaicSourceRoadTest, AStoppedResolveIsCancelled) {
    std::stop_source stop;
    stop.request_stop();
    const MosaicSourceChoice::PathResolver resolve = vm.MosaicChoiceRoads().FilterStack(red, 'R');
    std::string outcome;
    try {
        outcome = "path " + Resolve(resolve, stop.get_token());
    } catch (const engine::CancelledError&) {
        outcome = "cancelled";
    } catch (const std::exception& e) {
        outcome = std::string("failed: ") + e.what();
    }
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*red, 0)));
}

}  // namespace
}  // namespace halvora::app
