#pragma once
// What the night report's view model asks of the window it lives in: the rail's chosen session,
// the row on show, the single view, the stored frames of the rig and the filter types. The main
// view model implements it; the rows and the selection come from screening's ScreeningSource.
#include <memory>
#include <vector>

namespace halvora::engine {
struct FrameResult;
}

namespace halvora::app {

class FilterTypeStore;
class FrameRow;
class RailNode;

class NightReportHost {
public:
    virtual ~NightReportHost() = default;

    // The rail's chosen session or target (null for none): its frames give the reference and the
    // entries shown first.
    virtual RailNode* SelectedSession() const = 0;
    // The rail lets go of its chosen session (a frame outside it is shown).
    virtual void ClearSelectedSession() = 0;
    // The row on show in the table, the inspector and the viewer.
    virtual void SelectRow(const std::shared_ptr<FrameRow>& row) = 0;
    // The window's view goes to the single frame.
    virtual void ShowSingleView() = 0;
    // The stored frames of the rig not scanned now, which the optics advice also reads.
    virtual const std::vector<std::shared_ptr<engine::FrameResult>>& StoredRigFrames() const = 0;
    // The filter types remembered for colour cameras (null without a scan store).
    virtual FilterTypeStore* FilterTypes() const = 0;

protected:
    NightReportHost() = default;
    NightReportHost(const NightReportHost&) = delete;
    NightReportHost& operator=(const NightReportHost&) = delete;
};

}  // namespace halvora::app
