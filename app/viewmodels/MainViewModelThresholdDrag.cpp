// A threshold slider dragged across many values judges the frames once, when it is let go.
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

void MainViewModel::BeginThresholdDrag() { thresholdDrag_ = true; }

void MainViewModel::EndThresholdDrag() {
    const bool due = rejudgeDue_;
    thresholdDrag_ = rejudgeDue_ = false;
    if (!due) return;
    Rejudge();
    Viewer()->SchedulePreviewRefresh();
}

}  // namespace halvora::app
