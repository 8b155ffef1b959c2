// The rail's target nodes tell which projects were saved earlier for their target.
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailTreeModel.h"

namespace halvora::app {

void MainViewModel::SetProjectSummaries(std::vector<ProjectSummary> projects) {
    projectSummaries_ = std::move(projects);
    RefreshRailProjects();
}

void MainViewModel::RefreshRailProjects() {
    if (!railTree_) return;
    for (RailNode* root : railTree_->Roots())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Kind() == RailNode::Target) node->SetProjectNote(ProjectNoteFor(node->Label(), projectSummaries_));
}

}  // namespace halvora::app
