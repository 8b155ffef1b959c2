// A threshold slider dragged across many values judges the frames once, when it is let go.
#include "screening/ScreeningRulesHost.h"
#include "screening/ScreeningRulesViewModel.h"

namespace halvora::app {

void ScreeningRulesViewModel::BeginThresholdDrag() { thresholdDrag_ = true; }

void ScreeningRulesViewModel::EndThresholdDrag() {
    const bool due = rejudgeDue_;
    thresholdDrag_ = rejudgeDue_ = false;
    if (!due) return;
    host_->Rejudge();
    host_->RefreshPreview();
}

}  // namespace halvora::app
