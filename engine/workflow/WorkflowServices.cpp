#include "workflow/WorkflowServices.h"

namespace halvora::engine::workflow {

WorkflowServices WorkflowServices::Default() {
    WorkflowServices services;
    return services;
}

}  // namespace halvora::engine::workflow
