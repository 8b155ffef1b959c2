#pragma once
// What the frame viewer asks of the window it lives in, beyond the rows and the selection that
// screening's ScreeningSource gives: the frame table's order, the trailing limit its marks and
// captions use, the stack on screen and the sky solution of what is shown. The main view model
// implements it; the viewer owns its implementation and never sees the main view model.
//
// Called on the UI thread only.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "solve/PlateSolution.h"
#include "shell/Async.h"

namespace halvora::app {

class FrameRow;

class FrameViewerHost {
public:
    virtual ~FrameViewerHost() = default;

    // The rows of the frame table as it shows them, in its order (playback walks them).
    virtual const std::vector<std::shared_ptr<FrameRow>>& TableRows() const = 0;
    // The trailing threshold of the verdicts (an ellipticity), which the marks are coloured by.
    virtual double TrailThreshold() const = 0;
    // The same limit as "percent longer than wide", as the captions say it.
    virtual double TrailPercentLimit() const = 0;
    // A stack is on screen in place of the selected frame.
    virtual bool StackShown() const = 0;
    // The file of the stored stack on screen and the stack's title, when one is shown and its file
    // is there (none for a colour picture, a difference or a stack whose file has gone).
    struct StackFile {
        std::string Path;
        QString Title;
    };
    virtual std::optional<StackFile> ShownStackFile() const = 0;
    // What the stack view shows is a colour picture made from the target's stacks.
    virtual bool ColourPictureShown() const = 0;
    // That colour picture as the stack view draws it; null when none is on screen.
    virtual QImage ShownColourPicture() const = 0;
    // A stack is building up (the selected frame is what the viewer then shows).
    virtual bool IsStacking() const = 0;
    // Set while stacking runs; read by a worker (a memory trim waits for it).
    virtual std::shared_ptr<const std::atomic<bool>> StackRunning() const = 0;
    // The stack on screen drawn again at the display's new size: its colour picture, or its pictures.
    virtual Async RedrawStackAsync() = 0;
    // The selected frame has no sky solution yet but could be measured and solved for one.
    virtual bool NeedsMeasuringForSky() const = 0;
    // Measures and solves the selected frame for the sky overlay (the status line tells how it went).
    virtual Async MeasureShownForSkyAsync() = 0;
    // The sky solution of what is on screen: the building stack's reference frame, the shown
    // stack's own, or the selected frame's (none when it has none).
    virtual std::optional<engine::solve::PlateSolution> ShownSolution() const = 0;
    // A stack's picture is on screen, finished or building up: it is at the reference frame's full
    // size and has no detected stars of its own.
    virtual bool StackPictureShown() const = 0;
    // The window's status line.
    virtual void SetStatus(const QString& text, bool isError) = 0;

protected:
    FrameViewerHost() = default;
    FrameViewerHost(const FrameViewerHost&) = delete;
    FrameViewerHost& operator=(const FrameViewerHost&) = delete;
};

}  // namespace halvora::app
