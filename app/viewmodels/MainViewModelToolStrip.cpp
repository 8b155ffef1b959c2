// What the frame viewer's tool strip shows of the workflow offer.
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackDialogViewModel.h"

namespace halvora::app {

void MainViewModel::ConnectWorkflowOffer() {
    // The offer is computed on each read; these are the changes that can turn it over.
    const auto announce = [this] { Raise(Note<Self>{"HasWorkflows", &Self::HasWorkflowsChanged}); };
    connect(this, &MainViewModel::SelectedRowChanged, this, announce);
    connect(this, &MainViewModel::SessionsChanged, this, announce);
    connect(this, &MainViewModel::IsRunningChanged, this, announce);
    connect(StackDialog(), &StackDialogViewModel::IsStackingChanged, this, announce);
    connect(StackDialog(), &StackDialogViewModel::HasStackChanged, this, announce);
}

}  // namespace halvora::app
