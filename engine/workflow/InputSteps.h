#pragma once
// The steps that start every recipe: each asks one of the caller's picture sources for a stack or
// a colour picture and hands it on. The sources make missing stacks on demand, so an input step
// may take as long as a whole stacking run; the runner calls it on its own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow {

using TextProgress = std::function<void(const std::string&)>;
using FractionProgress = std::function<void(double)>;

// The options of a colour input step: which colour picture it asks for, and whether the colour
// picture's channels are brought to one signal-to-noise ratio.
struct ColourInputOptions {
    stacking::ColourPalette Palette = stacking::ColourPalette::Rgb;
    bool MatchRgbSnr = false;

    bool HasRgb() const;
    bool operator==(const ColourInputOptions&) const = default;
    // "ColourInputOptions { Palette = Rgb, MatchRgbSnr = False, HasRgb = True }"
    std::string ToString() const;
};

// Member name of a palette: "Rgb", "Lrgb", "Hoo", "Sho".
std::string ToString(stacking::ColourPalette palette);

// What the caller knows about a target and how to get its pictures. Every source runs on the
// runner's thread, reports through the text reporter, stops at the token and throws a sentence for
// the user on failure. An absent source is empty.
struct WorkflowInputs {
    using PictureSource = std::function<PictureRef(const TextProgress&, std::stop_token)>;
    // (line picture, OIII picture)
    using DualBandSource =
        std::function<std::pair<PictureRef, PictureRef>(const TextProgress&, std::stop_token)>;

    std::function<PictureRef(const ColourInputOptions&, const TextProgress&, std::stop_token)> ColourPicture;
    std::function<PictureRef(char role, const TextProgress&, std::stop_token)> FilterStack;
    PictureSource ColourCameraStack;
    DualBandSource DualBandStack;        // through the Ha + OIII filter
    DualBandSource SecondDualBandStack;  // through the SII + OIII filter
    std::function<PictureRef(char role, const stacking::MosaicOptions&, const FractionProgress&, const TextProgress&,
                             std::stop_token)>
        MosaicStack;
    int32_t PanelCount = 0;
};

using InputsRef = std::shared_ptr<const WorkflowInputs>;

namespace WorkflowRecipes {

// The text shown for a filter role: "Ha" for H, "OIII" for O, "SII" for S, else the letter.
std::string RoleDisplayName(char role);
// A new output map holding the picture under "main".
PictureMap One(PictureRef picture);

// The mosaic request a stitching step starts from.
stacking::MosaicOptions DefaultMosaicOptions();
// "<n> panels · <w>×<h>", then " · <k> panel(s) fine-tuned" when the options hold trims.
std::string MosaicNote(int32_t panelCount, int32_t width, int32_t height, const stacking::MosaicOptions& options);

// The input steps. The body keeps the inputs alive, so a graph may outlive its caller's copy.
WorkNode CameraInput(std::string id, std::string title, InputsRef inputs);
WorkNode DualInput(std::string id, std::string title, const std::string& lineText,
                   WorkflowInputs::DualBandSource source);
WorkNode ColourInput(std::string id, std::string title, stacking::ColourPalette palette, InputsRef inputs);
WorkNode StackInput(std::string id, char role, std::string title, InputsRef inputs);
WorkNode MosaicFilterInput(std::string id, char role, std::string title, int32_t panelCount, InputsRef inputs);

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
