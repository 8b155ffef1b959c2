// The sky overlay switched on over a frame scanned without measuring: the frame is measured and
// solved where it stands, so the overlay can draw.
#include <QtConcurrent/QtConcurrentRun>

#include "catalog/PlateSolving.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StackDialogViewModel.h"
#include "viewmodels/WorkerFailure.h"

namespace halvora::app {

using engine::solve::PlateSolving;

bool MainViewModel::NeedsMeasuringForSky() {
    if (StackShown() || !PlateSolving::IsAvailable() || StackDialog()->IsStacking() || !selectedRow_) return false;
    const engine::FrameResult& result = selectedRow_->Result();
    if (result.Error || !result.IsLightFrame()) return false;
    return !result.Plate || !result.Plate->HasWcs();
}

Async MainViewModel::MeasureShownForSkyAsync() {
    if (measuringForSky_ || IsRunning() || IsRejudging() || StackDialog()->IsStacking() || !selectedRow_) co_return;
    measuringForSky_ = true;
    const std::shared_ptr<FrameRow> row = selectedRow_;
    const QString name = row->ShortName();
    SetStatus(QStringLiteral("Measuring ") + name + QStringLiteral(" to find where it points…"), false);
    const std::string path = row->Result().Path;
    const QFuture<engine::FrameResult> measuring = QtConcurrent::run([path] {
        const engine::FitsImage image = engine::FitsReader::Read(path);
        engine::FrameResult result = engine::FrameAnalyzer::Analyze(image, path, nullptr);
        PlateSolving::Solve(result, &image);
        return result;
    });
    std::optional<engine::FrameResult> measured;
    QString failure;
    try {
        measured = co_await Await(this, measuring);
    } catch (...) {
        try {
            std::rethrow_exception(WorkerFailure(std::current_exception()));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    measuringForSky_ = false;
    const bool stillListed = std::find(allRows_.begin(), allRows_.end(), row) != allRows_.end();
    if (measured && stillListed && !IsRunning()) {
        // The verdict fields are the passes' own: the pass below judges the new measurement.
        *row->Shared() = std::move(*measured);
        if (Cache()) Cache()->Put(row->Result(), row->Result().CnnBadFraction.has_value());
        const QFuture<void> judging = RefreshVerdicts();
        co_await Await(this, judging);
        UpdateSkyOverlay();
        if (row == selectedRow_) Viewer()->ShowPreviewAsync(row);
    }
    const auto& plate = row->Result().Plate;
    if (!failure.isEmpty())
        SetStatus(QStringLiteral("Could not measure ") + name + QStringLiteral(": ") + failure, true);
    else if (plate && plate->HasWcs())
        SetStatus(name + QStringLiteral(" - ") + DescribeSolution(*plate), false);
    else
        SetStatus(name + QStringLiteral(": could not tell where it points - its stars did not match the catalogue."),
                  true);
    Viewer()->AnnounceCanAnnotate();
}

}  // namespace halvora::app
