// Fine-tuning a stitched mosaic step in the mosaic window and taking the result back into the step.
#include "app/workflows/OnWorker.h"
#include "app/workflows/WorkflowViewModel.h"
#include "workflow/InputSteps.h"

namespace halvora::app {

using namespace engine;
using namespace engine::workflow;
using stacking::MosaicOptions;

// Returns null unless a workflow and step are selected, a factory is set, and the step has mosaic
// options and a "main" output that carries its mosaic. The model comes from the factory; this
// method supplies the data and the way back.
std::shared_ptr<MosaicFineTuneModel> WorkflowViewModel::CreateMosaicFineTuneModel(bool continueAfter) {
    const auto workflow = SelectedWorkflow();
    const WorkNode* step = Node();
    if (!workflow || !step || !fineTuneFactory_) return nullptr;
    // mosaicOptions below points into this local copy, so it is valid only within this call. The
    // callback therefore captures the options by value.
    const WorkOptions options = step->Options;
    const auto* mosaicOptions = options.As<MosaicOptions>();
    if (!mosaicOptions || !step->Outputs) return nullptr;
    const PictureRef* main = step->Outputs->Find("main");
    if (!main || !*main || !(*main)->Mosaic) return nullptr;

    MosaicFineTuneRequest request;
    request.Folder = setup_.TemporaryDirectory;
    request.Mosaic = (*main)->Mosaic;
    request.Options = *mosaicOptions;
    // The mosaic window may call back on its worker: the whole hand-back runs on the UI thread,
    // where the step's picture is read, and only while this view model lives.
    std::weak_ptr<void> alive = alive_;
    // Everything the hand-back needs is captured now, because the user may select another step or
    // workflow while the mosaic window is open. The step is kept by id and title, not by pointer.
    request.Apply = [this, alive, workflow, id = step->Id, title = step->Title, captured = *mosaicOptions,
                     mosaic = (*main)->Mosaic, continueAfter](PlaneList planes,
                                                              std::vector<stacking::MosaicPanelTrim> trims) {
        // The planes are moved into a shared holder, so copying the posted callback copies only a
        // pointer. The posted call then moves them out, so it can use them once.
        auto held = std::make_shared<std::pair<PlaneList, std::vector<stacking::MosaicPanelTrim>>>(std::move(planes),
                                                                                                  std::move(trims));
        PostToUi(alive, [this, workflow, id, title, captured, mosaic, continueAfter, held] {
            ApplyFineTune(workflow, id, title, captured, mosaic, continueAfter, std::move(held->first),
                          std::move(held->second));
        });
    };
    auto model = fineTuneFactory_(std::move(request));
    lastFineTune_ = model;
    return model;
}

void WorkflowViewModel::ApplyFineTune(const std::shared_ptr<Workflow>& workflow, const std::string& stepId,
                                      const std::string& stepTitle, const MosaicOptions& options,
                                      std::shared_ptr<const stacking::MosaicResult> mosaic, bool continueAfter,
                                      PlaneList planes, std::vector<stacking::MosaicPanelTrim> trims) {
    // Still needed beside the alive check: the object may exist but already have been disposed.
    if (disposed_) return;
    MosaicOptions next = options;
    // No trims at all is stored as nullopt, so the options read as having no adjustments instead
    // of an empty list of them.
    next.PanelTrims = trims.empty() ? std::nullopt : std::optional(trims);
    // Without a mosaic or its layout the panel count is 0, and the note is still made.
    const int32_t panels = mosaic && mosaic->Layout ? int32_t(mosaic->Layout->Panels.size()) : 0;
    const std::string note = WorkflowRecipes::MosaicNote(panels, mosaic ? mosaic->Width : 0,
                                                         mosaic ? mosaic->Height : 0, next);
    // Picture, options and note go in together, so the step's output matches the settings
    // remembered for later runs.
    workflow->UpdateOutputInPlace(stepId, std::move(planes), WorkOptions(next), note);
    ++settingsRevision_;
    Changed();
    const QString title = QString::fromStdString(stepTitle);
    // Only this stitch step's own pause goes on; a pause at another step waits for its own answer.
    const bool ownPause = Paused_ && gate_ && gate_->StepId == stepId;
    // Without a pause of its own the step is updated but nothing downstream is run, so the message
    // asks the user to do it.
    if (!ownPause) {
        SetStatus(QStringLiteral("Updated ") + title +
                      QStringLiteral(" with your per-panel adjustments (remembered for future runs). Click 'Run all' to "
                                     "update the combined mosaic."),
                  false);
        return;
    }
    SetStatus(QStringLiteral("Applied per-panel adjustments to ") + title + QStringLiteral(". Continuing workflow…"),
              false);
    if (continueAfter) AnswerGate(true);
}

}  // namespace halvora::app
