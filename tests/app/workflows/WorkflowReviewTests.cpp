// The review while a run waits at a step: the full-size window under a zoomed view with its
// debounce, the folded render loops, failures and the out-of-date mark.
#include "WorkflowFixtures.h"

namespace orvella::test::workflows {
namespace {

class WorkflowReviewTest : public ::testing::Test {
protected:
    // Pauses a run before the gradient step with the given review open and its first preview made.
    void PauseWith(std::shared_ptr<StandInReview> stand) {
        review = std::move(stand);
        flow = MakeSmallFlow();
        WorkNode& grad = flow.Flow->Node("grad");
        grad.Review = ReviewOf(review);
        grad.Pause = true;
        vm = std::make_unique<WorkflowViewModel>(SetupOf(folder.Path(), {flow.Flow}));
        vm->SetDelay([this](int milliseconds, std::function<void()> fn) { timers.push_back({milliseconds, fn}); });
        run = vm->RunAllAsync();
        ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    }
    void WaitForPreview() {
        ASSERT_TRUE(WaitFor([&] { return !vm->ReviewBusy() && !vm->ReviewUpdating() && !vm->ReviewAfter().IsNull(); }));
    }
    // Fires the pending timers in order, as a clock that moved on by their delay would.
    void FireTimers() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& [milliseconds, fn] : due) {
            EXPECT_EQ(milliseconds, 120);
            fn();
        }
    }
    void TearDown() override {
        if (vm) {
            vm->Dispose();
            vm->WaitForRunEnd();
        }
    }
    TempFolder folder;
    SmallFlow flow;
    std::shared_ptr<StandInReview> review;
    std::unique_ptr<WorkflowViewModel> vm;
    QFuture<void> run;
    std::vector<std::pair<int, std::function<void()>>> timers;
};

TEST_F(WorkflowReviewTest, OneWindowAfterTheLastOfManyViewChanges) {
    auto stand = std::make_shared<StandInReview>(true, 6000, 4000);
    stand->PreviewWidth = 1200;
    stand->PreviewHeight = 800;
    PauseWith(stand);
    WaitForPreview();
    EXPECT_EQ(vm->ReviewWidth(), 6000);
    EXPECT_TRUE(vm->ReviewFullSize());
    // 1:1 on the full picture: the preview would be enlarged five times.
    for (int i = 0; i < 20; ++i) vm->ReviewViewChanged(QRectF(2000 + i, 1500, 1200, 800), 1.0);
    ASSERT_EQ(timers.size(), 20u);
    FireTimers();
    ASSERT_TRUE(WaitFor([&] { return !vm->ReviewCrop().IsNull(); }));
    const auto calls = review->WindowCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The visible part and 15 % on every side.
    EXPECT_EQ(calls[0], (std::array<int32_t, 4>{2019 - 180, 1500 - 120, 1560, 1040}));
    EXPECT_EQ(vm->ReviewCropRect(), QRectF(1839, 1380, 1560, 1040));

    // A larger view is shrunk about its centre to at most 4,000,000 pixels.
    vm->ReviewViewChanged(QRectF(1000, 1000, 2500, 1700), 1.0);
    FireTimers();
    ASSERT_TRUE(WaitFor([&] { return review->WindowCalls().size() == 2; }));
    const auto big = review->WindowCalls()[1];
    EXPECT_LE(double(big[2]) * big[3], 4'000'000.0);
    EXPECT_GT(double(big[2]) * big[3], 3'990'000.0);
    EXPECT_NEAR(big[0] + big[2] / 2.0, 1000 + 1250, 1.0);
    EXPECT_NEAR(big[1] + big[3] / 2.0, 1000 + 850, 1.0);

    // Zoomed back out to the whole picture: the window goes.
    vm->ReviewViewChanged(QRectF(0, 0, 6000, 4000), 0.2);
    EXPECT_TRUE(vm->ReviewCrop().IsNull());
    EXPECT_EQ(vm->ReviewCropRect(), QRectF());
}

TEST_F(WorkflowReviewTest, NoWindowForAViewOverTheLimit) {
    auto stand = std::make_shared<StandInReview>(true, 6000, 4000);
    stand->PreviewWidth = 1200;
    stand->PreviewHeight = 800;
    PauseWith(stand);
    WaitForPreview();
    vm->ReviewViewChanged(QRectF(0, 0, 3000, 2000), 0.5);  // 6,000,000 pixels, enlarged 2.5 times
    EXPECT_TRUE(vm->NeedsWindow());
    EXPECT_TRUE(vm->ViewExceedsWindowLimit());
    FireTimers();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(review->WindowCalls().empty());
    EXPECT_TRUE(vm->ReviewCrop().IsNull());
}

TEST_F(WorkflowReviewTest, QuickLiveEditsFoldIntoOneMoreRender) {
    PauseWith(std::make_shared<StandInReview>(true, 0, 0));
    WaitForPreview();
    const int opened = review->Renders;
    review->RenderDoor = std::make_shared<Door>();
    vm->SetGradientDegree(3);
    vm->SetGradientDegree(4);
    vm->SetGradientDegree(1);
    ASSERT_TRUE(WaitFor([&] { return review->RenderDoor->Arrivals() == 1; }));
    EXPECT_TRUE(vm->ReviewUpdating());
    review->RenderDoor->Open();
    ASSERT_TRUE(WaitFor([&] { return !vm->ReviewUpdating(); }));
    EXPECT_LE(review->Renders - opened, 2);
    EXPECT_GE(review->Renders - opened, 1);
}

TEST_F(WorkflowReviewTest, AnEditDuringARenderKeepsTheReviewOutOfDate) {
    PauseWith(std::make_shared<StandInReview>(false, 0, 0));
    WaitForPreview();
    vm->SetGradientDegree(3);
    EXPECT_TRUE(vm->ReviewStale());
    review->RenderDoor = std::make_shared<Door>();
    vm->RenderReviewAsync();  // "Update preview"
    ASSERT_TRUE(WaitFor([&] { return review->RenderDoor->Arrivals() == 1; }));
    vm->SetGradientDegree(4);  // made after the render took the settings
    review->RenderDoor->Open();
    ASSERT_TRUE(WaitFor([&] { return !vm->ReviewBusy(); }));
    EXPECT_TRUE(vm->ReviewStale());
    const QFuture<void> again = vm->RenderReviewAsync();
    ASSERT_TRUE(Finish(again));
    EXPECT_FALSE(vm->ReviewStale());
}

TEST_F(WorkflowReviewTest, AFailedPreviewIsANoteAndContinueStillRuns) {
    auto stand = std::make_shared<StandInReview>(false, 0, 0);
    stand->FailWith = "the preview ran out of sky";
    PauseWith(stand);
    ASSERT_TRUE(WaitFor([&] { return !vm->ReviewBusy() && !vm->ReviewNote().isEmpty() && vm->ReviewNote() != "Stand-in preview"; }));
    EXPECT_EQ(vm->ReviewNote(), "No preview: the preview ran out of sky");
    EXPECT_TRUE(vm->ReviewAfter().IsNull());
    vm->ContinueAsync();
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
    EXPECT_EQ(flow.Grad->Runs, 1);
}

TEST_F(WorkflowReviewTest, AReviewThatCannotOpenIsANote) {
    flow = MakeSmallFlow();
    WorkNode& grad = flow.Flow->Node("grad");
    grad.Review = Reviews::MakerOf([](const PictureMap&, std::stop_token) -> std::shared_ptr<ReviewSession> {
        throw std::logic_error("no session today");
    });
    grad.Pause = true;
    vm = std::make_unique<WorkflowViewModel>(SetupOf(folder.Path(), {flow.Flow}));
    run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused() && !vm->ReviewBusy(); }));
    EXPECT_EQ(vm->ReviewNote(), "No preview: no session today");
    vm->ContinueAsync();
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
}

TEST_F(WorkflowReviewTest, BeforeAndAfterFlags) {
    PauseWith(std::make_shared<StandInReview>(true, 0, 0));
    WaitForPreview();
    EXPECT_TRUE(vm->ReviewIsAfter());
    EXPECT_FALSE(vm->ReviewIsBefore());
    vm->SetShowBefore(true);
    EXPECT_TRUE(vm->ReviewIsBefore());
    EXPECT_EQ(vm->ReviewShown(), vm->ReviewBefore());
    EXPECT_EQ(vm->ReviewWidth(), 120);
}

}  // namespace
}  // namespace orvella::test::workflows
