#pragma once
// The workflow's side of fine-tuning a stitched mosaic in the mosaic window: what a fine-tune
// model is built from, and the little the workflow needs of the model. The mosaic window's own
// view model implements the model; the workflow window passes the factory that makes it.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QFuture>
#include <QObject>

#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/mosaic/MosaicPanel.h"
#include "workflow/WorkflowServices.h"

namespace halvora::app {

class MosaicFineTuneModel {
public:
    virtual ~MosaicFineTuneModel() = default;
    // Once per model: applies pending trims, then calls the apply-back with the mosaic's planes and
    // the panel trims. The apply-back may be called on a worker thread.
    virtual QFuture<void> ApplyToWorkflowAsync() = 0;
    // The object the mosaic window binds to.
    virtual QObject* Object() = 0;
};

struct MosaicFineTuneRequest {
    using ApplyBack =
        std::function<void(engine::workflow::PlaneList planes, std::vector<engine::stacking::MosaicPanelTrim> trims)>;
    std::filesystem::path Folder;
    std::shared_ptr<const engine::stacking::MosaicResult> Mosaic;
    engine::stacking::MosaicOptions Options;
    ApplyBack Apply;
};

using MosaicFineTuneFactory = std::function<std::shared_ptr<MosaicFineTuneModel>(MosaicFineTuneRequest request)>;

}  // namespace halvora::app
