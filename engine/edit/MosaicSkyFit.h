#pragma once
// The sky stretch a stitched mosaic's previews are shown through, from the picture editor's own
// sky fit, for MosaicStitcher::BuildBinnedPreviewCache.
#include <cstdint>

#include "frames/Stretch.h"
#include "engine/stacking/mosaic/GradientFit.h"

namespace halvora::engine::edit {

// The default sky look's fit of a sky layer of the planes (one or three, width × height; preview
// width previewWidth), its statistics sampled on the full-resolution planes and the sky's colour
// left as the stitch made it. The planes are not changed.
Stretch::Curve MosaicPreviewSkyFit(const stacking::PlaneSet& planes, int32_t width, int32_t height,
                                   int32_t previewWidth);

}  // namespace halvora::engine::edit
