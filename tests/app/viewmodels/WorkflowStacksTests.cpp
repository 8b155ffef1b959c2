// The stacks workflows stand on, made through the main view model over generated frames: a missing
// stack is made and stored with the workflow's caption, then reused; a deleted file, a restack
// letter or another cap make it again; CancelStack and the workflow's own stop end it without an
// entry or a ".part" file; a second stack while one runs, and a missing store, are refused.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>

#include "core/Error.h"
#include "screening/FrameRow.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/WorkflowSources.h"
#include "support/StackTruth.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using Result = std::shared_ptr<std::optional<StackEntry>>;

// The road's failure as its sentence; empty when it ended well, "cancelled" when it was cancelled.
std::string Outcome(const QFuture<void>& future) {
    EXPECT_TRUE(WaitUntilDone(future));
    try {
        QFuture<void>(future).waitForFinished();
    } catch (const engine::CancelledError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class WorkflowStackTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    std::shared_ptr<SessionGroup> red;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        vm.Stacking().SaveSettings = [] {};
        vm.Stacking().UseGpu = false;
        red = GeneratedRedSession(dir, "M 31", 11);
    }

    QFuture<void> Ensure(Result result, std::function<void(const QString&)> progress = {},
                         std::shared_ptr<std::set<char>> restack = nullptr, int cap = 0, std::stop_token stop = {}) {
        return vm.EnsureFilterStackAsync(red, 'R', std::move(progress), stop, std::move(restack), std::nullopt, cap,
                                         std::move(result))
            .Future;
    }
    void NoPartFiles() {
        if (!fs::exists(vm.Stacks()->TemporaryDirectory())) return;
        for (const auto& file : fs::recursive_directory_iterator(vm.Stacks()->TemporaryDirectory()))
            EXPECT_NE(file.path().extension(), ".part") << file.path();
    }
};

TEST_F(WorkflowStackTest, AMissingStackIsMadeStoredAndThenReused) {
    auto made = std::make_shared<std::optional<StackEntry>>();
    QStringList texts;
    ASSERT_EQ(Outcome(Ensure(made, [&](const QString& t) { texts << t; })), "");
    ASSERT_TRUE(*made);
    EXPECT_EQ((*made)->Key, StackKeyOf(*red, 0));
    EXPECT_EQ((*made)->Frames, 4);
    EXPECT_EQ((*made)->Caption, "Stack of 4 good frames \u00B7 for a workflow");
    EXPECT_FALSE((*made)->Kept);
    EXPECT_TRUE(fs::exists((*made)->Path));
    EXPECT_EQ(vm.Stacks()->Find((*made)->Key)->Path, (*made)->Path);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.front(), QStringLiteral("Stacking Red (4 frames)…"));
    EXPECT_FALSE(vm.StackDialog()->IsStacking());
    NoPartFiles();

    // Stored: handed back without stacking.
    auto again = std::make_shared<std::optional<StackEntry>>();
    QStringList none;
    ASSERT_EQ(Outcome(Ensure(again, [&](const QString& t) { none << t; })), "");
    ASSERT_TRUE(*again);
    EXPECT_EQ((*again)->Path, (*made)->Path);
    EXPECT_TRUE(none.isEmpty());

    // A restack letter makes it once more and is used up; a deleted file makes it again too.
    auto restack = std::make_shared<std::set<char>>(std::set<char>{'R', 'G'});
    auto remade = std::make_shared<std::optional<StackEntry>>();
    ASSERT_EQ(Outcome(Ensure(remade, {}, restack)), "");
    EXPECT_EQ(*restack, (std::set<char>{'G'}));
    fs::remove((*remade)->Path);
    auto after = std::make_shared<std::optional<StackEntry>>();
    ASSERT_EQ(Outcome(Ensure(after, {}, restack)), "");
    EXPECT_TRUE(fs::exists((*after)->Path));
    EXPECT_EQ((*after)->Key, (*made)->Key);

    // A cap below the set's frames is its own (matched) stack of that many frames.
    auto capped = std::make_shared<std::optional<StackEntry>>();
    ASSERT_EQ(Outcome(Ensure(capped, {}, nullptr, 3)), "");
    EXPECT_EQ((*capped)->Key, CappedStackKey(StackKey(*red), 0, 4, 3));
    EXPECT_EQ((*capped)->Frames, 3);
    EXPECT_EQ((*capped)->Caption, "Stack of 3 sharpest good frames, matched in depth \u00B7 for a workflow");
}

TEST_F(WorkflowStackTest, CancelStackAndTheWorkflowsStopEndItWithoutAnEntryOrAPartFile) {
    for (const bool byDialog : {true, false}) {
        std::stop_source stop;
        bool asked = false;
        auto made = std::make_shared<std::optional<StackEntry>>();
        const std::string outcome = Outcome(Ensure(
            made,
            [&](const QString& t) {
                // Asked as the stack starts, so the run cannot end before the request arrives.
                if (asked || !t.startsWith(QStringLiteral("Stacking Red ("))) return;
                asked = true;
                if (byDialog) vm.StackingModel()->CancelStack();
                else stop.request_stop();
            },
            nullptr, 0, stop.get_token()));
        EXPECT_TRUE(asked);
        EXPECT_EQ(outcome, "cancelled") << byDialog;
        EXPECT_FALSE(*made);
        EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*red, 0)).has_value());
        EXPECT_FALSE(vm.StackDialog()->IsStacking());
        NoPartFiles();
    }
}

TEST_F(WorkflowStackTest, ASecondStackWhileOneRunsIsRefused) {
    std::string second;
    bool tried = false;
    auto made = std::make_shared<std::optional<StackEntry>>();
    QFuture<void> other;
    const std::string first = Outcome(Ensure(made, [&](const QString&) {
        if (tried) return;
        tried = true;
        other = Ensure(std::make_shared<std::optional<StackEntry>>());
    }));
    EXPECT_EQ(first, "");
    ASSERT_TRUE(tried);
    EXPECT_EQ(Outcome(other), "The main window is busy: try again when it has finished.");
    EXPECT_TRUE(*made);
}

TEST(WorkflowStackStoreTest, WithoutTheScanStoreItFails) {
    MainViewModel vm;
    auto group = Session("k", "M 31", "Red", "2024-01-05");
    const QFuture<void> road =
        vm.EnsureFilterStackAsync(group, 'R', {}, {}, nullptr, std::nullopt, 0, nullptr).Future;
    EXPECT_EQ(Outcome(road), "The scan store is not available.");
}

}  // namespace
}  // namespace halvora::app
