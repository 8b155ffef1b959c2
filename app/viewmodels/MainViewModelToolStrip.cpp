// What the frame viewer's tool strip shows of the stack comparison.
#include "viewmodels/MainViewModel.h"
#include "viewmodels/MainViewModelStoredState.h"

namespace halvora::app {

bool MainViewModel::StackSplitVisible() const { return storedStacks_ && !storedStacks_->SplitSource.isNull(); }

}  // namespace halvora::app
