#pragma once
// What the stacking view model asks of the window it lives in: the database its stores open on,
// the status line, the scan, the viewer's display, and what the window keeps of stored stacks (the
// rail's marks, the colour picture's saving, the sky overlay). The main view model implements it; the stacking view model owns its implementation
// and never sees the main view model. The selection and the rows come from screening's
// ScreeningSource.
#include <memory>
#include <string>

#include <QImage>
#include <QString>

#include "shell/Async.h"

namespace halvora::engine::solve {
class PlateSolution;
}

namespace halvora::app {

struct ColourPicture;
struct SessionGroup;

class StackingWindow {
public:
    virtual ~StackingWindow() = default;

    // The scan store's database (empty without a scan store).
    virtual std::string StoresDatabase() const = 0;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // A scan is running (a verdict pass alone does not count).
    virtual bool IsScanRunning() const = 0;
    // The window shows pictures opened on their own, without a scanned folder.
    virtual bool ViewerMode() const = 0;
    // Whether the full-resolution display is on (the stack on screen then keeps every pixel).
    virtual bool FullResolutionDisplay() const = 0;
    // The sky overlay is drawn over the picture on screen (a saved picture then says so in its name).
    virtual bool ShowsSkyAnnotations() const = 0;
    // Before a stack of chosen or matched frames: measures those not measured yet. `goOn` ends
    // false when the run must stop (the dialog's problem line says why).
    virtual Async MeasureStackFramesAsync(std::shared_ptr<bool> goOn) = 0;

    // A run stored its stack under `key`: the rail's marks follow the store, the session's cached
    // pictures are dropped and this one (`picture`) kept, with the reference frame's solution.
    virtual void StackStored(const std::shared_ptr<SessionGroup>& session, const std::string& key, int set,
                             const QImage& picture, bool fullDisplay,
                             const std::shared_ptr<engine::solve::PlateSolution>& solution) = 0;
    // The rail's stack marks follow the store (a stack was removed).
    virtual void RefreshRailStacks() = 0;
    // The session's first measured usable row becomes the selected row (with `railNode`, the rail's
    // line holding the session first); false when it has no light frame to stack.
    virtual bool SelectSessionToStack(const std::shared_ptr<SessionGroup>& session, bool railNode) = 0;
    // The sky overlay turned on and drawn (the stack on screen has a sky solution).
    virtual void ShowSky() = 0;
    // The window's view goes to the single picture (a stack is shown or compared there).
    virtual void ShowSingleView() = 0;
    // Saves the colour picture on screen at `path` (a picture format by its extension).
    virtual Async SaveColourAsync(std::shared_ptr<const ColourPicture> picture, QString path) = 0;
    // The sky overlay drawn again (the build-up came or went).
    virtual void UpdateSkyOverlay() = 0;

protected:
    StackingWindow() = default;
    StackingWindow(const StackingWindow&) = delete;
    StackingWindow& operator=(const StackingWindow&) = delete;
};

}  // namespace halvora::app
