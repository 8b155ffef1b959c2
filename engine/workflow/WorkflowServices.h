#pragma once
// What the workflow engine needs from the editing pipeline and the outside-tool routing, as plain
// function objects: the engine then builds and is tested on its own, and the application hands in
// the real services (Default() does when they are built into the program).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "frames/Stretch.h"

namespace halvora::engine::workflow {

using PlaneList = std::vector<std::vector<float>>;

// Width of the preview layer a thumbnail is drawn from.
inline constexpr int32_t kThumbnailWidth = 480;

struct DrawnThumbnail {
    PreviewImage Image;
    Stretch::Curve Curve;  // the stretch the picture was drawn with
};

// Draws the step card's picture of full-size planes (rows in FITS order) from a preview layer at
// most previewWidth wide: the star rendering for a star-only picture, otherwise the sky rendering
// pinned to the reference stretch when one is given.
using Thumbnailer = std::function<DrawnThumbnail(const PlaneList& planes, int32_t width, int32_t height,
                                                 int32_t previewWidth, bool isStars,
                                                 const std::optional<Stretch::Curve>& reference)>;

// The questions the engine asks the outside-tool routing about a tool key ("bxt", "nxt", "sxt").
struct ToolRoutingQuery {
    std::function<bool(const std::string& key)> CanRun;          // can any program run the step
    std::function<std::string(const std::string& key)> NameOf;   // the program that will run it
    std::function<std::string(const std::string& key)> Missing;  // what the user must install or choose
};

struct WorkflowServices {
    Thumbnailer Thumbnail;  // none: pictures are spilled without a thumbnail
    ToolRoutingQuery Routing;  // missing answers read as "no program can run it"

    // The editing pipeline's thumbnails and the tool routing, for those of them linked in.
    static WorkflowServices Default();
};

}  // namespace halvora::engine::workflow
