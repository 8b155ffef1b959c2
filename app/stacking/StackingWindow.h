#pragma once
// What the stacking view model asks of the window it lives in: the database its stores open on,
// the status line, the scan and the selection, and what the window still drives itself (the run,
// the build-up steps on screen, going back to the frames). The main view model implements it; the
// stacking view model owns its implementation and never sees the main view model.
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "engine/stacking/BuildUpDisplay.h"

namespace halvora::app {

struct SessionGroup;

class StackingWindow {
public:
    virtual ~StackingWindow() = default;

    // The scan store's database (empty without a scan store).
    virtual std::string StoresDatabase() const = 0;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // A scan is running, and the session of the frame on show (none when no frame is selected).
    virtual bool IsScanRunning() const = 0;
    virtual bool HasSelectedFrame() const = 0;
    virtual std::shared_ptr<SessionGroup> SelectedSession() const = 0;
    // Where the build-up's close-up was cut, none when nothing is marked.
    virtual std::optional<engine::stacking::CropMarkerRect> CropMarker() const = 0;
    virtual bool ShowingStandaloneStack() const = 0;

    virtual void OpenStackDialog(std::optional<int> set) = 0;
    virtual void SelectStackFrames() = 0;
    virtual void RunStack() = 0;
    virtual void CancelStack() = 0;
    virtual void ShowStep(int index) = 0;
    virtual void SetBuildUpFocus(double u, double v) = 0;
    // Back to the frames from the stack.
    virtual void ShowFrame() = 0;

protected:
    StackingWindow() = default;
    StackingWindow(const StackingWindow&) = delete;
    StackingWindow& operator=(const StackingWindow&) = delete;
};

}  // namespace halvora::app
