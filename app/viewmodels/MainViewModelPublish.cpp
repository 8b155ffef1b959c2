/*
 * Makes the publish view model, handing it this view model.
 */
#include "sync/PublishViewModel.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

PublishViewModel* MainViewModel::MakePublish() { return new PublishViewModel(this); }

}  // namespace halvora::app
