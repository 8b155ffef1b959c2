// The Mosaic Stitcher resolves a scanned target's choice on its own worker: the main view model's
// road makes the stack on the UI thread meanwhile, hands back its file (the frame cap making a
// stack of its own), then reuses it; a stop ends it as cancelled.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "core/Error.h"
#include "screening/FrameRow.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/MosaicSourceChoices.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "app/stacking/StackDialogViewModel.h"
#include "shell/WorkerFailure.h"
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
                        std::vector<std::string>* texts = nullptr,
                        std::function<void(const std::string&)> onStatus = {}) {
        auto statuses = std::make_shared<std::vector<std::string>>();
        QFuture<std::string> path = QtConcurrent::run([=] {
            return resolve(
                [statuses, onStatus](const std::string& t) {
                    statuses->push_back(t);
                    if (onStatus) onStatus(t);
                },
                stop, caps);
        });
        EXPECT_TRUE(WaitUntilDone(QFuture<void>(path)));
        if (texts) *texts = *statuses;
        return path.result();
    }

    // What the stitcher's job makes of a resolve: its path, a cancel, or the failure's message
    // (the resolver's own exception, as the job catches it on its worker).
    std::string Outcome(const MosaicSourceChoice::PathResolver& resolve, std::stop_token stop,
                        std::function<void(const std::string&)> onStatus = {}) {
        try {
            return "path " + Resolve(resolve, stop, std::nullopt, nullptr, std::move(onStatus));
        } catch (...) {
            try {
                std::rethrow_exception(WorkerFailure(std::current_exception()));
            } catch (const engine::CancelledError&) {
                return "cancelled";
            } catch (const std::exception& e) {
                return std::string("failed: ") + e.what();
            }
        }
    }

    // Leftovers of a stack that was stopped: half-written files anywhere under the scratch folder
    // or the store's folder.
    std::vector<std::string> PartFiles() {
        std::vector<std::string> out;
        for (const fs::path& root : {dir.Path(), fs::path(vm.Stacks()->TemporaryDirectory())}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->path().extension() == ".part") out.push_back(it->path().string());
        }
        return out;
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
    // Stopped before it starts, or as its stack begins (the first status text): either way the
    // stitcher is told of a cancel, nothing is stored and nothing half-written stays behind.
    struct Case {
        const char* Name;
        bool StopFirst;
        bool StopOnStatus;
    } cases[] = {{"stopped before", true, false}, {"stopped as the stack starts", false, true}};
    for (const Case& c : cases) {
        auto stop = std::make_shared<std::stop_source>();
        if (c.StopFirst) stop->request_stop();
        std::function<void(const std::string&)> onStatus;
        if (c.StopOnStatus) onStatus = [stop](const std::string&) { stop->request_stop(); };
        const MosaicSourceChoice::PathResolver resolve = vm.MosaicChoiceRoads().FilterStack(red, 'R');
        EXPECT_EQ(Outcome(resolve, stop->get_token(), onStatus), "cancelled") << c.Name;
        EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*red, 0))) << c.Name;
        EXPECT_TRUE(PartFiles().empty()) << c.Name;
        // The stack slot is free again: the next resolve stacks.
        EXPECT_FALSE(vm.StackDialog()->IsStacking()) << c.Name;
    }
    const std::string path = Resolve(vm.MosaicChoiceRoads().FilterStack(red, 'R'));
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace halvora::app
