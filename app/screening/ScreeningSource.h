#pragma once
// What screening offers the features built on it (stacking, the rail, the viewer, reports): the
// measured rows, the rows the user selected, the session a row belongs to and whether a scan or
// a verdict pass is still running. The main view model implements it; readers hold a
// `ScreeningSource&` and listen to `Events()`, so they need neither the main view model's header
// nor a pointer back to it.
//
// Everything here lives on the UI thread: read it there, and the signals arrive there.
#include <memory>
#include <vector>

#include <QObject>

#include "screening/FrameRow.h"
#include "screening/Sessions.h"

namespace halvora::app {

// The signals of a screening source, a QObject of their own since the source itself is not one.
class ScreeningEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // Rows came, went or were replaced (a scan, a filter, frames moved away).
    void RowsChanged();
    // The row on show or the selected rows are others now.
    void SelectionChanged();
    // `IsBusy` may have turned.
    void BusyChanged();
};

class ScreeningSource {
public:
    using RowList = std::vector<std::shared_ptr<FrameRow>>;
    using SessionList = std::vector<std::shared_ptr<SessionGroup>>;

    virtual ~ScreeningSource() = default;

    // Every measured frame of the chosen folders, shown in the table or not.
    virtual const RowList& AllRows() const = 0;
    // The row on show (null when none), and the rows the user selected in the frame table, in
    // the table's order.
    virtual std::shared_ptr<FrameRow> SelectedRow() const = 0;
    virtual const RowList& SelectedRows() const = 0;
    // The sessions the rows are grouped in, and the one of a row (null before grouping).
    virtual const SessionList& SessionGroups() const = 0;
    virtual std::shared_ptr<SessionGroup> SessionOf(const FrameRow& row) const { return row.Session(); }
    // A scan or a verdict pass is running: what the rows say may still change.
    virtual bool IsBusy() const = 0;

    ScreeningEvents& Events() const { return events_; }

protected:
    ScreeningSource() = default;
    ScreeningSource(const ScreeningSource&) = delete;
    ScreeningSource& operator=(const ScreeningSource&) = delete;

private:
    mutable ScreeningEvents events_;
};

}  // namespace halvora::app
