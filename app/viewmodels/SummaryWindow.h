#pragma once
// What the summary view model asks of the window it lives in: whether its page is on screen, the
// scan's state and counts, the move dialog, and the few steps that change what the window shows
// (the rows filtered again, the contact sheet or another view opened). The main view model
// implements it; the summary view model owns its implementation and never sees the main view model.
// The rows come from screening's ScreeningSource.
#include <QString>

namespace halvora::app {

class FrameMoves;

class SummaryWindow {
public:
    virtual ~SummaryWindow() = default;

    // The summary page is on screen (its table is built only then).
    virtual bool SummaryShown() const = 0;
    // A scan is running (a group is not moved then).
    virtual bool IsScanRunning() const = 0;
    // The good and rejected frames the window counts.
    virtual int GoodCount() const = 0;
    virtual int BadCount() const = 0;
    // The move dialog the summary's moves open.
    virtual FrameMoves& Moves() = 0;
    // Before a focus opens: no rail line chosen and every verdict shown, so all its frames pass.
    virtual void ShowEverySession() = 0;
    // The focus changed: the shown rows are filtered again.
    virtual void RefilterRows() = 0;
    // A focus opened: its first shown row is selected and the contact sheet shown.
    virtual void ShowFocusedSheet() = 0;
    // The window goes to a view by its name ("grid", "summary", "report"...).
    virtual void SetView(const QString& name) = 0;

protected:
    SummaryWindow() = default;
    SummaryWindow(const SummaryWindow&) = delete;
    SummaryWindow& operator=(const SummaryWindow&) = delete;
};

}  // namespace halvora::app
