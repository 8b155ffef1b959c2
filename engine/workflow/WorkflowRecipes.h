#pragma once
// The built-in recipes: for a target's stacks, the workflows that fit, best first, each a complete
// graph from its input steps to the result. Building a graph runs nothing and touches no file;
// every call makes new steps and options, so graphs never share state.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stacking/colour/ColourCombine.h"
#include "workflow/InputSteps.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow::WorkflowRecipes {

// Every recipe that fits the target's role letters ("L", "R", "G", "B", "H", "O", "S") and the
// sources present, best first; the first has IsDefault set. Empty when nothing fits.
std::vector<Workflow> Suggest(std::string_view roles, const InputsRef& inputs, const std::filesystem::path& folder);

// The recipes. folder is the workflows folder; each workflow keeps its files in folder / Id.
Workflow Plain(stacking::ColourPalette palette, const InputsRef& inputs, const std::filesystem::path& folder);
Workflow ColourCamera(const InputsRef& inputs, const std::filesystem::path& folder);
// palette Rgb or Lrgb
Workflow HaRgb(stacking::ColourPalette palette, const InputsRef& inputs, const std::filesystem::path& folder);
// palette Hoo or Sho
Workflow NarrowbandWithRgbStars(stacking::ColourPalette palette, const InputsRef& inputs,
                                const std::filesystem::path& folder);
// palette Hoo or Sho
Workflow DualBandNarrowband(stacking::ColourPalette palette, bool withRgbStars, const InputsRef& inputs,
                            const std::filesystem::path& folder);
Workflow OscRgbWithDualBand(const InputsRef& inputs, const std::filesystem::path& folder);
Workflow MosaicPalette(stacking::ColourPalette palette, const InputsRef& inputs, const std::filesystem::path& folder);
// palette Rgb or Lrgb
Workflow MosaicHaRgb(stacking::ColourPalette palette, const InputsRef& inputs, const std::filesystem::path& folder);

}  // namespace halvora::engine::workflow::WorkflowRecipes
