#pragma once
// What the move dialog asks of the window it lives in: the counts and states its menu entries
// follow, the line chosen in the rail, the status line, the scan store that learns new paths, and
// the rows that leave the results once moved. The main view model implements it; the move dialog
// owns its implementation and never sees the main view model. The rows come from screening's
// ScreeningSource.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QString>

namespace halvora::app {

class FrameRow;
class ScanCache;

class FrameMovesWindow {
public:
    virtual ~FrameMovesWindow() = default;

    // The good and rejected frames the window counts.
    virtual int GoodCount() const = 0;
    virtual int BadCount() const = 0;
    // The window holds scan results (and not pictures opened on their own).
    virtual bool HasResults() const = 0;
    virtual bool ViewerMode() const = 0;
    // A scan is running, or a stack is being made: no move starts then.
    virtual bool IsScanRunning() const = 0;
    virtual bool IsStacking() const = 0;
    // The line chosen in the rail: whether there is one, its label and its frames.
    virtual bool HasSelectedLine() const = 0;
    virtual QString SelectedLineLabel() const = 0;
    virtual std::vector<std::shared_ptr<FrameRow>> SelectedLineFrames() const = 0;
    // The folders the user chose to scan (a tree move keeps the structure below them).
    virtual const std::set<std::string>& ScannedRoots() const = 0;
    // The scan store told each new path (null without a scan store).
    virtual ScanCache* Cache() = 0;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // Frames that left their place on disk leave the results.
    virtual void TakeOutRows(const std::vector<std::shared_ptr<FrameRow>>& rows) = 0;

protected:
    FrameMovesWindow() = default;
    FrameMovesWindow(const FrameMovesWindow&) = delete;
    FrameMovesWindow& operator=(const FrameMovesWindow&) = delete;
};

}  // namespace halvora::app
