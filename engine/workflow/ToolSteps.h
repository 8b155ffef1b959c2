#pragma once
// The steps whose work the program's own code or an outside program can do: gradient removal,
// sharpening, noise reduction, star removal and colour calibration. They do not choose the
// program themselves: the gradient entry and the outside-tool runner do, and the runner skips an
// optional outside-tool step that no program can run before its body is called.
#include <optional>
#include <string>

#include "workflow/Workflow.h"

namespace halvora::engine::workflow {

namespace WorkflowRecipes {

// Appended to every gradient step's description.
extern const char* const GradientSuffix;
extern const char* const GradientDescription;

// Off at start; pauses for its review when switched on. description none: the default text.
WorkNode Gradient(std::string id, std::string title, Edge in, std::optional<std::string> description = std::nullopt);
// Sharpening ("bxt"), on at start.
WorkNode Blur(std::string id, std::string title, std::string description, Edge in);
// Noise reduction ("nxt"), off at start, titled "Reduce the noise".
WorkNode Denoise(std::string id, std::string description, Edge in);
// Star removal ("sxt"); with keepStars it also gives the stars as "stars".
WorkNode RemoveStars(std::string id, std::string title, Edge in, bool keepStars, std::string description,
                     bool switchable);
// Star colour calibration; colourCamera picks the Bayer filter curves.
WorkNode ColorCalibrate(std::string id, std::string title, Edge in, bool colourCamera);

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
