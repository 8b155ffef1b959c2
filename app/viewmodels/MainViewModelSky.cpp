// Plate solving of the frames on screen and which solution counts as shown; the frame viewer builds
// the sky overlay's data from it (FrameViewerSky.cpp).
#include <vector>

#include <QtConcurrent/QtConcurrentRun>

#include "catalog/PlateSolving.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

using engine::solve::PlateSolution;
using engine::solve::PlateSolving;

namespace {

bool Scored(const engine::FrameResult& result) { return result.CnnBadFraction.has_value(); }

}  // namespace

void MainViewModel::SolveFrame(engine::FrameResult& result) {
    if (!PlateSolving::IsAvailable()) return;
    const std::optional<std::string> before = result.PlateVersion;
    PlateSolving::Solve(result, nullptr);
    if (result.PlateVersion != before && Cache()) Cache()->Put(result, Scored(result));
}

Async MainViewModel::SolveScannedFramesAsync() {
    // The solver works on copies; the table's results change only here, on the UI thread, so a
    // row being drawn or judged never sees a half-written solution.
    std::vector<std::shared_ptr<FrameRow>> rows;
    std::vector<std::shared_ptr<engine::FrameResult>> copies;
    for (const auto& row : allRows_) {
        if (!row || row->HasError()) continue;
        rows.push_back(row);
        copies.push_back(std::make_shared<engine::FrameResult>(row->Result()));
    }
    if (rows.empty()) co_return;
    const QFuture<std::vector<std::shared_ptr<engine::FrameResult>>> solving = QtConcurrent::run([copies] {
        PlateSolving::SolveMissing(copies);
        return copies;
    });
    const std::vector<std::shared_ptr<engine::FrameResult>> solved = co_await Await(this, solving);
    bool changed = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const engine::FrameResult& copy = *solved[i];
        engine::FrameResult& shown = *rows[i]->Shared();
        if (!copy.Plate || copy.PlateVersion == shown.PlateVersion) continue;
        shown.Plate = copy.Plate;
        shown.PlateVersion = copy.PlateVersion;
        shown.SolveNote = copy.SolveNote;
        changed = true;
        if (Cache()) Cache()->Put(shown, Scored(shown));
    }
    if (changed) {
        const QFuture<void> judging = RefreshVerdicts();
        co_await Await(this, judging);
    }
    UpdateSkyOverlay();
}

std::optional<PlateSolution> MainViewModel::ShownSolution() const {
    // A stack building up is drawn in its reference frame's pixels.
    if (stacking_->BuildUpSky) return stacking_->BuildUpSolution;
    // A stack on screen has its own solution, recorded when it was read (or solved).
    if (StackShown()) return stackingModel_->ShownStackSolution();
    if (selectedRow_ && selectedRow_->Result().Plate) return *selectedRow_->Result().Plate;
    return std::nullopt;
}

bool MainViewModel::HasSkyData() const {
    const auto solution = ShownSolution();
    return solution && solution->HasWcs();
}

void MainViewModel::WireSkyOverlay() {
    // The reactions of the sky's data.
    FrameViewer* viewer = Viewer();
    connect(this, &MainViewModel::SelectedRowChanged, this, &MainViewModel::UpdateSkyOverlay);
    connect(viewer, &FrameViewer::ShowSkyChanged, this, &MainViewModel::UpdateSkyOverlay);
    connect(viewer, &FrameViewer::IsShowingReferenceChanged, this, &MainViewModel::UpdateSkyOverlay);
    connect(viewer, &FrameViewer::HeroDisplayChanged, this, &MainViewModel::UpdateSkyOverlay);
    connect(viewer, &FrameViewer::SkyVisibleOnlyChanged, this, &MainViewModel::UpdateSkyOverlay);
}

void MainViewModel::UpdateSkyOverlay() { Viewer()->UpdateSkyOverlay(); }

}  // namespace halvora::app
