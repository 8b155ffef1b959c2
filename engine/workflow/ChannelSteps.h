#pragma once
// The steps that bring one target's pictures onto one pixel grid and into one colour picture:
// lining pictures up on a reference (and measuring how bright their stars are against the colour
// picture), joining the OIII of two dual-band filters, combining stitched filter mosaics into a
// palette, taking a colour camera's green out, folding luminance into RGB, tuning narrowband
// channels and blending Ha (and OIII) in. All work on linear pictures and never change their inputs.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/stacking/colour/ColourCombine.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow {

namespace WorkflowRecipes {

// The continuum ratio a narrowband picture carries: how many times brighter its stars are than in
// the matching broadband channel. The blend reads it.
inline constexpr const char* ContinuumKey = "k";
// The rectangle (display pixels) of a lined-up picture that its own data cover; the rest was
// filled with sky when it was moved. The crop step's auto-trim keeps inside it.
inline constexpr const char* CoveredLeftKey = "coveredLeft";
inline constexpr const char* CoveredTopKey = "coveredTop";
inline constexpr const char* CoveredWidthKey = "coveredWidth";
inline constexpr const char* CoveredHeightKey = "coveredHeight";

// "step:port" gives (step, port), split at the first colon; a bare step id gives (id, "main").
Edge EdgeOf(std::string_view text);

// Switchable, pauses at start for the live smoothing review. palette is Hoo or Sho.
WorkNode TuneNarrowband(std::string id, stacking::ColourPalette palette, Edge in);
// Moves a dual-band stack's line picture and its OIII onto the reference by the OIII's stars.
// Outputs "main" (the line) and "oiii"; each carries "k" when the reference is in colour.
WorkNode AlignDualBand(std::string id, std::string title, Edge line, Edge oiii, Edge reference,
                       std::string description);
// Joins two OIII pictures weighted by their noise.
WorkNode CombineOiii(std::string id, std::string title, Edge a, Edge b);
// Switchable: lowers a colour camera's green to the mean of red and blue.
WorkNode Green(std::string id, Edge in);
// One input port per channel, named by its role letter, in the order given.
WorkNode CombineMosaicChannels(std::string id, std::string title, stacking::ColourPalette palette,
                               std::vector<std::pair<Edge, char>> channels,
                               std::optional<std::string> description = std::nullopt,
                               std::optional<std::string> pictureName = std::nullopt);
WorkNode FoldLuminance(std::string id, Edge rgb, Edge lum);
// input is "step" or "step:port"; the reference step's "main" feeds "ref". A missing "in" picture
// gives no output at all.
WorkNode AlignToPicture(std::string id, std::string title, std::string_view input, const std::string& referenceId,
                        std::string description, bool switchable);
// Pauses at start for the live blend review. Every input must be the colour picture's size.
WorkNode BlendHa(std::string id, Edge rgb, Edge ha, std::optional<Edge> oiii = std::nullopt);

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
