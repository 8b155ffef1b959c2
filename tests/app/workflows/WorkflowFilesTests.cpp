// The settings file, the editor hand-off and the mosaic fine-tune.
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "WorkflowFixtures.h"
#include "app/workflows/MosaicFineTune.h"
#include "core/AtomicFile.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/mosaic/MosaicPanel.h"

namespace orvella::test::workflows {
namespace {

// A file that cannot be opened reads as an empty string, without an exception; in the tests that
// parse the text it then shows up as a JSON parse error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is written out before
// the next line loads the file. Earlier contents are replaced.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class WorkflowFilesTest : public ::testing::Test {
protected:
    // The target's name also names the folder below the test's own one, so view models for
    // different targets in one test do not share it. A slash in the target, as in "M
    // 31/Andromeda", gives a nested folder.
    std::unique_ptr<WorkflowViewModel> Open(std::vector<std::shared_ptr<Workflow>> flows, std::string target) {
        return std::make_unique<WorkflowViewModel>(SetupOf(folder.Path() / target, std::move(flows), target));
    }
    // A member of the fixture, so it outlives the view models, which are locals of the test
    // bodies.
    TempFolder folder;
};

TEST_F(WorkflowFilesTest, SafeNameReplacesSlashesAndBlanks) {
    EXPECT_EQ(WorkflowViewModel::SafeName("M 31/Andromeda"), "M_31_Andromeda");
    // The null character is joined in as a QChar because a plain literal would end there.
    EXPECT_EQ(WorkflowViewModel::SafeName(QString("a") + QChar(0) + "b"), "a_b");
    EXPECT_EQ(WorkflowViewModel::SafeName("NGC7000:Ha"), "NGC7000:Ha");
    EXPECT_EQ(WorkflowViewModel::SafeName("M\t31\u00a0Ha"), "M_31_Ha");  // every blank, not only the space
}

TEST_F(WorkflowFilesTest, SettingsMadeForOneTargetLoadForAnother) {
    SmallFlow first = MakeSmallFlow();
    auto saver = Open({first.Flow}, "M 31");
    saver->SetSelectedNodeId("grad");
    saver->SetGradientDegree(3);
    const fs::path file = folder.Path() / "m31.ovflow";
    ASSERT_TRUE(Finish(saver->SaveSettingsAsync(QString::fromStdString(file.string()))));
    EXPECT_EQ(saver->Status(), "Saved the settings of Test recipe to m31.ovflow.");
    const auto saved = nlohmann::json::parse(ReadFile(file));
    ASSERT_GE(saved["steps"].size(), 1u);

    struct Case {
        const char* Name;
        size_t Keep;  // how many step objects stay in the file
        QString Count;
    };
    for (const Case& c : {Case{"one", 1, "1 step"}, Case{"none", 0, "0 steps"}}) {
        SCOPED_TRACE(c.Name);
        auto edited = saved;
        auto steps = nlohmann::json::array();
        // The gradient step first, so that the file of one step sets it.
        for (const auto& step : saved["steps"])
            if (step["id"] == "grad") steps.push_back(step);
        // The other steps follow and are then cut off from the end: keeping one leaves only
        // "grad", keeping none leaves an empty array, which still has to load.
        for (const auto& step : saved["steps"])
            if (step["id"] != "grad") steps.push_back(step);
        while (steps.size() > c.Keep) steps.erase(steps.end() - 1);
        edited["steps"] = steps;
        const fs::path part = folder.Path() / (std::string(c.Name) + ".ovflow");
        WriteFile(part, edited.dump(2));
        // Loading writes into the workflow's own nodes, so each case needs a fresh one; a reused
        // one would still have degree 3 from the case before when the empty file is loaded.
        SmallFlow second = MakeSmallFlow();
        auto loader = Open({second.Flow}, "M 33");
        ASSERT_TRUE(Finish(loader->LoadSettingsAsync(QString::fromStdString(part.string()))));
        EXPECT_EQ(loader->Status(),
                  "Loaded Test recipe settings made for M 31: " + c.Count + " set. Run it to make the picture.");
        EXPECT_FALSE(loader->StatusIsError());
        const auto* gradient = WorkOptions(second.Flow->Node("grad").Options).As<stacking::GradientOptions>();
        // 3 comes from the file; 2 is what the fresh workflow starts with and keeps when the file
        // has no steps.
        EXPECT_EQ(gradient->Degree, c.Keep > 0 ? 3 : 2);
    }
}

TEST_F(WorkflowFilesTest, AHandEditedFileSaysWhatItCouldNotUseAndKeepsTheRest) {
    SmallFlow first = MakeSmallFlow();
    auto saver = Open({first.Flow}, "M 31");
    const fs::path file = folder.Path() / "m31.ovflow";
    ASSERT_TRUE(Finish(saver->SaveSettingsAsync(QString::fromStdString(file.string()))));
    const auto saved = nlohmann::json::parse(ReadFile(file));

    struct Case {
        const char* Name;
        // Both arguments point into the same array: grad is the first element of steps, not a
        // copy, so changes through either one reach the file.
        std::function<void(nlohmann::json& steps, nlohmann::json& grad)> Edit;
        QString Count;
        QString NotUsed;  // empty: everything was used
        int Degree;       // the gradient step's degree afterwards
    };
    const std::vector<Case> cases = {
        {"as saved", [](auto&, auto& grad) { grad["options"]["degree"] = 3; }, "1 step", "", 3},
        {"unknown step",
         [](auto& steps, auto& grad) {
             // The degree is set before the push because push_back may move the array's elements,
             // after which grad would refer to freed memory.
             grad["options"]["degree"] = 3;
             steps.push_back({{"id", "warp9"}, {"options", {{"type", "hyperwarp"}}}});
         },
         "1 step", "step \"warp9\" (not in this workflow)", 3},
        {"numbers out of range",
         [](auto&, auto& grad) {
             // Each number is replaced by the nearest value allowed, here 1 and 0, and the step
             // still counts as set. The status names smoothing first although degree is written
             // first here.
             grad["options"]["degree"] = -4;
             grad["options"]["smoothing"] = -0.5;
         },
         "1 step", "step \"grad\": \"smoothing\" -0.5 (0 used); step \"grad\": \"degree\" -4 (1 used)", 1},
        {"another step's options",
         [](auto&, auto& grad) {
             // With a foreign type none of the options are taken, so the valid degree 4 is ignored
             // as well and the 2 remains. The step is still counted in "1 step".
             grad["options"]["type"] = "teleport";
             grad["options"]["degree"] = 4;
         },
         "1 step", "step \"grad\": options of type \"teleport\" (this step's are \"gradient\", kept as they were)", 2},
        {"unknown method word",
         [](auto&, auto& grad) {
             // Only the unknown word falls back; the degree beside it is still read, so the result
             // is 3.
             grad["options"]["method"] = "magic";
             grad["options"]["degree"] = 3;
         },
         "1 step", "step \"grad\": \"method\" \"magic\" (\"builtin\" used)", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto edited = saved;
        nlohmann::json steps = nlohmann::json::array();
        for (const auto& step : saved["steps"])
            if (step["id"] == "grad") steps.push_back(step);
        // An ASSERT, since steps[0] below needs an element to refer to.
        ASSERT_EQ(steps.size(), 1u);
        c.Edit(steps, steps[0]);
        // The assignment copies the array, so it has to come after the edit.
        edited["steps"] = steps;
        const fs::path part = folder.Path() / "edited.ovflow";
        WriteFile(part, edited.dump(2));
        SmallFlow second = MakeSmallFlow();
        auto loader = Open({second.Flow}, "M 33");
        ASSERT_TRUE(Finish(loader->LoadSettingsAsync(QString::fromStdString(part.string()))));
        QString expected = "Loaded Test recipe settings made for M 31: " + c.Count + " set. Run it to make the picture.";
        if (!c.NotUsed.isEmpty()) expected += " Not used as written: " + c.NotUsed + ".";
        EXPECT_EQ(loader->Status(), expected);
        // Values that could not be used are told in the status but do not make the load an error.
        EXPECT_FALSE(loader->StatusIsError());
        const auto* gradient = WorkOptions(second.Flow->Node("grad").Options).As<stacking::GradientOptions>();
        // As gives null when the step holds options of another type; the test stops here instead
        // of reading through that pointer.
        ASSERT_NE(gradient, nullptr);
        EXPECT_EQ(gradient->Degree, c.Degree);
    }
}

TEST_F(WorkflowFilesTest, FilesThatDoNotLoad) {
    SmallFlow flow = MakeSmallFlow();
    auto vm = Open({flow.Flow}, "M 31");
    const fs::path text = folder.Path() / "notes.txt";
    WriteFile(text, "clear skies tonight");
    ASSERT_TRUE(Finish(vm->LoadSettingsAsync(QString::fromStdString(text.string()))));
    EXPECT_TRUE(vm->Status().startsWith("Could not load: ")) << vm->Status().toStdString();
    EXPECT_TRUE(vm->StatusIsError());
    EXPECT_EQ(vm->SelectedItem(), vm->Items()[0]);  // nothing changed

    ASSERT_TRUE(Finish(vm->LoadSettingsAsync(QString::fromStdString((folder.Path() / "gone.ovflow").string()))));
    EXPECT_TRUE(vm->Status().startsWith("Could not load: ")) << vm->Status().toStdString();

    // A well-formed file this time, but for a recipe that the first view model does not have. The
    // refusal names the recipe from the file and the target of the view model that loads it.
    SmallFlow other = MakeSmallFlow("other");
    other.Flow->Title = "Another recipe";
    auto elsewhere = Open({other.Flow}, "M 42");
    const fs::path file = folder.Path() / "other.ovflow";
    ASSERT_TRUE(Finish(elsewhere->SaveSettingsAsync(QString::fromStdString(file.string()))));
    ASSERT_TRUE(Finish(vm->LoadSettingsAsync(QString::fromStdString(file.string()))));
    EXPECT_EQ(vm->Status(), "The file is for Another recipe, which M 31 has not the filters for.");
    EXPECT_TRUE(vm->StatusIsError());
    EXPECT_EQ(vm->SelectedItem(), vm->Items()[0]);
}

TEST_F(WorkflowFilesTest, AFailedWriteKeepsTheOldFile) {
    SmallFlow flow = MakeSmallFlow();
    auto vm = Open({flow.Flow}, "M 31");
    const fs::path file = folder.Path() / "kept.ovflow";
    WriteFile(file, "the old settings");
    // The temporary sibling cannot be made: a folder stands in its place.
    fs::create_directories(core::AtomicFile::TempPathFor(file, core::TempNaming::ProcessTmp));
    // The folder is in the way only while saving uses the same ProcessTmp naming as the path made
    // above. With another naming the save would succeed and the checks below would fail.
    ASSERT_TRUE(Finish(vm->SaveSettingsAsync(QString::fromStdString(file.string()))));
    EXPECT_TRUE(vm->Status().startsWith("Could not save: ")) << vm->Status().toStdString();
    EXPECT_TRUE(vm->StatusIsError());
    // The whole old text is compared, so a file that was emptied or partly written before the
    // failure would be noticed too.
    EXPECT_EQ(ReadFile(file), "the old settings");
}

TEST_F(WorkflowFilesTest, EditorSourceOfTheResult) {
    SmallFlow flow = MakeSmallFlow();
    flow.Result->Ports = {"sky"};
    // The result's picture carries only this one key. It comes back as SkyNoiseReference, while
    // the peak, which nobody set, has to come back as NaN and not as a number that looks measured.
    flow.Result->Decorate = [](WorkPicture& picture) { picture.Keys[WorkPicture::SkyRefSig] = 0.25; };
    auto vm = Open({flow.Flow}, "M 31/Andromeda");
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    const auto future = vm->EditorSourceAsync();
    ASSERT_TRUE(Finish(future));
    const std::optional<halvora::app::EditorSource> source = future.result();
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->Title, "M 31/Andromeda · Test recipe");
    EXPECT_EQ(source->Detail, "Stack L · Remove the gradient");
    // Target and recipe title are joined by an underscore, with the slash and each blank replaced
    // as in SafeName, so the stem cannot name a subfolder.
    EXPECT_EQ(source->FileStem, "M_31_Andromeda_Test_recipe");
    EXPECT_EQ(source->Picture.Width, kPictureSide);
    EXPECT_EQ(source->Picture.Planes.size(), 1u);
    EXPECT_FALSE(source->Stars.has_value());
    EXPECT_TRUE(source->StarsLabel.isEmpty());
    EXPECT_EQ(source->SkyNoiseReference, 0.25);
    // NaN is unequal even to itself, so an EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(source->SkyNoiseReferencePeak));
    EXPECT_EQ(*source->Inputs, QStringList{"/stacks/M31_Ha.fits"});
    EXPECT_TRUE(source->FitFullResolution);
}

// ---- Mosaic fine-tune -------------------------------------------------------------------

// Stands in for the mosaic window's model: its apply-back is called on a worker thread.
class StandInFineTune final : public halvora::app::MosaicFineTuneModel {
public:
    explicit StandInFineTune(halvora::app::MosaicFineTuneRequest request) : Request(std::move(request)) {}
    QFuture<void> ApplyToWorkflowAsync() override {
        QPromise<void> promise;
        promise.start();
        // A copy, so that doubling the values leaves the mosaic held by the request as it was.
        auto planes = Request.Mosaic->Planes;
        for (auto& plane : planes)
            for (float& value : plane) value *= 2;
        // Apply runs on the worker while the calling thread is blocked in join, so it must not
        // wait for that thread's event loop. The join also keeps this and Trims valid for the
        // worker and makes the future finish only after Apply has returned.
        std::thread([this, planes]() mutable { Request.Apply(std::move(planes), Trims); }).join();
        promise.finish();
        return promise.future();
    }
    QObject* Object() override { return nullptr; }
    halvora::app::MosaicFineTuneRequest Request;
    // Handed to Apply as they stand at that moment, so a test sets them before it calls
    // ApplyToWorkflowAsync. Left empty, they mean planes without any panel adjustment.
    std::vector<stacking::MosaicPanelTrim> Trims;
};

struct MosaicFlow {
    std::shared_ptr<Workflow> Flow;
    // The handles stay with the test, which changes what a step makes through Decorate and reads
    // how often it ran from Runs.
    std::shared_ptr<StepControl> Stitch, After;
};

MosaicFlow MakeMosaicFlow() {
    FlowBuilder b("mosaic");
    MosaicFlow flow;
    flow.Stitch = b.Step("stitch", "Stitch Ha", NodeKind::Input, {}, stacking::MosaicOptions{});
    // Last() is the step added most recently, so this has to stand before the next call of Step.
    b.Last().CanPauseAfter = true;
    // Hangs a hand-made mosaic on the step's picture, with the same planes and size, so that there
    // is something to fine-tune without real stitching. The two panels of the layout are the "2
    // panels" in the step's note.
    flow.Stitch->Decorate = [](WorkPicture& picture) {
        auto mosaic = std::make_shared<stacking::MosaicResult>();
        mosaic->Planes = *picture.GetPlanes();
        mosaic->Width = picture.Width;
        mosaic->Height = picture.Height;
        auto layout = std::make_shared<stacking::MosaicLayout>();
        layout->Panels.resize(2);
        mosaic->Layout = layout;
        mosaic->WarpedPanels.push_back(std::make_shared<stacking::WarpedPanel>());
        picture.Mosaic = mosaic;
    };
    flow.After = b.Step("combine", "Combine", NodeKind::Process, {{"in", From("stitch")}});
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("combine")}});
    flow.Flow = b.Done();
    return flow;
}

TEST_F(WorkflowFilesTest, AFineTunedPanelGoesBackIntoTheStitchStep) {
    MosaicFlow flow = MakeMosaicFlow();
    auto vm = Open({flow.Flow}, "M 31 (2 panels)");
    std::shared_ptr<StandInFineTune> made;
    // The view model sees only the base class; the test keeps the same object in made to be able
    // to set its trims. The lambda holds made by reference, so made has to live as long as the
    // factory can be called.
    vm->SetMosaicFineTuneFactory([&made](halvora::app::MosaicFineTuneRequest request) {
        made = std::make_shared<StandInFineTune>(std::move(request));
        return made;
    });
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    vm->SetSelectedNodeId("stitch");
    EXPECT_TRUE(vm->CanFineTuneMosaicStep());
    auto model = vm->CreateMosaicFineTuneModel(vm->Paused());
    ASSERT_TRUE(model);
    // One trim, set before the apply: it gives the "1 panel fine-tuned" in the note and the single
    // entry in PanelTrims.
    made->Trims = {{"#0:M31_P1", 0.2}};
    ASSERT_TRUE(Finish(model->ApplyToWorkflowAsync()));
    // The finished future tells only that Apply has returned on the worker; the status is waited
    // for separately, with events being handled meanwhile.
    ASSERT_TRUE(WaitFor([&] { return vm->Status().startsWith("Updated"); }));
    const WorkNode& stitch = flow.Flow->Node("stitch");
    EXPECT_EQ(stitch.Note, "2 panels · 8×8 · 1 panel fine-tuned");
    EXPECT_EQ(vm->Status(), "Updated Stitch Ha with your per-panel adjustments (remembered for future runs). Click "
                            "'Run all' to update the combined mosaic.");
    EXPECT_EQ(WorkOptions(stitch.Options).As<stacking::MosaicOptions>()->PanelTrims->size(), 1u);
    // The stitch step counts as up to date with its replaced output, while the step that reads
    // from it has become stale.
    EXPECT_TRUE(flow.Flow->IsFresh(stitch));
    EXPECT_FALSE(flow.Flow->IsFresh(flow.Flow->Node("combine")));
    EXPECT_EQ((*stitch.Outputs->Find("main"))->GetPlanes()->front().front(), 2.0f);
    ASSERT_TRUE(Finish(vm->RunAllAsync()));
    // The second run must not repeat the stitching, which would overwrite the fine-tuned planes.
    // Only the stale combine step runs again.
    EXPECT_EQ(flow.Stitch->Runs, 1);
    EXPECT_EQ(flow.After->Runs, 2);
}

TEST_F(WorkflowFilesTest, FineTunePauseAppliesThenContinues) {
    MosaicFlow flow = MakeMosaicFlow();
    flow.Flow->Node("stitch").PauseAfter = true;
    auto vm = Open({flow.Flow}, "M 31 (2 panels)");
    std::shared_ptr<StandInFineTune> made;
    vm->SetMosaicFineTuneFactory([&made](halvora::app::MosaicFineTuneRequest request) {
        made = std::make_shared<StandInFineTune>(std::move(request));
        return made;
    });
    int requested = 0;
    // The view model is also the context object, so the connection ends with it.
    QObject::connect(vm.get(), &WorkflowViewModel::MosaicFineTuneRequested, vm.get(), [&] { ++requested; });
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    EXPECT_EQ(requested, 1);
    EXPECT_FALSE(vm->ShowReviewPane());
    EXPECT_EQ(vm->Status(), "Paused after Stitch Ha: fine-tune panels in the Mosaic Stitcher window, then press "
                            "'Apply to Workflow & Close' (or Continue).");
    ASSERT_TRUE(vm->PendingFineTune());
    vm->ContinueAsync();  // applies the pending fine-tune first
    // The run started above is awaited, not the future of ContinueAsync: it ends only when the
    // pause has been answered and the remaining steps are done.
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(flow.Flow->Node("stitch").Note, "2 panels · 8×8");
    EXPECT_EQ(vm->Status(), "Done. Open the result in the editor.");
    // No trims were set in this test, so the option stays unset instead of holding an empty list,
    // and the note above has no "fine-tuned" part.
    EXPECT_FALSE(WorkOptions(flow.Flow->Node("stitch").Options).As<stacking::MosaicOptions>()->PanelTrims);
}

// The fine-tune button while the run waits at another step: the stitch step takes the result, and
// that other step's pause keeps waiting for its own answer.
TEST_F(WorkflowFilesTest, FineTuneAtAnotherStepsPauseLeavesThatPauseWaiting) {
    MosaicFlow flow = MakeMosaicFlow();
    WorkNode& combine = flow.Flow->Node("combine");
    combine.Review = ReviewOf(std::make_shared<StandInReview>(true, 0, 0));
    combine.Pause = true;
    auto vm = Open({flow.Flow}, "M 31 (2 panels)");
    std::shared_ptr<StandInFineTune> made;
    vm->SetMosaicFineTuneFactory([&made](halvora::app::MosaicFineTuneRequest request) {
        made = std::make_shared<StandInFineTune>(std::move(request));
        return made;
    });
    const QFuture<void> run = vm->RunAllAsync();
    ASSERT_TRUE(WaitFor([&] { return vm->Paused(); }));
    vm->SetSelectedNodeId("stitch");
    // The run is still going, but the stitch step already has its result, and that is enough for
    // the button.
    EXPECT_TRUE(vm->CanFineTuneMosaicStep());
    auto model = vm->CreateMosaicFineTuneModel(vm->Paused());
    ASSERT_TRUE(model);
    ASSERT_TRUE(Finish(model->ApplyToWorkflowAsync()));
    ASSERT_TRUE(WaitFor([&] { return vm->Status().startsWith("Updated"); }));
    // A continue posted by mistake would need the event loop to take effect. These rounds give it
    // the chance to do so before the checks that the pause still holds.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(vm->Paused());
    EXPECT_TRUE(vm->HasPauseGate());
    EXPECT_FALSE(run.isFinished());
    // The pause comes before the combine step's work, so a count of 0 shows that the apply did not
    // let the run slip through.
    EXPECT_EQ(flow.After->Runs, 0);
    // The gate is still closed, so the run has to be ended here; without an answer the wait for it
    // below would not succeed.
    vm->StopHere();
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(vm->Status(), "Cancelled.");
    vm->Dispose();
}

}  // namespace
}  // namespace orvella::test::workflows
