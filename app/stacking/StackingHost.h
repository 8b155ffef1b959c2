#pragma once
// What the stacking view model asks of the window it lives in: the stacking session (stores, the
// build-up display, settings), the selection and scan state, and the runs and build-up steps the
// window drives. The main view model implements it; the stacking view model keeps a reference and
// never sees the main view model itself.
#include <memory>
#include <optional>

#include <QString>

#include "engine/stacking/BuildUpDisplay.h"

namespace halvora::app {

class MasterLibrary;
struct SessionGroup;
struct StackingSession;

class StackingHost {
public:
    virtual ~StackingHost() = default;

    virtual StackingSession& Stacking() = 0;
    // A scan is running, and the session of the frame on show (none when no frame is selected).
    virtual bool IsScanRunning() const = 0;
    virtual bool HasSelectedFrame() const = 0;
    virtual std::shared_ptr<SessionGroup> SelectedSession() const = 0;
    // Where the build-up's close-up was cut, none when nothing is marked.
    virtual std::optional<engine::stacking::CropMarkerRect> CropMarker() const = 0;
    virtual bool ShowingStandaloneStack() const = 0;

    virtual void OpenStackDialog(std::optional<int> set) = 0;
    virtual void SelectStackFrames() = 0;
    virtual void RefreshMasterChoices(bool autoPick) = 0;
    // The dark flats offered for the chosen flat, the one chosen before kept when still offered.
    virtual void RefreshDarkFlatChoices() = 0;
    virtual void RefreshStackNights() = 0;
    virtual void RunStack() = 0;
    virtual void CancelStack() = 0;
    virtual void FindMastersNear() = 0;
    // "Find masters…" in a folder, "Reset to automatic", and the library the masters are kept in
    // (none without a scan store).
    virtual void FindMastersIn(const QString& folder) = 0;
    virtual void AutoAssignMasters() = 0;
    virtual MasterLibrary* Library() = 0;
    virtual void ShowStep(int index) = 0;
    virtual void SetBuildUpFocus(double u, double v) = 0;
    // Back to the frames from the stack.
    virtual void ShowFrame() = 0;

protected:
    StackingHost() = default;
    StackingHost(const StackingHost&) = delete;
    StackingHost& operator=(const StackingHost&) = delete;
};

}  // namespace halvora::app
