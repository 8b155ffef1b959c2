// The sort in its two modes: the table's columns, and the viewer's own list of sort choices.
#include <algorithm>

#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailViewModel.h"

namespace halvora::app {

// In viewer mode viewerSortIndex_ is a position in ViewerSortKeys, not a key. The clamp keeps the
// read inside the eight entries while the index is out of range: -1 reads entry 0.
int MainViewModel::Sort() const {
    if (!viewerMode_) return sortIndex_;
    return ViewerSortKeys[std::clamp(viewerSortIndex_, 0, 7)];
}

// Keys from CaptureTime up belong to no table column, so a viewer sort on one of them is reported
// as -1.
int MainViewModel::ActiveSortIndex() const {
    if (!viewerMode_) return sortIndex_;
    const int key = Sort();
    return key < CaptureTime ? key : -1;
}

QStringList MainViewModel::ViewerSortLabels() const {
    return {"Capture time",       "Name",     "Filter, then time", "Target, filter, time",
            "Exposure",           "Altitude", "FWHM (measured)",   "Stars (measured)"};
}

// sortGuard_ keeps OnViewerSortIndexChanged from filtering halfway, so the one ApplyFilter at the
// end sees the new key and the new direction together. Each early return has to clear the guard,
// or later changes would no longer filter.
void MainViewModel::SetSort(int key, bool descending) {
    sortGuard_ = true;
    if (viewerMode_) {
        const auto* end = std::end(ViewerSortKeys);
        const auto* at = std::find(std::begin(ViewerSortKeys), end, key);
        const int position = int(at - std::begin(ViewerSortKeys));
        // A key the viewer does not offer is ignored, as is a choice already in force.
        if (at == end || (position == viewerSortIndex_ && descending == sortDescending_)) {
            sortGuard_ = false;
            return;
        }
        SetViewerSortIndex(position);
    } else {
        if (key == sortIndex_ && descending == sortDescending_) {
            sortGuard_ = false;
            return;
        }
        SetSortIndex(key);
    }
    SetSortDescending(descending);
    sortGuard_ = false;
    ApplyFilter();
}

void MainViewModel::SetViewerSortIndex(int value) {
    SetProperty(viewerSortIndex_, value, Note<Self>{"ViewerSortIndex", &Self::ViewerSortIndexChanged},
                {.Changed = &Self::OnViewerSortIndexChanged});
}

void MainViewModel::OnViewerSortIndexChanged() {
    // The nested set comes back through this handler with 0, and that inner call does the
    // announcing and filtering.
    if (viewerSortIndex_ < 0) {
        SetViewerSortIndex(0);
        return;
    }
    Raise(Note<Self>{"ActiveSortIndex", &Self::ActiveSortIndexChanged});
    if (!sortGuard_) ApplyFilter();
}

void MainViewModel::OnViewerModeChanged() {
    // The viewer has neither the rail nor the move actions.
    railModel_->AnnounceVisibility();
    if (moves_) moves_->AnnounceMoveActions();
    // The list shows file names in viewer mode, built labels otherwise.
    FrameRow::ShowFileNames = viewerMode_;
    if (rows_.Count() > 0) emit rows_.dataChanged(rows_.index(0), rows_.index(rows_.Count() - 1));
    UpdateListCommon();
    Raise(Note<Self>{"ActiveSortIndex", &Self::ActiveSortIndexChanged});
    // The two modes keep separate sort choices, so switching can change the order of the same
    // rows.
    if (hasResults_) ApplyFilter();
}

}  // namespace halvora::app
