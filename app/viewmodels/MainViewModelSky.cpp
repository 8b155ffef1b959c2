// The sky over what is on screen: plate solving of the frames on screen and which solution counts
// as shown (the frame viewer builds the sky overlay's data from it, FrameViewerSky.cpp), measuring a
// frame scanned without measuring when the overlay is switched on, and the ".wcs" file of a solution.
#include <vector>

#include <QtConcurrent/QtConcurrentRun>

#include <stop_token>
#include <filesystem>
#include <optional>
#include "catalog/PlateSolving.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/SolutionTexts.h"
#include "app/stacking/StackDialogViewModel.h"
#include "shell/WorkerFailure.h"
#include "core/Error.h"
#include "frames/FitsReader.h"
#include "solve/PlateSolution.h"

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

// The sky overlay switched on over a frame scanned without measuring: the frame is measured and
// solved where it stands, so the overlay can draw.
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
    // Measured where it stands like frames before a stack, solved with its pixels; a stored
    // measurement that already places it is reused.
    std::exception_ptr failure;
    try {
        const QFuture<void> measuring = MeasureInPlaceAsync({path}, path, nullptr, std::stop_token(), true, nullptr).Future;
        co_await Await(this, measuring);
    } catch (...) {
        failure = WorkerFailure(std::current_exception());
    }
    measuringForSky_ = false;
    const std::shared_ptr<FrameRow> now = RowOf(path);
    if (now && now == selectedRow_) {
        UpdateSkyOverlay();
        Viewer()->ShowPreviewAsync(now);
    }
    const engine::FrameResult& result = (now ? now : row)->Result();
    QString error;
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

// The sky solution of what is on screen, written as a ".wcs" header file that other astronomy
// programs read, and the one-line description of a solution.
namespace fs = std::filesystem;

namespace {

// The solution a stored stack carries in its own header (cut to the stack's size), if any.
std::optional<engine::solve::PlateSolution> StackSolution(MainViewModel& model) {
    const StackingSession& s = model.Stacking();
    StackStore* store = model.Stacks();
    if (!store || s.ShownKey.empty()) return std::nullopt;
    const std::optional<StackEntry> entry = store->Find(s.ShownKey);
    if (!entry) return std::nullopt;
    try {
        const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(entry->Path);
        return engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height);
    } catch (const std::exception&) {
        return std::nullopt;  // a stack file gone or unreadable has no solution to save
    }
}

}  // namespace

QString MainViewModel::DescribeSolution(const engine::solve::PlateSolution& solution) {
    return SolutionTexts::Describe(solution);
}

void MainViewModel::SaveWcsFile(const QString& path) {
    std::optional<engine::solve::PlateSolution> solution;
    bool picture = false;
    if (StackShown()) {
        solution = StackSolution(*this);
    } else if (selectedRow_ && selectedRow_->Result().Plate) {
        solution = *selectedRow_->Result().Plate;
        // A picture's rows run top-down, unlike a frame's.
        picture = engine::FitsReader::IsPicture(selectedRow_->Result().Path);
    }
    if (!solution || !solution->HasWcs()) {
        SetStatus(QStringLiteral("There is no sky solution to save for this picture."), true);
        return;
    }
    const fs::path target = path.toStdString();
    try {
        SolutionTexts::WriteWcsFile(target, *solution, picture);
    } catch (const engine::IoError& e) {
        SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    } catch (const fs::filesystem_error& e) {
        SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    } catch (const engine::ArgumentError& e) {
        // A card the format cannot hold: nothing is written.
        SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    }
    SetStatus(QStringLiteral("Sky solution saved as ") + QString::fromStdString(target.filename().string()) +
                  (picture ? QStringLiteral(" (pixel (1,1) is the picture's top-left).") : QStringLiteral(".")),
              false);
}

}  // namespace halvora::app
