/*
 * Builds the default set of hooks a workflow calls for drawing thumbnails and for asking about
 * tools, with each group compiled in only when its macro is defined, so the workflow code itself
 * needs no edit headers.
 */
#include "workflow/WorkflowServices.h"

#ifdef HALVORA_WORKFLOW_EDIT_PIPELINE
#include "engine/edit/EditLayer.h"
#include "engine/edit/EditPipeline.h"
#endif
#ifdef HALVORA_WORKFLOW_TOOL_ROUTING
#include "engine/edit/tools/ToolRouting.h"
#endif

namespace halvora::engine::workflow {

#ifdef HALVORA_WORKFLOW_EDIT_PIPELINE
static DrawnThumbnail PipelineThumbnail(const PlaneList& planes, int32_t width, int32_t height, int32_t previewWidth,
                                        bool isStars, const std::optional<Stretch::Curve>& reference) {
    // The pipeline may neutralise a layer's planes in place, and the caller writes these planes
    // to the cache file afterwards: the layer gets its own copy.
    edit::LayerPlanes layerPlanes;
    layerPlanes.reserve(planes.size());
    for (const auto& plane : planes) layerPlanes.push_back(std::make_shared<edit::Plane>(plane));
    auto layer = std::make_shared<edit::EditLayer>(std::move(layerPlanes), width, height, previewWidth, isStars);
    DrawnThumbnail drawn;
    // One call fills both fields: the image is returned and the curve is written through the
    // pointer, so drawn must exist first.
    drawn.Image = edit::EditPipeline::Thumbnail(layer, isStars, reference, &drawn.Curve);
    return drawn;
}
#endif

WorkflowServices WorkflowServices::Default() {
    WorkflowServices services;
#ifdef HALVORA_WORKFLOW_EDIT_PIPELINE
    services.Thumbnail = PipelineThumbnail;
#endif
#ifdef HALVORA_WORKFLOW_TOOL_ROUTING
    // The runner tests Missing before calling it. In a build without routing, an unset Missing
    // leaves a skipped step's note as "skipped: " with no reason after it.
    services.Routing.CanRun = [](const std::string& key) { return edit::ToolRouting::CanRun(key); };
    services.Routing.NameOf = [](const std::string& key) { return edit::ToolRouting::NameOf(key); };
    services.Routing.Missing = [](const std::string& key) { return edit::ToolRouting::Missing(key); };
#endif
    return services;
}

}  // namespace halvora::engine::workflow
