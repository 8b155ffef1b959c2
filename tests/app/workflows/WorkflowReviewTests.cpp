// The review while a run waits at a step: the full-size window under a zoomed view with its
// debounce, the folded render loops, failures and the out-of-date mark.
#include "WorkflowFixtures.h"

#include <QSignalSpy>

#include "engine/edit/CropOptions.h"
#include "shell/CrashReports.h"
#include "workflow/FinishingSteps.h"

namespace orvella::test::workflows {
namespace {

// Counts the crash reports written while it lives.
class CrashWatch {
public:
    CrashWatch() {
        CrashReports::ResetForTests();
        subscription_ = CrashReports::Subscribe([this](const std::filesystem::path&) { ++count_; });
    }
    ~CrashWatch() {
        CrashReports::Unsubscribe(subscription_);
        CrashReports::ResetForTests();
    }
    int Count() const { return count_; }

private:
    int subscription_ = 0;
    int count_ = 0;
};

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
    const CrashWatch crashes;
    PauseWith(stand);
    ASSERT_TRUE(WaitFor([&] { return !vm->ReviewBusy() && !vm->ReviewNote().isEmpty() && vm->ReviewNote() != "Stand-in preview"; }));
    EXPECT_EQ(vm->ReviewNote(), "No preview: the preview ran out of sky");
    EXPECT_TRUE(vm->ReviewAfter().IsNull());
    vm->ContinueAsync();
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
    EXPECT_EQ(flow.Grad->Runs, 1);
    EXPECT_EQ(crashes.Count(), 0);
}

// A render that fails in a way no note names is a fault of the program: it goes to a crash report,
// the note keeps the preview's description, and the pause goes on.
TEST_F(WorkflowReviewTest, AFaultInThePreviewGoesToACrashReportAndThePauseGoesOn) {
    auto stand = std::make_shared<StandInReview>(false, 0, 0);
    stand->FailWith = "the tone mask needs four scales";
    stand->FailAsFault = true;
    const CrashWatch crashes;
    PauseWith(stand);
    ASSERT_TRUE(WaitFor([&] { return crashes.Count() == 1 && !vm->ReviewBusy() && !vm->ReviewUpdating(); }));
    EXPECT_EQ(vm->ReviewNote(), "Stand-in preview");
    EXPECT_TRUE(vm->ReviewAfter().IsNull());
    EXPECT_TRUE(vm->Paused());
    vm->ContinueAsync();
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
    EXPECT_EQ(flow.Grad->Runs, 1);
}

// A session that cannot open: a failure the preview names is its note; a fault of the program goes
// to a crash report and leaves no note. Either way the pause goes on and Continue runs the step.
TEST_F(WorkflowReviewTest, AReviewThatCannotOpenIsANoteOrACrashReport) {
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* note;
        int reports;
    } cases[] = {
        {"an upstream step gave no picture", [] { throw InvalidOperationError("no session today"); },
         "No preview: no session today", 0},
        {"a fault of the program", [] { throw std::logic_error("no session today"); }, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CrashWatch crashes;
        flow = MakeSmallFlow();
        WorkNode& grad = flow.Flow->Node("grad");
        grad.Review = Reviews::MakerOf([fail = c.fail](const PictureMap&, std::stop_token) -> std::shared_ptr<ReviewSession> {
            fail();
            return nullptr;
        });
        grad.Pause = true;
        vm = std::make_unique<WorkflowViewModel>(SetupOf(folder.Path(), {flow.Flow}));
        run = vm->RunAllAsync();
        ASSERT_TRUE(WaitFor([&] { return vm->Paused() && !vm->ReviewBusy(); }));
        ASSERT_TRUE(WaitFor([&] { return crashes.Count() == c.reports; }));
        EXPECT_EQ(vm->ReviewNote(), c.note);
        vm->ContinueAsync();
        ASSERT_TRUE(Finish(run));
        EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
        EXPECT_EQ(crashes.Count(), c.reports);
        vm->Dispose();
        vm->WaitForRunEnd();
        vm.reset();
    }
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

// ---- The crop step's own review ----

// in (a 160 × 120 stack whose frames left a black border: 12 px left, 8 top, 12 right, 8
// bottom) → the crop step → result.
class WorkflowCropReview : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 160, kHeight = 120;
    void SetUp() override {
        FlowBuilder b("crop");
        input = b.Step("in", "Stack L", NodeKind::Input);
        b.Last().Run = [this](NodeRun&, const WorkOptions&) {
            ++input->Runs;
            std::vector<float> plane(size_t(kWidth) * kHeight, 0.0f);
            for (int32_t y = 8; y < kHeight - 8; ++y)
                for (int32_t x = 12; x < kWidth - 12; ++x)
                    plane[size_t(y) * kWidth + size_t(x)] = 0.2f + 0.0005f * float((x * 7 + y * 13) % 31);
            PictureMap outputs;
            outputs.Set("main", WorkPicture::Of("stack", PlaneList{std::move(plane)}, kWidth, kHeight, false));
            return outputs;
        };
        flow = b.Done();
        flow->Nodes.push_back(WorkflowRecipes::Crop("crop", "Crop", From("in"), {}));
        b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("crop")}});
        vm = std::make_unique<WorkflowViewModel>(SetupOf(folder.Path(), {flow}));
    }
    void TearDown() override {
        vm->Dispose();
        vm->WaitForRunEnd();
    }
    edit::CropOptions Stored() { return *flow->Node("crop").Options.As<edit::CropOptions>(); }

    TempFolder folder;
    std::shared_ptr<Workflow> flow;
    std::shared_ptr<StepControl> input;
    std::unique_ptr<WorkflowViewModel> vm;
};

// "Set crop on picture…" runs what the crop needs and pauses at its review, where the panel takes
// the review's size and the covered area; a box drawn there is stored without refreshing the
// graph, and the run that goes on crops to it.
TEST_F(WorkflowCropReview, SetCropOnPicturePausesAtTheReviewWhereABoxIsStoredAndUsed) {
    // With another step selected it does nothing.
    vm->SetSelectedNodeId("in");
    EXPECT_TRUE(vm->AdjustCropStepAsync().isFinished());
    EXPECT_EQ(input->Runs, 0);
    EXPECT_FALSE(vm->Busy());

    vm->SetSelectedNodeId("crop");
    const QFuture<void> run = vm->AdjustCropStepAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused() && vm->IsReviewCropping(); }));
    EXPECT_EQ(input->Runs, 1);
    // Auto-trim on: the selection is the covered area found in the review's picture, 2 px inside
    // the border the stack has (12 + 2 at the sides, 8 + 2 at the top), at the picture's own 4 : 3
    // aspect: the whole 132 px width over 99 of the 100 rows left.
    const QRectF covered = vm->CropSelection();
    EXPECT_EQ(covered, QRectF(14, 10, 132, 99));
    EXPECT_EQ(vm->CropSummary(), QStringLiteral("Auto-trim borders: %1 × %2 px (from 160 × 120)")
                                     .arg(qRound(covered.width()))
                                     .arg(qRound(covered.height())));

    QSignalSpy graph(vm.get(), &WorkflowViewModel::GraphChanged);
    vm->SetCropSelection(QRectF(30, 20, 80, 60));
    EXPECT_FALSE(vm->CropAutoTrim());
    const edit::CropOptions stored = Stored();
    EXPECT_DOUBLE_EQ(stored.X, 30.0 / kWidth);
    EXPECT_DOUBLE_EQ(stored.Y, 20.0 / kHeight);
    EXPECT_DOUBLE_EQ(stored.Width, 80.0 / kWidth);
    EXPECT_DOUBLE_EQ(stored.Height, 60.0 / kHeight);
    EXPECT_FALSE(stored.AutoTrim);
    EXPECT_EQ(graph.count(), 0);
    EXPECT_TRUE(vm->Paused());
    EXPECT_TRUE(vm->IsReviewCropping());
    EXPECT_EQ(vm->CropSummary(), QStringLiteral("80 × 60 px at (30, 20)"));

    vm->ContinueAsync();
    ASSERT_TRUE(Finish(run));
    const PictureRef* cropped = flow->Node("crop").Outputs ? flow->Node("crop").Outputs->Find("main") : nullptr;
    ASSERT_TRUE(cropped && *cropped);
    EXPECT_EQ((*cropped)->Width, 80);
    EXPECT_EQ((*cropped)->Height, 60);
    EXPECT_FALSE(vm->IsReviewCropping());
}

}  // namespace
}  // namespace orvella::test::workflows
