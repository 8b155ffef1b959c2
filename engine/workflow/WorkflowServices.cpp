#include "workflow/WorkflowServices.h"

#ifdef HALVORA_WORKFLOW_TOOL_ROUTING
#include "tools/ToolRouting.h"
#endif

namespace halvora::engine::workflow {

WorkflowServices WorkflowServices::Default() {
    WorkflowServices services;
#ifdef HALVORA_WORKFLOW_TOOL_ROUTING
    services.Routing.CanRun = [](const std::string& key) { return edit::ToolRouting::CanRun(key); };
    services.Routing.NameOf = [](const std::string& key) { return edit::ToolRouting::NameOf(key); };
    services.Routing.Missing = [](const std::string& key) { return edit::ToolRouting::Missing(key); };
#endif
    return services;
}

}  // namespace halvora::engine::workflow
