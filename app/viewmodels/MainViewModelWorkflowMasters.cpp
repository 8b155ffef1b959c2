// The main view model's side of the workflow masters window: which stacks are still to make.
#include "base/AppSettings.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/WorkflowStackRows.h"

namespace halvora::app {

std::vector<WorkflowStackRow> MainViewModel::WorkflowStacksToMake(const QString& target, bool restack,
                                                                 const QStringList& panelTargets) {
    StackStore* store = Stacks();
    const auto sources = WorkflowSourcesOf(target, panelTargets);
    if (!store || !sources) return {};
    return WorkflowStackRowsOf(*sources, *store, restack, WorkflowRules(), [](const std::string& key) -> std::optional<int> {
        if (const int32_t* set = AppSettings::Current().WorkflowFrameSets.Find(key)) return *set;
        return std::nullopt;
    });
}

}  // namespace halvora::app
