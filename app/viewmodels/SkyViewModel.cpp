// The sky over what is on screen: plate solving of the frames on screen and which solution counts
// as shown (the frame viewer builds the sky overlay's data from it, FrameViewerSky.cpp), measuring a
// frame scanned without measuring when the overlay is switched on, and the ".wcs" file of a solution.
#include "viewmodels/SkyViewModel.h"
#include "screening/FrameScan.h"

#include <vector>

#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <optional>
#include "catalog/PlateSolving.h"
#include "screening/ScreeningSource.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/SolutionTexts.h"
#include "stores/StackStore.h"
#include "shell/WorkerFailure.h"
#include "core/Error.h"
#include "frames/FitsReader.h"
#include "solve/PlateSolution.h"

namespace halvora::app {

using engine::solve::PlateSolution;
using engine::solve::PlateSolving;

namespace {

bool Scored(const engine::FrameResult& result) { return result.CnnBadFraction.has_value(); }

// The row whose frame is at `path`, if the rows hold it.
std::shared_ptr<FrameRow> FindRow(const ScreeningSource& screening, const std::string& path) {
    for (const auto& row : screening.AllRows())
        if (row->Result().Path == path) return row;
    return nullptr;
}

}  // namespace

SkyViewModel::SkyViewModel(const ScreeningSource& screening, StackingViewModel& stacking, FrameViewer& viewer,
                           std::unique_ptr<SkyHost> host, QObject* parent)
    : QObject(parent), screening_(screening), stacking_(stacking), viewer_(viewer), host_(std::move(host)) {
    // The reactions of the sky's data to the viewer; the window adds its selection's.
    connect(&viewer_, &FrameViewer::ShowSkyChanged, this, &SkyViewModel::UpdateSkyOverlay);
    connect(&viewer_, &FrameViewer::IsShowingReferenceChanged, this, &SkyViewModel::UpdateSkyOverlay);
    connect(&viewer_, &FrameViewer::HeroDisplayChanged, this, &SkyViewModel::UpdateSkyOverlay);
    connect(&viewer_, &FrameViewer::SkyVisibleOnlyChanged, this, &SkyViewModel::UpdateSkyOverlay);
}

SkyViewModel::~SkyViewModel() = default;

void SkyViewModel::SolveFrame(engine::FrameResult& result) {
    if (!PlateSolving::IsAvailable()) return;
    const std::optional<std::string> before = result.PlateVersion;
    PlateSolving::Solve(result, nullptr);
    if (result.PlateVersion != before && host_->Cache()) host_->Cache()->Put(result, Scored(result));
}

Async SkyViewModel::SolveScannedFramesAsync() {
    // The solver works on copies; the table's results change only here, on the UI thread, so a
    // row being drawn or judged never sees a half-written solution.
    std::vector<std::shared_ptr<FrameRow>> rows;
    std::vector<std::shared_ptr<engine::FrameResult>> copies;
    for (const auto& row : screening_.AllRows()) {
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
        if (copy.PlateVersion == shown.PlateVersion) continue;
        // A frame this database could not solve keeps that too, so it is not tried again. The
        // verdicts are judged again only when a plate came or went: the target checks read it.
        changed = changed || copy.Plate || shown.Plate;
        shown.Plate = copy.Plate;
        shown.PlateVersion = copy.PlateVersion;
        if (host_->Cache()) host_->Cache()->Put(shown, Scored(shown));
    }
    if (changed) {
        const QFuture<void> judging = host_->RefreshVerdicts();
        co_await Await(this, judging);
    }
    UpdateSkyOverlay();
}

std::optional<PlateSolution> SkyViewModel::ShownSolution() const {
    // A stack building up is drawn in its reference frame's pixels.
    const StackingSession& session = stacking_.Session();
    if (session.BuildUpSky) return session.BuildUpSolution;
    // A stack on screen has its own solution, recorded when it was read (or solved).
    if (stacking_.StackShown()) return stacking_.ShownStackSolution();
    const std::shared_ptr<FrameRow> selected = screening_.SelectedRow();
    if (selected && selected->Result().Plate) return *selected->Result().Plate;
    return std::nullopt;
}

bool SkyViewModel::HasSkyData() const {
    const auto solution = ShownSolution();
    return solution && solution->HasWcs();
}

void SkyViewModel::UpdateSkyOverlay() { viewer_.UpdateSkyOverlay(); }

void SkyViewModel::OnShownFrameChanged() {
    UpdateSkyOverlay();
    if (viewer_.ShowSky() && !HasSkyData() && NeedsMeasuringForSky()) MeasureShownForSkyAsync();
}

// The sky overlay switched on over a frame scanned without measuring: the frame is measured and
// solved where it stands, so the overlay can draw.

bool SkyViewModel::NeedsMeasuringForSky() const {
    const std::shared_ptr<FrameRow> selected = screening_.SelectedRow();
    if (stacking_.StackShown() || !PlateSolving::IsAvailable() || stacking_.IsStacking() || !selected) return false;
    const engine::FrameResult& result = selected->Result();
    if (result.Error || !result.IsLightFrame()) return false;
    return !result.Plate || !result.Plate->HasWcs();
}

Async SkyViewModel::MeasureShownForSkyAsync() {
    const std::shared_ptr<FrameRow> row = screening_.SelectedRow();
    // A scan or a verdict pass running makes the window busy.
    if (measuringForSky_ || screening_.IsBusy() || stacking_.IsStacking() || !row) co_return;
    measuringForSky_ = true;
    const QString name = row->ShortName();
    host_->SetStatus(QStringLiteral("Measuring ") + name + QStringLiteral(" to find where it points…"), false);
    const std::string path = row->Result().Path;
    // Measured where it stands like frames before a stack, solved with its pixels; a stored
    // measurement that already places it is reused.
    std::exception_ptr failure;
    try {
        const QFuture<void> measuring = host_->MeasureInPlace(path);
        co_await Await(this, measuring);
    } catch (...) {
        failure = WorkerFailure(std::current_exception());
    }
    measuringForSky_ = false;
    const std::shared_ptr<FrameRow> now = FindRow(screening_, path);
    if (now && now == screening_.SelectedRow()) {
        UpdateSkyOverlay();
        viewer_.ShowPreviewAsync(now);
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
        // The sentence alone: the stored text keeps the kind of failure for the scan store.
        error = QString::fromStdString(FrameScan::PlainError(*result.Error, result.Path));
    }
    if (!error.isEmpty())
        host_->SetStatus(QStringLiteral("Could not measure ") + name + QStringLiteral(": ") + error, true);
    else if (result.Plate && result.Plate->HasWcs())
        host_->SetStatus(name + QStringLiteral(" - ") + DescribeSolution(*result.Plate), false);
    else
        host_->SetStatus(name + QStringLiteral(": could not tell where it points - its stars did not match the catalogue."),
                         true);
    viewer_.AnnounceCanAnnotate();
    // Another frame was picked while this one was measured: it gets its turn.
    if (screening_.SelectedRow() != now) OnShownFrameChanged();
}

// The sky solution of what is on screen, written as a ".wcs" header file that other astronomy
// programs read, and the one-line description of a solution.
namespace fs = std::filesystem;

namespace {

// The solution a stored stack carries in its own header (cut to the stack's size), if any.
std::optional<engine::solve::PlateSolution> StackSolution(StackingViewModel& stacking) {
    const StackingSession& s = stacking.Session();
    StackStore* store = stacking.Stacks();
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

QString SkyViewModel::DescribeSolution(const engine::solve::PlateSolution& solution) {
    return SolutionTexts::Describe(solution);
}

void SkyViewModel::SaveWcsFile(const QString& path) {
    std::optional<engine::solve::PlateSolution> solution;
    bool picture = false;
    const std::shared_ptr<FrameRow> selected = screening_.SelectedRow();
    if (stacking_.StackShown()) {
        solution = StackSolution(stacking_);
    } else if (selected && selected->Result().Plate) {
        solution = *selected->Result().Plate;
        // A picture's rows run top-down, unlike a frame's.
        picture = engine::FitsReader::IsPicture(selected->Result().Path);
    }
    if (!solution || !solution->HasWcs()) {
        host_->SetStatus(QStringLiteral("There is no sky solution to save for this picture."), true);
        return;
    }
    const fs::path target = path.toStdString();
    try {
        SolutionTexts::WriteWcsFile(target, *solution, picture);
    } catch (const engine::IoError& e) {
        host_->SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    } catch (const fs::filesystem_error& e) {
        host_->SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    } catch (const engine::ArgumentError& e) {
        // A card the format cannot hold: nothing is written.
        host_->SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    }
    host_->SetStatus(QStringLiteral("Sky solution saved as ") + QString::fromStdString(target.filename().string()) +
                  (picture ? QStringLiteral(" (pixel (1,1) is the picture's top-left).") : QStringLiteral(".")),
              false);
}

}  // namespace halvora::app
