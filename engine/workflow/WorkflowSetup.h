#pragma once
// What the workflow window is opened with: the target, the recipes suggested for it (best first,
// never empty), the working folder under which each recipe keeps its cached pictures, and how to
// list the stack files the recipes start from.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workflow/Workflow.h"

namespace halvora::engine::workflow {

struct WorkflowSetup {
    std::string Target;  // the target's display name ("M 31 (4 panels)" for a mosaic)
    std::vector<std::shared_ptr<Workflow>> Workflows;
    std::filesystem::path TemporaryDirectory;
    std::function<std::vector<std::filesystem::path>()> StackFiles;  // may be empty: no files
};

}  // namespace halvora::engine::workflow
