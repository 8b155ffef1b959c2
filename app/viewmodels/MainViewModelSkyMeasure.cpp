// The sky overlay switched on over a frame scanned without measuring: the frame is measured and
// solved where it stands, so the overlay can draw.
#include <stop_token>

#include "catalog/PlateSolving.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/SolutionTexts.h"
#include "app/stacking/StackDialogViewModel.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

using engine::solve::PlateSolving;

// Tells whether the shown frame lacks a position that measuring could give it. The null test on
// selectedRow_ must stay ahead of Result(), and frames with an error or that are not lights are
// turned down because solving would not help them.
bool MainViewModel::NeedsMeasuringForSky() {
    if (StackShown() || !PlateSolving::IsAvailable() || StackDialog()->IsStacking() || !selectedRow_) return false;
    const engine::FrameResult& result = selectedRow_->Result();
    if (result.Error || !result.IsLightFrame()) return false;
    // A plate can be present without a WCS, so both a missing plate and one that places nothing
    // count as unsolved.
    return !result.Plate || !result.Plate->HasWcs();
}

Async MainViewModel::MeasureShownForSkyAsync() {
    if (measuringForSky_ || IsRunning() || IsRejudging() || StackDialog()->IsStacking() || !selectedRow_) co_return;
    measuringForSky_ = true;
    // The shared pointer keeps the row alive across the wait, even if the selection or the row
    // list changes meanwhile.
    const std::shared_ptr<FrameRow> row = selectedRow_;
    const QString name = row->ShortName();
    SetStatus(QStringLiteral("Measuring ") + name + QStringLiteral(" to find where it points…"), false);
    const std::string path = row->Result().Path;
    // Measured where it stands like frames before a stack, solved with its pixels; a stored
    // measurement that already places it is reused.
    std::exception_ptr failure;
    try {
        // The path is passed twice: as the one frame to measure and as the row to select
        // afterwards. The empty stop token means this run cannot be cancelled, and true asks for
        // solving.
        const QFuture<void> measuring = MeasureInPlaceAsync({path}, path, nullptr, std::stop_token(), true, nullptr).Future;
        co_await Await(this, measuring);
    } catch (...) {
        failure = WorkerFailure(std::current_exception());
    }
    measuringForSky_ = false;
    // The row is looked up again because the list may have changed during the wait. The overlay
    // and preview are redrawn only if this frame is still the selected one.
    const std::shared_ptr<FrameRow> now = RowOf(path);
    if (now && now == selectedRow_) {
        UpdateSkyOverlay();
        Viewer()->ShowPreviewAsync(now);
    }
    const engine::FrameResult& result = (now ? now : row)->Result();
    QString error;
    // MeasureInPlaceAsync turns a frame's own failure into result.Error, so an exception kept here
    // came from the run around it and takes precedence.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown failure");
        }
    } else if (result.Error) {
        error = QString::fromStdString(*result.Error);
    }
    if (!error.isEmpty())
        SetStatus(QStringLiteral("Could not measure ") + name + QStringLiteral(": ") + error, true);
    else if (result.Plate && result.Plate->HasWcs())
        SetStatus(name + QStringLiteral(" - ") + DescribeSolution(*result.Plate), false);
    else
        SetStatus(name + QStringLiteral(": could not tell where it points - its stars did not match the catalogue.") +
                      SolutionTexts::WhyUnsolved(result),
                  true);
    Viewer()->AnnounceCanAnnotate();
}

}  // namespace halvora::app
