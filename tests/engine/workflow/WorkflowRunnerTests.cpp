// The runner with stand-in step bodies: what runs, what is skipped, stops, failures, cancelling,
// the events of each step and the cache files left behind.
#include <thread>

#include "WorkflowTestSupport.h"
#include "core/InvalidOperationError.h"

namespace halvora::engine::workflow {
inline void PrintTo(const NodeEvent& event, std::ostream* out) { *out << event.Describe(); }
}  // namespace halvora::engine::workflow

namespace orvella::test::workflow {
namespace {

constexpr int32_t kW = 8, kH = 6;

// pic → grad → stars (optional star removal, "sxt") → denoise (optional, "nxt") → result, with
// the result also taking the star layer from "stars".
class WorkflowRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        workflow.Id = "osc";
        workflow.Folder = temp.Path() / "osc";
        workflow.Services.Thumbnail = StandInThumbnailer(log);
        workflow.Services.Routing = StandInRouting(routing);
        routing->Programs = {{"sxt", "StarXTerminator"}, {"nxt", "NoiseXTerminator"}};

        workflow.Nodes.push_back(Make("pic", "Color camera stack", NodeKind::Input, {}, [](NodeRun&, const WorkOptions&) {
            return PictureMap{{"main", WorkPicture::Of("stack", RampPlanes(kW, kH, 3, 1.0f), kW, kH, false)}};
        }));
        workflow.Nodes.push_back(Make("grad", "Gradient removal", NodeKind::Process, {{"in", {"pic", "main"}}}, Scaled(2.0f)));
        WorkNode stars = Make("stars", "Star removal", NodeKind::Tool, {{"in", {"grad", "main"}}}, [](NodeRun& run, const WorkOptions&) {
            const PictureRef& in = *run.Inputs.Find("in");
            PlaneList starless = *in->GetPlanes();
            for (auto& plane : starless)
                for (float& v : plane) v *= 0.5f;
            PictureMap out{{"main", WorkPicture::Of("starless", starless, kW, kH, false, &in->Keys)}};
            out.Set("stars", WorkPicture::Of("stars", starless, kW, kH, true));
            return out;
        });
        stars.Tool = "sxt";
        stars.Optional = true;
        workflow.Nodes.push_back(stars);
        WorkNode denoise = Make("denoise", "Noise reduction", NodeKind::Tool, {{"in", {"stars", "main"}}}, Scaled(0.9f));
        denoise.Tool = "nxt";
        denoise.Optional = true;
        workflow.Nodes.push_back(denoise);
        workflow.Nodes.push_back(Make("result", "Result", NodeKind::Result,
                                      {{"sky", {"denoise", "main"}}, {"stars", {"stars", "stars"}}},
                                      [](NodeRun& run, const WorkOptions&) { return run.Inputs; }));
    }

    WorkNode Make(std::string id, std::string title, NodeKind kind, OrderedMap<Edge> inputs, NodeBody body) {
        WorkNode node;
        node.Id = id;
        node.Title = std::move(title);
        node.Kind = kind;
        node.Inputs = std::move(inputs);
        node.Run = [this, id, body](NodeRun& run, const WorkOptions& options) {
            ++runs[id];
            return body(run, options);
        };
        return node;
    }

    // A body whose "main" is its "in" picture times a factor (times the options' number, if any).
    NodeBody Scaled(float factor) {
        return [factor](NodeRun& run, const WorkOptions& options) {
            const PictureRef& in = *run.Inputs.Find("in");
            const double* extra = options.As<double>();
            PlaneList planes = *in->GetPlanes();
            for (auto& plane : planes)
                for (float& v : plane) v *= factor * static_cast<float>(extra ? *extra : 1.0);
            return PictureMap{{"main", WorkPicture::Of(in->Name + "+", planes, kW, kH, false, &in->Keys)}};
        };
    }

    void RunAll(Workflow::PauseCallback pause = {}, std::stop_token stop = {}) {
        workflow.Run(workflow.ResultId, [this](const NodeEvent& e) { events.push_back(e); }, stop, pause);
    }
    std::vector<NodeEvent> EventsOf(const std::string& id) const {
        std::vector<NodeEvent> out;
        for (const auto& e : events)
            if (e.NodeId == id) out.push_back(e);
        return out;
    }
    std::vector<std::string> CacheFiles() const { return TempFolder::FilesEndingWith(workflow.Folder, ".fits"); }
    // Cache files that some step's outputs still point at.
    size_t HeldCacheFiles() const {
        std::set<fs::path> held;
        for (const auto& step : workflow.Nodes)
            if (step.Outputs)
                for (const auto& [port, picture] : *step.Outputs)
                    if (picture->CachePath) held.insert(*picture->CachePath);
        return held.size();
    }

    TempFolder temp;
    std::shared_ptr<ThumbnailLog> log = std::make_shared<ThumbnailLog>();
    std::shared_ptr<RoutingTable> routing = std::make_shared<RoutingTable>();
    Workflow workflow;
    std::map<std::string, int> runs;
    std::vector<NodeEvent> events;
};

TEST_F(WorkflowRunnerTest, FreshStepsAreSkippedAndAChangeRerunsOnlyWhatItMadeStale) {
    RunAll();
    EXPECT_EQ(runs, (std::map<std::string, int>{{"pic", 1}, {"grad", 1}, {"stars", 1}, {"denoise", 1}, {"result", 1}}));
    for (const auto& step : workflow.Nodes) {
        EXPECT_EQ(step.State, NodeState::Done) << step.Id;
        EXPECT_TRUE(workflow.IsFresh(step)) << step.Id;
    }

    events.clear();
    RunAll();
    EXPECT_EQ(runs.at("result"), 1);
    EXPECT_TRUE(events.empty()) << "a run of fresh steps runs nothing and reports nothing";

    workflow.Node("stars").Options = 2.0;  // a middle step's settings change
    RunAll();
    EXPECT_EQ(runs, (std::map<std::string, int>{{"pic", 1}, {"grad", 1}, {"stars", 2}, {"denoise", 2}, {"result", 2}}));

    routing->Programs["nxt"] = "DeepSNR";  // another program takes noise reduction over
    RunAll();
    EXPECT_EQ(runs.at("stars"), 2);
    EXPECT_EQ(runs.at("denoise"), 3);
    EXPECT_EQ(runs.at("result"), 3);

    // Running up to a middle step leaves the steps below it alone.
    workflow.Node("pic").Options = 'R';
    workflow.Run("grad");
    EXPECT_EQ(runs.at("grad"), 2);
    EXPECT_EQ(runs.at("stars"), 2);
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("result")));
}

TEST_F(WorkflowRunnerTest, OptionsPutOnAStepWhileItRunsLeaveItStale) {
    // The window may set a step's options while its body runs with the old ones: the step's
    // outputs are then of the old options, so the next run must make it again with the new ones.
    RunAll();
    WorkNode& grad = workflow.Node("grad");
    const NodeBody body = grad.Run;
    double seen = 0;
    grad.Options = 2.0;
    grad.Run = [&](NodeRun& run, const WorkOptions& options) {
        seen = *options.As<double>();
        workflow.Node("grad").Options = 3.0;  // chosen in the window meanwhile
        return body(run, options);
    };
    RunAll();
    EXPECT_EQ(seen, 2.0);
    EXPECT_EQ(runs.at("grad"), 2);
    EXPECT_FALSE(workflow.IsFresh(grad));
    grad.Run = body;
    RunAll();
    EXPECT_EQ(runs.at("grad"), 3);
    EXPECT_EQ(*grad.Options.As<double>(), 3.0);
    EXPECT_TRUE(workflow.IsFresh(workflow.Node("result")));
}

TEST_F(WorkflowRunnerTest, EachStepReportsTheEventSequence) {
    workflow.Node("grad").Run = [](NodeRun& run, const WorkOptions&) {
        run.FractionProgress(0.5);
        run.TextProgress("Fitting the sky");
        // Progress from another thread carries the state read at that moment.
        std::thread([&run] { run.FractionProgress(0.75); }).join();
        run.Note = "degree 2";
        return PictureMap{{"main", *run.Inputs.Find("in")}};
    };
    RunAll();
    const std::vector<NodeEvent> expected{
        {"grad", NodeState::Running, 0, ""},
        {"grad", NodeState::Running, 0.5, ""},
        {"grad", NodeState::Running, -1, "Fitting the sky"},
        {"grad", NodeState::Running, 0.75, ""},
        {"grad", NodeState::Done, 1, ""},
    };
    EXPECT_EQ(EventsOf("grad"), expected);
    EXPECT_EQ(workflow.Node("grad").Note, "degree 2");
    EXPECT_EQ(EventsOf("pic").size(), 2u);
    EXPECT_GE(workflow.Node("result").Seconds, 0.0);
    // The body passed its input on: the picture keeps its one cache file.
    EXPECT_EQ(workflow.Node("grad").Outputs->Find("main")->get(), workflow.Node("pic").Outputs->Find("main")->get());
}

TEST_F(WorkflowRunnerTest, SwitchedOffStepPassesItsInputOnWithAnEmptyNote) {
    workflow.Node("denoise").Enabled = false;
    workflow.Node("denoise").Pause = true;  // never stopped at: it is not going to run
    int pauses = 0;
    RunAll([&](WorkNode&) { return ++pauses, true; });
    EXPECT_EQ(pauses, 0);
    const WorkNode& denoise = workflow.Node("denoise");
    EXPECT_EQ(runs.count("denoise"), 0u);
    EXPECT_EQ(denoise.State, NodeState::Skipped);
    EXPECT_EQ(denoise.Note, "");
    EXPECT_EQ(denoise.Outputs->Find("main")->get(), workflow.Node("stars").Outputs->Find("main")->get());
    EXPECT_TRUE(workflow.IsFresh(workflow.Node("result")));
    EXPECT_EQ(EventsOf("denoise").back(), (NodeEvent{"denoise", NodeState::Skipped, 1, ""}));
}

TEST_F(WorkflowRunnerTest, StarRemovalWithoutAProgramIsSkippedAndCarriesWithStars) {
    routing->Programs.erase("sxt");
    // The result takes no star layer when star removal did not run.
    RunAll();
    const WorkNode& stars = workflow.Node("stars");
    EXPECT_EQ(stars.State, NodeState::Skipped);
    EXPECT_EQ(stars.Note,
              "skipped: Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.");
    EXPECT_EQ(*stars.Stamp, workflow.StampOf(stars));
    EXPECT_NE(stars.Stamp->find("|none|"), std::string::npos);
    const PictureRef main = *stars.Outputs->Find("main");
    const PictureRef input = *workflow.Node("grad").Outputs->Find("main");
    EXPECT_NE(main.get(), input.get());
    EXPECT_EQ(main->Keys.at("withStars"), 1);
    EXPECT_EQ(*main->GetPlanes(), *input->GetPlanes());
    EXPECT_NE(main->PlanesInMemory, nullptr) << "held in memory, not spilled by the skip";
    EXPECT_FALSE(main->Thumbnail);
    EXPECT_FALSE(workflow.Node("result").Outputs->Contains("stars"));
    EXPECT_EQ(workflow.Node("result").State, NodeState::Done);

    // When the program appears, the step runs.
    routing->Programs["sxt"] = "StarNet2";
    RunAll();
    EXPECT_EQ(runs.at("stars"), 1);
    EXPECT_EQ(workflow.Node("stars").State, NodeState::Done);
}

TEST_F(WorkflowRunnerTest, OptionalStepWithoutItsInputIsSkippedWithNothing) {
    workflow.Node("grad").Run = [](NodeRun&, const WorkOptions&) { return PictureMap{}; };
    RunAll();
    EXPECT_EQ(workflow.Node("stars").State, NodeState::Skipped);
    EXPECT_TRUE(workflow.Node("stars").Outputs->Empty());
    EXPECT_EQ(workflow.Node("stars").Note, "");
    EXPECT_EQ(workflow.Node("result").State, NodeState::Done);
}

TEST_F(WorkflowRunnerTest, StopsBeforeAndAfterStepsForTheirReviews) {
    workflow.Node("grad").Pause = true;
    std::vector<std::string> asked;
    try {
        RunAll([&](WorkNode& step) { return asked.push_back(step.Id), false; });
        FAIL() << "expected a stop";
    } catch (const CancelledError& error) {
        EXPECT_STREQ(error.what(), "Stopped before Gradient removal.");
    }
    EXPECT_EQ(asked, std::vector<std::string>{"grad"});
    EXPECT_EQ(workflow.Node("pic").State, NodeState::Done);
    EXPECT_EQ(workflow.Node("grad").State, NodeState::NotRun);
    EXPECT_EQ(runs.count("grad"), 0u);

    // Going on: the fresh input step is not run again.
    RunAll([&](WorkNode& step) { return asked.push_back(step.Id), true; });
    EXPECT_EQ(runs.at("pic"), 1);
    EXPECT_EQ(workflow.Node("result").State, NodeState::Done);

    workflow.Node("grad").Pause = false;
    workflow.Node("stars").PauseAfter = true;
    workflow.Node("stars").Options = 3.0;
    try {
        RunAll([&](WorkNode&) { return false; });
        FAIL() << "expected a stop";
    } catch (const CancelledError& error) {
        EXPECT_STREQ(error.what(), "Stopped after Star removal.");
    }
    EXPECT_EQ(workflow.Node("stars").State, NodeState::Done);
    EXPECT_TRUE(workflow.IsFresh(workflow.Node("stars")));
    EXPECT_FALSE(workflow.IsFresh(workflow.Node("denoise")));
}

TEST_F(WorkflowRunnerTest, TheTargetStopsOnlyForItsReview) {
    workflow.Node("grad").Pause = true;
    workflow.Node("grad").PauseAfter = true;
    std::vector<std::string> asked;
    const auto pause = [&](WorkNode& step) { return asked.push_back(step.Id), true; };
    workflow.Run("grad", {}, {}, pause, false);
    EXPECT_TRUE(asked.empty());

    // A fresh target without a review is not forced to run again.
    workflow.Run("grad", {}, {}, pause, true);
    EXPECT_EQ(runs.at("grad"), 1);
    EXPECT_TRUE(asked.empty());

    workflow.Node("grad").Review = std::make_shared<ReviewMaker>();
    workflow.Run("grad", {}, {}, pause, true);
    EXPECT_EQ(runs.at("grad"), 2) << "with a review, the fresh target runs again";
    EXPECT_EQ(asked, std::vector<std::string>{"grad"});
}

TEST_F(WorkflowRunnerTest, AFailingBodyEndsItsStepFailedNeverRunning) {
    RunAll();
    struct Case {
        std::function<void()> raise;
        bool stepFailure;
        std::string message;
    };
    const Case cases[] = {
        {[] { throw IoError("The disk is full."); }, true, "The disk is full."},
        {[] { throw InvalidOperationError("No stars were found."); }, true, "No stars were found."},
        {[] { throw std::filesystem::filesystem_error("denied", std::make_error_code(std::errc::permission_denied)); },
         true,
         std::filesystem::filesystem_error("denied", std::make_error_code(std::errc::permission_denied)).what()},
        {[] { throw std::bad_alloc(); }, true, "std::bad_alloc"},
        {[] { throw std::runtime_error("unexpected"); }, false, "unexpected"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        workflow.Node("stars").Run = [&c](NodeRun&, const WorkOptions&) -> PictureMap {
            c.raise();
            return {};
        };
        workflow.Node("stars").Options = static_cast<double>(++round);
        events.clear();
        try {
            RunAll();
            FAIL() << "expected a failure";
        } catch (const WorkflowException& error) {
            EXPECT_TRUE(c.stepFailure);
            EXPECT_EQ(error.what(), "Star removal: " + c.message);
            EXPECT_EQ(error.NodeId, "stars");
        } catch (const std::runtime_error& error) {
            EXPECT_FALSE(c.stepFailure);
            EXPECT_EQ(std::string(error.what()), c.message);
        } catch (const std::bad_alloc&) {
            FAIL() << "out of memory is a step failure";
        }
        const WorkNode& stars = workflow.Node("stars");
        EXPECT_EQ(stars.State, NodeState::Failed);
        EXPECT_EQ(stars.Error, c.message);
        EXPECT_FALSE(stars.Outputs);
        EXPECT_FALSE(stars.Stamp);
        EXPECT_EQ(events.back(), (NodeEvent{"stars", NodeState::Failed, 0, c.message}));
        EXPECT_EQ(workflow.Node("grad").State, NodeState::Done);
        EXPECT_TRUE(workflow.IsFresh(workflow.Node("grad")));
    }
    // The replaced star layers lost their files; only what steps still hold remains.
    EXPECT_EQ(CacheFiles().size(), HeldCacheFiles());
}

TEST_F(WorkflowRunnerTest, CancellingEndsTheStepNotRunWithItsPreviousOutputs) {
    RunAll();
    const PictureMap before = *workflow.Node("denoise").Outputs;
    workflow.Node("denoise").Options = 4.0;
    std::stop_source source;
    workflow.Node("denoise").Run = [&source](NodeRun& run, const WorkOptions&) -> PictureMap {
        source.request_stop();
        if (run.Cancellation.stop_requested()) throw CancelledError();
        return {};
    };
    events.clear();
    EXPECT_THROW(RunAll({}, source.get_token()), CancelledError);
    const WorkNode& denoise = workflow.Node("denoise");
    EXPECT_EQ(denoise.State, NodeState::NotRun);
    EXPECT_EQ(*denoise.Outputs, before);
    EXPECT_FALSE(denoise.Stamp);
    EXPECT_EQ(events.back(), (NodeEvent{"denoise", NodeState::NotRun, 0, "Cancelled"}));
    EXPECT_EQ(workflow.Node("result").State, NodeState::Done) << "steps after the stop are not touched";

    // A token cancelled before the run stops it before any step.
    events.clear();
    EXPECT_THROW(RunAll({}, source.get_token()), CancelledError);
    EXPECT_TRUE(events.empty());
}

TEST_F(WorkflowRunnerTest, ASecondRunOfTheSameWorkflowIsRefused) {
    bool refused = false;
    workflow.Node("grad").Run = [&](NodeRun& run, const WorkOptions&) {
        try {
            workflow.Run("pic");
        } catch (const InvalidOperationError& error) {
            refused = std::string(error.what()) == "This workflow is already running.";
        }
        Workflow copy = workflow;  // a copy starts idle
        EXPECT_NO_THROW(copy.Run("pic"));
        return PictureMap{{"main", *run.Inputs.Find("in")}};
    };
    RunAll();
    EXPECT_TRUE(refused);
    RunAll();  // the guard is released after a run
}

TEST_F(WorkflowRunnerTest, MissingInputsEndTheRunBeforeTheStepIsTouched) {
    RunAll();
    workflow.Node("grad").Outputs.reset();
    workflow.Node("grad").State = NodeState::NotRun;
    workflow.Node("grad").Options = 5.0;
    workflow.Node("grad").Run = [](NodeRun&, const WorkOptions&) { return PictureMap{{"other", nullptr}}; };
    workflow.Node("denoise").Optional = false;
    workflow.Node("stars").Optional = false;
    try {
        RunAll();
        FAIL() << "expected a failure";
    } catch (const InvalidOperationError& error) {
        EXPECT_STREQ(error.what(), "'Gradient removal' gave no picture.");
    }
    EXPECT_EQ(workflow.Node("stars").State, NodeState::Done);
    EXPECT_EQ(workflow.Node("grad").State, NodeState::Done);
}

TEST_F(WorkflowRunnerTest, ReRunsAndClearLeaveNoStrayCacheFiles) {
    for (int round = 0; round < 4; ++round) {
        workflow.Node("pic").Options = static_cast<char>('A' + round);
        RunAll();
        EXPECT_EQ(CacheFiles().size(), HeldCacheFiles()) << "round " << round;
        EXPECT_TRUE(TempFolder::FilesEndingWith(workflow.Folder, ".part").empty());
    }
    // The skipped step shares its input's picture; it is deleted once.
    workflow.Node("denoise").Enabled = false;
    RunAll();
    EXPECT_EQ(CacheFiles().size(), HeldCacheFiles());
    const PictureRef shared = *workflow.Node("denoise").Outputs->Find("main");
    workflow.Clear();
    EXPECT_FALSE(shared->CachePath);
    EXPECT_TRUE(CacheFiles().empty());
    EXPECT_TRUE(TempFolder::FilesEndingWith(workflow.Folder, ".part").empty());
    try {
        shared->GetPlanes();
        FAIL() << "expected IoError";
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), ("The picture '" + shared->Name + "' is no longer there.").c_str());
    }
}

TEST_F(WorkflowRunnerTest, ThumbnailsAreDrawnAgainstTheInputStretch) {
    RunAll();
    const PictureRef stack = *workflow.Node("pic").Outputs->Find("main");
    const PictureRef graded = *workflow.Node("grad").Outputs->Find("main");
    ASSERT_TRUE(stack->Curve);
    EXPECT_TRUE(stack->Keys.count("sky_ref_sig"));
    EXPECT_EQ(graded->Curve, stack->Curve) << "drawn against its input's curve";
    EXPECT_EQ(graded->Keys, stack->Keys) << "sky keys come from the input, not measured again";
    const PictureRef starLayer = *workflow.Node("stars").Outputs->Find("stars");
    EXPECT_TRUE(starLayer->Thumbnail);
    EXPECT_FALSE(starLayer->Curve);
}

}  // namespace
}  // namespace orvella::test::workflow

namespace orvella::test::workflow {
namespace {

TEST_F(WorkflowRunnerTest, AFailedSpillIsAStepFailure) {
    std::ofstream(temp.Path() / "not-a-folder") << "x";
    workflow.Folder = temp.Path() / "not-a-folder";
    try {
        RunAll();
        FAIL() << "expected a failure";
    } catch (const WorkflowException& error) {
        EXPECT_EQ(error.NodeId, "pic");
        EXPECT_EQ(std::string(error.what()).rfind("Color camera stack: ", 0), 0u) << error.what();
    }
    EXPECT_EQ(workflow.Node("pic").State, NodeState::Failed);
    EXPECT_FALSE(workflow.Node("pic").Outputs);
    EXPECT_EQ(workflow.Node("grad").State, NodeState::NotRun);
}

}  // namespace
}  // namespace orvella::test::workflow
