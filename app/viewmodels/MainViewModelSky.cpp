// Plate solving of the frames on screen and the data the sky overlay draws: which solution counts
// as shown, the detected-star marks in full-frame pixels, and the filter that keeps only the
// catalogue objects that stand out in the preview.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <QtConcurrent/QtConcurrentRun>

#include "catalog/PlateSolving.h"
#include "catalog/SkyAnnotations.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

using engine::catalog::SkyAnnotations;
using engine::solve::PlateSolution;
using engine::solve::PlateSolving;

namespace {

constexpr size_t kMostDetectedMarks = 3000;

bool Scored(const engine::FrameResult& result) { return result.CnnBadFraction.has_value(); }

// A stack is on screen, finished or building up: its pictures are at the reference frame's full
// size (the overlay's bin is 1), and it has no detected stars of its own to mark.
bool StackPictureShown(MainViewModel& vm) { return vm.StackShown() || vm.Stacking().BuildUpSky; }

// The detected stars of a frame, brightest first, in full-frame pixels.
std::vector<engine::catalog::PixelPoint> DetectedMarks(const engine::FrameResult& result) {
    const double bin = result.AnalysisBin > 0 ? result.AnalysisBin : 1;
    std::vector<size_t> order(result.Stars.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return result.Stars[a].Flux > result.Stars[b].Flux; });
    if (order.size() > kMostDetectedMarks) order.resize(kMostDetectedMarks);
    std::vector<engine::catalog::PixelPoint> marks;
    marks.reserve(order.size());
    for (size_t i : order)
        marks.push_back({(result.Stars[i].X + 0.5) * bin - 0.5, (result.Stars[i].Y + 0.5) * bin - 0.5});
    return marks;
}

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

SkyAnnotations MainViewModel::BuildSky(const PlateSolution& solution) {
    FrameViewer* viewer = Viewer();
    const engine::FrameResult* frame = StackPictureShown(*this) || !selectedRow_ ? nullptr : &selectedRow_->Result();
    const std::vector<engine::catalog::PixelPoint> detected =
        frame ? DetectedMarks(*frame) : std::vector<engine::catalog::PixelPoint>{};
    SkyAnnotations built = SkyAnnotations::Build(solution, nullptr, &detected);
    const auto& grey = viewer->LastSkyLuminance();
    if (!viewer->SkyVisibleOnly() || !frame || !grey || grey->Path != frame->Path || grey->PreviewWidth <= 0 ||
        built.SensorWidth <= 0)
        return built;
    const double c = std::max(1, viewer->SkyBin());
    const double d = std::max(1.0, std::nearbyint(built.SensorWidth / c / grey->PreviewWidth));
    const double scale = 1.0 / (c * d) / std::max(1, grey->Image.Reduction);
    const std::vector<bool> visible =
        engine::catalog::DsoVisibility::Visible(grey->Image, built.Objects, built.SensorHeight, scale);
    std::vector<engine::catalog::DsoMark> kept;
    for (size_t i = 0; i < built.Objects.size(); ++i)
        if (i < visible.size() && visible[i]) kept.push_back(built.Objects[i]);
    return built.WithObjects(std::move(kept));
}

void MainViewModel::UpdateSkyOverlay() {
    FrameViewer* viewer = Viewer();
    const std::optional<PlateSolution> solution = ShownSolution();
    viewer->SetSkyBin(StackPictureShown(*this) || !selectedRow_ ? 1 : std::max(1, selectedRow_->Result().AnalysisBin));
    std::shared_ptr<const SkyAnnotations> data;
    if (viewer->ShowSky() && !viewer->IsShowingReference() && solution && solution->HasWcs())
        data = std::make_shared<const SkyAnnotations>(BuildSky(*solution));
    viewer->SetSkyAnnotationData(std::move(data));
    viewer->SetHasSkyData(solution && solution->HasWcs());
}

}  // namespace halvora::app
