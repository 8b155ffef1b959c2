#pragma once
// A screening source for tests of the features built on it: the test fills the rows, the selection
// and the sessions as a scan would, and says when the readers should hear of a new row on show.
#include <memory>

#include "screening/ScreeningSource.h"

namespace halvora::app::fakes {

class FakeScreening final : public ScreeningSource {
public:
    RowList Rows, Chosen;
    std::shared_ptr<FrameRow> Selected;
    SessionList Sessions;
    bool Busy = false;

    const RowList& AllRows() const override { return Rows; }
    std::shared_ptr<FrameRow> SelectedRow() const override { return Selected; }
    const RowList& SelectedRows() const override { return Chosen; }
    const SessionList& SessionGroups() const override { return Sessions; }
    bool IsBusy() const override { return Busy; }

    // The row on show becomes `row` as the window's would: the readers hear of it only when it
    // is another row.
    void Select(const std::shared_ptr<FrameRow>& row) {
        if (row == Selected) return;
        Selected = row;
        emit Events().SelectionChanged();
    }
};

}  // namespace halvora::app::fakes
