#pragma once
// The steps that frame and finish a workflow: the crop (auto-trim of stacking borders, or the
// user's framing and turn, applied alike to every picture travelling with the main one), the
// star stretch (a look for the separated stars) and the result handed to the editor.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/edit/CropOptions.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow {

namespace WorkflowRecipes {

// Inputs "in" then the extra ports in order; one output per input under the same name ("main" for
// "in"). Pauses at start for the crop review.
WorkNode Crop(std::string id, std::string title, Edge in,
              std::vector<std::pair<std::string, Edge>> extraPorts = {});
// in: the stars; sky: the finished sky, shown under the stars by the review only.
WorkNode StretchStars(std::string id, Edge in, Edge sky, const std::string& starsText);
WorkNode Result(std::string id, Edge sky, std::optional<Edge> stars = std::nullopt);

// The auto-trim rectangle of a picture: its dark or empty borders, kept inside the part its own
// data cover when it was lined up onto another picture (the fill of that move is no border a trim
// of the planes can see).
edit::PixelRect TrimBounds(const WorkPicture& picture, const PlaneList& planes);

// The picture cut by a resolved crop: planes, or the picture's own when null.
PictureRef CropOne(const WorkPicture& picture, const PlaneList* planes, const edit::ResolvedCrop& crop);

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
