// Runs, progress, pauses and disposal of the workflow view model over the real engine.
#include <QSignalSpy>

#include "WorkflowFixtures.h"
#include "support/OwnMounts.h"

namespace orvella::test::workflows {
namespace {

class WorkflowRunTest : public ::testing::Test {
protected:
    // The new view model is built before the assignment destroys the old one, and both use the
    // same folder. A test that opens twice therefore ends the first one itself, with Dispose and
    // then WaitForRunEnd.
    void Open(std::vector<std::shared_ptr<Workflow>> flows) {
        vm = std::make_unique<WorkflowViewModel>(SetupOf(folder.Path(), std::move(flows)));
    }
    // Runs after a failed ASSERT as well, so a run still held at a door or a pause is ended before
    // the members go. It also follows tests that have already disposed, so both calls have to bear
    // being repeated. The pointer is null when a test was skipped before it made a view model.
    void TearDown() override {
        if (vm) {
            vm->Dispose();
            vm->WaitForRunEnd();
        }
    }
    // Declared before the view model so that it is destroyed after it: members go in reverse
    // order, and the view model's working files live in here.
    TempFolder folder;
    std::unique_ptr<WorkflowViewModel> vm;
};

TEST_F(WorkflowRunTest, EachFinalStatusText) {
    struct Case {
        const char* Name;
        const char* Target;  // empty: run all
        // Handed to the gradient step as its failure; without a value the step succeeds.
        std::optional<std::string> Failure;
        QString Status;
        bool IsError;
    };
    // A failure is shown as the step's title, a colon and the step's own message, while a run up
    // to a step names that step and says nothing of a result.
    const std::vector<Case> cases = {
        {"result", "", std::nullopt, "Done. Open the result in the editor.", false},
        {"to a step", "grad", std::nullopt, "Done up to Remove the gradient.", false},
        {"failure", "", "the sky is made of cheese", "Remove the gradient: the sky is made of cheese", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SmallFlow flow = MakeSmallFlow();
        flow.Grad->Fail = c.Failure;
        Open({flow.Flow});
        // The test reads the first character, which is the terminator for an empty target. The
        // same condition picks the kind of run below, so a step is selected just when the run
        // needs one.
        if (*c.Target) vm->SetSelectedNodeId(c.Target);
        const QFuture<void> run = *c.Target ? vm->RunSelectedAsync() : vm->RunAllAsync();
        ASSERT_TRUE(Finish(run));
        EXPECT_EQ(vm->Status(), c.Status);
        EXPECT_EQ(vm->StatusIsError(), c.IsError);
        EXPECT_FALSE(vm->Busy());
        EXPECT_TRUE(vm->RunningStep().isEmpty());
        // Ends this case's view model before the next pass replaces it in the same folder.
        vm->Dispose();
        vm->WaitForRunEnd();
    }
}

// The workflow's working folder on a full disk: the step whose picture cannot be kept fails
// with a sentence, nothing stays busy, and with room the same run goes to its end.
TEST_F(WorkflowRunTest, AFullWorkingDiskFailsTheStepAndTheRunWorksOnceThereIsRoom) {
    // The body needs a small disk of its own. Without one the test is skipped; when a child
    // process has already run it, nothing is left to do here; otherwise the mount is in place and
    // the test goes on.
    switch (orvella::testsupport::RerunWithMounts({{"work", orvella::testsupport::MountKind::SmallDisk, 4 * 1024 * 1024}})) {
        case orvella::testsupport::OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
        case orvella::testsupport::OwnMounts::RanInChild: return;
        case orvella::testsupport::OwnMounts::Here: break;
    }
    const fs::path disk = orvella::testsupport::MountedFolder("work");
    SmallFlow flow = MakeSmallFlow();
    // Open would put the working files in the ordinary temporary folder, so the view model is made
    // by hand on the small disk.
    vm = std::make_unique<WorkflowViewModel>(SetupOf(disk, {flow.Flow}));
    {
        // Each block is flushed so that a full disk shows up as a stream failure instead of
        // staying in the buffer. At 4096 bytes a block, 4 MiB takes at most 1024 of them, so the
        // loop ends. The scope closes the file before the run starts.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    // The future finishes although the step fails: the failure is told by the status, not by the
    // future.
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    // The first step's picture cannot be kept: the line names the step and the file.
    EXPECT_TRUE(vm->StatusIsError()) << vm->Status().toStdString();
    // Start and end are checked apart because the path between them differs from run to run.
    EXPECT_TRUE(vm->Status().startsWith(QStringLiteral("Stack L: Could not write "))) << vm->Status().toStdString();
    EXPECT_TRUE(vm->Status().endsWith(QStringLiteral(" (No space left on device)."))) << vm->Status().toStdString();
    EXPECT_EQ(vm->Status().indexOf(QStringLiteral("Exception")), -1) << vm->Status().toStdString();
    EXPECT_FALSE(vm->Busy());
    EXPECT_TRUE(vm->RunningStep().isEmpty());
    EXPECT_FALSE(vm->ResultReady());
    fs::remove(disk / "filler");
    // Same view model and same flow: the earlier error must not stand in the way of a new run.
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
    EXPECT_TRUE(vm->ResultReady());
}

TEST_F(WorkflowRunTest, AnUnchangedRunAgainRunsNoStep) {
    SmallFlow flow = MakeSmallFlow();
    Open({flow.Flow});
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    EXPECT_TRUE(vm->ResultReady());
    EXPECT_TRUE(vm->CanOpenEditor());
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    // One run each after two rounds: the second found every result fresh and still ended with the
    // usual done text.
    EXPECT_EQ(flow.In->Runs, 1);
    EXPECT_EQ(flow.Grad->Runs, 1);
    EXPECT_EQ(flow.Result->Runs, 1);
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
}

TEST_F(WorkflowRunTest, AnIntermediateFractionMovesTheBarButRefreshesNoGraph) {
    SmallFlow flow = MakeSmallFlow();
    // Two doors hold the step on either side of its reported fraction, so the test can look at the
    // view model before and after it without racing the run.
    flow.Grad->Before = std::make_shared<Door>();
    flow.Grad->Fractions = {0.5};
    flow.Grad->After = std::make_shared<Door>();
    Open({flow.Flow});
    // Attached after Open, so signals sent while the view model was being built are not counted.
    QSignalSpy graph(vm.get(), &WorkflowViewModel::GraphChanged);
    const QFuture<void> run = vm->RunAllAsync();
    // The step's start: an indeterminate bar and a refresh.
    ASSERT_TRUE(WaitFor([&] { return flow.Grad->Before->Arrivals() == 1 && vm->RunningStep() == "Remove the gradient"; }));
    EXPECT_FALSE(vm->ProgressKnown());
    EXPECT_EQ(vm->Status(), "Remove the gradient…");
    // Counted while the step is held at the first door, so any growth seen at the second door
    // could come only from the fraction.
    const int refreshes = graph.count();
    flow.Grad->Before->Open();
    ASSERT_TRUE(WaitFor([&] { return flow.Grad->After->Arrivals() == 1 && vm->ProgressKnown(); }));
    // The value reaches the view model some time after the step reports it, hence the wait. 0.5 is
    // exact in binary, so plain equality works.
    ASSERT_TRUE(WaitFor([&] { return vm->Progress() == 0.5; }));
    EXPECT_EQ(graph.count(), refreshes);
    EXPECT_TRUE(vm->CanCancel());
    flow.Grad->After->Open();
    ASSERT_TRUE(Finish(run));
    EXPECT_GT(graph.count(), refreshes);
}

TEST_F(WorkflowRunTest, RunToAStepThatPausesStopsBeforeItEvenWhenFresh) {
    SmallFlow flow = MakeSmallFlow();
    auto review = std::make_shared<StandInReview>(true, 0, 0);
    flow.Flow->Node("grad").Review = ReviewOf(review);
    Open({flow.Flow});
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    // Makes sure the later pause is not owed to a stale step: the gradient is up to date when the
    // second run starts.
    ASSERT_TRUE(flow.Flow->IsFresh(flow.Flow->Node("grad")));
    vm->SetSelectedNodeId("grad");
    vm->SetNodePause(true);
    EXPECT_TRUE(flow.Flow->Node("grad").Pause);
    const QFuture<void> run = vm->RunSelectedAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    EXPECT_EQ(vm->Status(),
              "Paused before Remove the gradient: set it as you like against the preview, then press Continue.");
    EXPECT_TRUE(vm->ShowReviewPane());
    EXPECT_FALSE(vm->CanCancel());
    // The preview is worked out in the background, so the pause alone does not mean that there is
    // a picture to show.
    ASSERT_TRUE(WaitFor([&] { return !vm->ReviewBusy() && !vm->ReviewAfter().IsNull(); }));
    EXPECT_EQ(vm->ReviewNote(), "Stand-in preview");
    vm->ContinueAsync();
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Done up to Remove the gradient.");
    // Once for the full run and once more after Continue, although the step was fresh.
    EXPECT_EQ(flow.Grad->Runs, 2);
    EXPECT_FALSE(vm->Paused());
    EXPECT_TRUE(vm->ReviewAfter().IsNull());
}

TEST_F(WorkflowRunTest, CancelAtAPauseEndsTheRunCancelled) {
    SmallFlow flow = MakeSmallFlow();
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(false, 0, 0));
    flow.Flow->Node("grad").Pause = true;
    Open({flow.Flow});
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    // The answer to the pause is a cancel, which is not an error, and the step waiting behind it
    // must not have run.
    vm->Cancel();
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Cancelled.");
    EXPECT_FALSE(vm->StatusIsError());
    EXPECT_FALSE(vm->Busy());
    EXPECT_FALSE(vm->Paused());
    EXPECT_EQ(flow.Grad->Runs, 0);
}

TEST_F(WorkflowRunTest, TheFirstAnswerToAPauseWins) {
    SmallFlow flow = MakeSmallFlow();
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(false, 0, 0));
    flow.Flow->Node("grad").Pause = true;
    Open({flow.Flow});
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    // Had the later Continue counted, the step would have run once and the status would say done.
    vm->StopHere();
    vm->ContinueAsync();  // too late: the pause was answered
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Cancelled.");
    EXPECT_EQ(flow.Grad->Runs, 0);
}

TEST_F(WorkflowRunTest, SkipAtAPauseSwitchesTheStepOffAndGoesOn) {
    SmallFlow flow = MakeSmallFlow();
    WorkNode& grad = flow.Flow->Node("grad");
    grad.Review = ReviewOf(std::make_shared<StandInReview>(false, 0, 0));
    grad.Pause = true;
    grad.Optional = true;
    Open({flow.Flow});
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    EXPECT_TRUE(vm->CanSkipStep());
    vm->SkipStep();
    ASSERT_TRUE(Finish(run));
    // Skipping at a pause turns the step's own switch off, unlike a skip for a missing tool, which
    // leaves it on.
    EXPECT_FALSE(grad.Enabled);
    EXPECT_EQ(grad.State.Load(), NodeState::Skipped);
    EXPECT_EQ(flow.Grad->Runs, 0);
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
}

// A step to be used whose outside tool cannot run is passed over: the run ends with the plain done
// text, and the step keeps why in its note ("skipped: " and the routing's sentence), which the run
// strip shows as the step's detail.
TEST_F(WorkflowRunTest, AStepSkippedForAMissingToolEndsDoneAndKeepsWhyInItsNote) {
    SmallFlow flow = MakeSmallFlow();
    WorkNode& grad = flow.Flow->Node("grad");
    grad.Tool = "bxt";
    grad.Optional = true;
    // Stands in for the routing: no tool can run, and the sentence below is built from the tool's
    // key, here "bxt".
    flow.Flow->Services.Routing.CanRun = [](const std::string&) { return false; };
    flow.Flow->Services.Routing.Missing = [](const std::string& key) {
        return key + " is not installed; choose it in Settings.";
    };
    Open({flow.Flow});
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    EXPECT_TRUE(grad.Enabled);
    EXPECT_EQ(grad.State.Load(), NodeState::Skipped);
    EXPECT_EQ(flow.Grad->Runs, 0);
    EXPECT_EQ(vm->Status(), QStringLiteral("Done. Open the result in the editor."));
    EXPECT_FALSE(vm->StatusIsError());
    EXPECT_EQ(grad.Note, "skipped: bxt is not installed; choose it in Settings.");
    // Up to another step, the same.
    vm->SetSelectedNodeId("grad");
    ASSERT_TRUE(Finish(vm->RunSelectedAsync()));
    EXPECT_EQ(vm->Status(), QStringLiteral("Done up to ") + QString::fromStdString(grad.Title) + QStringLiteral("."));
}

TEST_F(WorkflowRunTest, ASettingChangedWhileItsStepRunsLeavesItStale) {
    SmallFlow flow = MakeSmallFlow();
    // Holds the step in mid-run, so the new degree arrives after the step has started with the old
    // one.
    flow.Grad->Before = std::make_shared<Door>();
    Open({flow.Flow});
    vm->SetSelectedNodeId("grad");
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return flow.Grad->Before->Arrivals() == 1; }));
    vm->SetGradientDegree(3);
    EXPECT_EQ(WorkOptions(flow.Flow->Node("grad").Options).As<stacking::GradientOptions>()->Degree, 3);
    flow.Grad->Before->Open();
    ASSERT_TRUE(Finish(run));
    // The run finished, but its picture was made with the old degree, so neither the step nor the
    // result counts as up to date. The next run does the step a second time.
    EXPECT_FALSE(flow.Flow->IsFresh(flow.Flow->Node("grad")));
    EXPECT_FALSE(vm->ResultReady());
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    EXPECT_EQ(flow.Grad->Runs, 2);
    EXPECT_TRUE(vm->ResultReady());
}

TEST_F(WorkflowRunTest, RefusedRunsAndSelectionsWhileBusy) {
    SmallFlow flow = MakeSmallFlow();
    SmallFlow other = MakeSmallFlow("other");
    flow.Grad->Before = std::make_shared<Door>();
    Open({flow.Flow, other.Flow});
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return flow.Grad->Before->Arrivals() == 1; }));
    // A refused call returns a future that is already finished. A run really started would still
    // be waiting at the door.
    EXPECT_TRUE(vm->RunAllAsync().isFinished());
    EXPECT_TRUE(vm->RunSelectedAsync().isFinished());
    vm->Select(vm->Items()[1]);
    EXPECT_EQ(vm->SelectedItem(), vm->Items()[0]);
    flow.Grad->Before->Open();
    ASSERT_TRUE(Finish(run));
    // With no step selected there is nothing to run up to, and the status of the last run stays as
    // it was.
    vm->SetSelectedNodeId(QString());
    EXPECT_TRUE(vm->RunSelectedAsync().isFinished());
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
}

// Closing the window at a pause: the run ends, the working folder goes after the runner has
// returned and stays gone, and no step is fresh. Run under the thread sanitizer too.
TEST_F(WorkflowRunTest, CloseAtAPause) {
    SmallFlow flow = MakeSmallFlow();
    flow.Flow->Node("result").Review = ReviewOf(std::make_shared<StandInReview>(false, 0, 0));
    // Has a review but does not pause, so the gradient is the one place where this run stops.
    flow.Flow->Node("result").Pause = false;
    WorkNode& grad = flow.Flow->Node("grad");
    grad.Review = ReviewOf(std::make_shared<StandInReview>(true, 0, 0));
    grad.Pause = true;
    Open({flow.Flow});
    // Copied out first, because the folder is checked after the view model has been disposed.
    const fs::path work = vm->Setup().TemporaryDirectory;
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    ASSERT_TRUE(fs::exists(work));
    vm->Dispose();
    vm->WaitForRunEnd();
    EXPECT_TRUE(run.isFinished());
    EXPECT_FALSE(fs::exists(work));
    // Gives late events and threads a chance to bring the folder back before the second look.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QThread::msleep(50);
    EXPECT_FALSE(fs::exists(work));
    for (const auto& node : flow.Flow->Nodes) EXPECT_FALSE(flow.Flow->IsFresh(node)) << node.Id;
    EXPECT_EQ(flow.Grad->Runs, 0);
}

TEST_F(WorkflowRunTest, DisposeWhenIdleClearsAndDeletesAtOnce) {
    SmallFlow flow = MakeSmallFlow();
    Open({flow.Flow});
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    const fs::path work = vm->Setup().TemporaryDirectory;
    // Shows that the run left files behind, so the folder's absence below is a real deletion. No
    // wait is needed before that check, since no run is going.
    ASSERT_FALSE(fs::is_empty(work / "small"));
    vm->Dispose();
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(flow.Flow->IsFresh(flow.Flow->Node("result")));
}

}  // namespace
}  // namespace orvella::test::workflows
