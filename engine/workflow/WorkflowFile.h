#pragma once
// The workflow file (".ovflow"): which optional steps are on, the pause switches and each step's
// options, saved as JSON and loaded onto a workflow of the same recipe, for this target or
// another. It holds no pictures, states or stamps. Reading is forgiving: unknown steps and keys
// are ignored, a missing key keeps the step's value and every number is clamped to its field's
// range. A value of the wrong JSON kind fails the whole file before any step changes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/stacking/mosaic/MosaicOptions.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow::WorkflowFile {

using Json = nlohmann::ordered_json;

inline constexpr const char* FormatWord = "orvella-workflow";
inline constexpr int32_t Version = 1;

struct Loaded {
    std::string WorkflowId;
    std::string Title;
    std::string Target;
    std::shared_ptr<const Json> Steps;  // the file's array of step objects, as parsed

    // The three texts equal and the very same Steps array.
    bool operator==(const Loaded& other) const;
    std::string ToString() const;
};

// The file's text: indented JSON, keys in their fixed order.
std::string ToJson(const Workflow& workflow, std::string_view target);
// The options as a JSON object with "type" first; none for option types the file does not keep.
std::optional<Json> OptionsToJson(const WorkOptions& options);
Json SerializeMosaicOptions(const stacking::MosaicOptions& options);

// InvalidDataError "Not a workflow file: <parser message>" for text that is not JSON, "Not a
// Orvella workflow file." for JSON that is not one; InvalidOperationError for a value of the
// wrong kind among the root's texts.
Loaded Parse(std::string_view text);
// Puts the file's settings on the workflow's steps and returns how many step objects matched a
// step. The whole file is read and checked first: InvalidOperationError for a value of the wrong
// kind, and then no step has changed. `notes`, when given, receives one short text for each value
// the file holds that was not used as written: a step the workflow does not have, options of
// another step type, a number outside its field's range (and the value used), an unknown word.
int32_t Apply(Workflow& workflow, const Loaded& loaded, std::vector<std::string>* notes = nullptr);
// New options of current's type read from the object, or none when the object's "type" does not
// match current's type or the type is not kept in files. InvalidOperationError for a value of the
// wrong kind.
WorkOptions OptionsFromJson(const Json& json, const WorkOptions& current, std::vector<std::string>* notes = nullptr);

}  // namespace halvora::engine::workflow::WorkflowFile
