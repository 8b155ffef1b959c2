#include "engine/edit/MosaicSkyFit.h"

#include <memory>

#include "engine/edit/EditLayer.h"
#include "engine/edit/EditPipeline.h"

namespace halvora::engine::edit {

Stretch::Curve MosaicPreviewSkyFit(const stacking::PlaneSet& planes, int32_t width, int32_t height,
                                   int32_t previewWidth) {
    LayerPlanes shared;
    for (const auto& p : planes) shared.push_back(std::make_shared<Plane>(p));
    auto layer = std::make_shared<EditLayer>(std::move(shared), width, height, previewWidth, false);
    // Marked as neutralised without being changed: the overlap equalisation already matched the
    // panels' colours, and the fit must not move the mosaic's sky colour.
    layer->NeutralizeOnce([](EditLayer&) {});
    EditPipeline pipeline(layer);
    pipeline.SetFitFullResolution(true);
    pipeline.SetSkyLayerLook(LayerLook::Default(LayerKind::Sky));
    return pipeline.FitOf(LayerKind::Sky);
}

}  // namespace halvora::engine::edit
