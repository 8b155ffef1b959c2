// The rail's target nodes tell which projects were saved earlier for their target.
#include "viewmodels/RailNode.h"
#include "viewmodels/RailTreeModel.h"
#include "viewmodels/RailViewModel.h"

namespace halvora::app {

void RailViewModel::SetProjectSummaries(std::vector<ProjectSummary> projects) {
    projectSummaries_ = std::move(projects);
    RefreshRailProjects();
}

void RailViewModel::RefreshRailProjects() {
    if (!railTree_) return;
    for (RailNode* root : railTree_->Roots())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Kind() == RailNode::Target) node->SetProjectNote(ProjectNoteFor(node->Label(), projectSummaries_));
}

}  // namespace halvora::app
