// Files handed to the running program (command line, a second start, drops): a TIFF opens in the
// editor, ordinary pictures open as pictures, and frames are shown in the viewer with their
// folder listed from headers, the first of them selected.
#include <algorithm>
#include <filesystem>

#include <vector>
#include <QtConcurrent/QtConcurrentRun>
#include "frames/FitsReader.h"
#include "frames/TiffReader.h"
#include "measure/FrameAnalyzer.h"
#include "pictures/PictureFiles.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "catalog/PlateSolving.h"
#include "screening/FrameScan.h"
#include "app/stacking/SolutionTexts.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

// "Could not open {name}: {reason}" for a file whose reason may already begin with its name (the
// raw reader's do): the name is said once.
QString CouldNotOpen(const QString& name, const QString& reason) {
    const QString own = name + QStringLiteral(": ");
    return QStringLiteral("Could not open ") + own + (reason.startsWith(own) ? reason.mid(own.size()) : reason);
}

// The image type of a readable frame that is not a light frame, from its header; none otherwise.
std::optional<std::string> CalibrationKindOf(const std::string& path) {
    try {
        const engine::FitsImage image = engine::FitsReader::ReadHeaderOnly(path);
        const engine::FrameResult described = engine::FrameAnalyzer::Describe(image, path);
        if (described.IsLightFrame()) return std::nullopt;
        return described.ImageType.value_or("");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::shared_ptr<FrameRow> MainViewModel::RowOf(const std::string& path) const {
    for (const auto& row : allRows_)
        if (row->Result().Path == path) return row;
    return nullptr;
}

void MainViewModel::SetFileOpeners(std::function<void(const QString&)> openTiffInEditor,
                                   std::function<void(const QStringList&)> openPictures) {
    openTiffInEditor_ = std::move(openTiffInEditor);
    openPictures_ = std::move(openPictures);
}

void MainViewModel::OpenFilesAsync(const QStringList& paths) { OpenFilesRoad(paths); }

Async MainViewModel::OpenFilesRoad(QStringList paths) {
    if (paths.isEmpty()) co_return;

    // A TIFF goes to the editor: the first one only; the others are not opened.
    QStringList rest;
    QString firstTiff;
    for (const QString& p : paths) {
        if (engine::TiffReader::IsTiff(p.toStdString())) {
            if (firstTiff.isEmpty()) firstTiff = p;
        } else {
            rest << p;
        }
    }
    if (!firstTiff.isEmpty()) {
        if (openTiffInEditor_) openTiffInEditor_(firstTiff);
        else SetStatus(QStringLiteral("The editor is not available here, so ") + QString::fromStdString(
                           fs::path(firstTiff.toStdString()).filename().string()) + QStringLiteral(" was not opened."), true);
    }
    if (rest.isEmpty()) co_return;

    const bool allPictures = std::all_of(rest.begin(), rest.end(), [](const QString& p) {
        return PictureFiles::IsPicture(p.toStdString());
    });
    if (allPictures) {
        if (openPictures_) {
            openPictures_(rest);
            co_return;
        }
        QFuture<void> opening = OpenPicturesAsync(rest).Future;
        co_await Await(this, opening);
        co_return;
    }
    QStringList frames;
    for (const QString& p : rest)
        if (!engine::FitsReader::IsPicture(p.toStdString())) frames << p;
    if (frames.isEmpty()) co_return;

    const bool stacking = stackingModel_->IsStacking();
    if (IsRunning() || IsRejudging() || stacking) {
        SetStatus(QStringLiteral("Busy. Open the file again when this finishes."), true);
        co_return;
    }

    if (panelsModel_->WelcomeVisible()) panelsModel_->DismissWelcomeCommand()->execute();

    const std::string first = frames.front().toStdString();
    const QString folder = QString::fromStdString(fs::path(first).parent_path().string());
    const QString firstName = QString::fromStdString(fs::path(first).filename().string());
    SetViewMode(0);
    SetVerdictFilter(0);
    SetNameFilter(QString());

    const bool allListed = std::all_of(frames.begin(), frames.end(), [&](const QString& p) {
        return RowOf(p.toStdString()) != nullptr;
    });
    if (allListed) {
        const std::shared_ptr<FrameRow> listed = RowOf(first);
        SetSelectedRow(listed);
        emit FilesPicked(frames);
        // Shown among the others, an unreadable file still says why it shows no picture.
        if (listed->HasError())
            SetStatus(CouldNotOpen(firstName, listed->ErrorText()), true);
        co_return;
    }

    if (HasResults()) ClearResults();
    SetViewerMode(true);
    SetFolderPath(folder);
    SetScanSubfolders(false);
    pathToSelect_ = first;
    co_await Await(this, ScanAsync(false, false).Future);
    pathToSelect_.clear();

    // A file the listing could not read keeps a row with its error: it is no frame to show.
    const std::shared_ptr<FrameRow> row = RowOf(first);
    if (row && row->HasError()) {
        SetStatus(CouldNotOpen(firstName, row->ErrorText()), true);
        co_return;
    }
    if (!row) {
        // The list holds light frames only: a readable dark, flat or bias is said as what it is.
        const std::optional<std::string> kind = CalibrationKindOf(first);
        if (kind && kind->empty()) {
            SetStatus(firstName + QStringLiteral(" is not a light frame: the frame list shows light frames only."), false);
        } else if (kind) {
            SetStatus(firstName + QStringLiteral(" is a calibration frame (") + QString::fromStdString(*kind) +
                          QStringLiteral("), not a light frame: the frame list shows light frames only. "
                                         "Calibration frames are used as masters when you stack."),
                      false);
        } else {
            SetStatus(QStringLiteral("Could not open ") + firstName +
                          QStringLiteral(": it is not a frame Orvella can read."),
                      true);
        }
        co_return;
    }
    SetSelectedRow(row);
    emit FilesPicked(frames);
    const int n = int(allRows_.size());
    const QString framesInFolder = QString::number(n) + (n == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"));
    if (frames.size() == 1) {
        SetStatus(firstName + QStringLiteral(" - ") + framesInFolder +
                      QStringLiteral(" in the folder: ←/→ step through them, "
                                     "Ctrl- or Shift-click to select several, then right-click one to stack them."),
                  false);
    } else {
        SetStatus(QString::number(frames.size()) + QStringLiteral(" frames selected in ") + folder + QStringLiteral(" (") +
                      framesInFolder + QStringLiteral(" in the folder). Right-click one of them to stack them."),
                  false);
    }
}

// Ordinary pictures (JPEG, PNG and the like) opened as if they were frames, so that they can be
// plate-solved and annotated: read, measured and solved on the thread pool, then shown in the
// viewer with the first of them selected and a line on where it points.
namespace fs = std::filesystem;
using engine::solve::PlateSolving;

namespace {

constexpr int kMostPictures = 60;

std::vector<engine::FramePtr> ReadPictures(const std::vector<std::string>& paths) {
    std::vector<engine::FramePtr> results;
    results.reserve(paths.size());
    for (const std::string& path : paths) {
        engine::FramePtr result = FrameScan::Read(path, true, nullptr);
        if (!result->Error) {
            try {
                PlateSolving::Solve(*result, nullptr);
            } catch (const std::exception&) {
                // A picture that cannot be solved keeps its measurement.
            }
        }
        results.push_back(std::move(result));
    }
    return results;
}

QString FileName(const std::string& path) { return QString::fromStdString(fs::path(path).filename().string()); }

}  // namespace

Async MainViewModel::OpenPicturesAsync(QStringList paths) {
    if (paths.isEmpty()) co_return;
    if (IsRunning() || IsRejudging() || stackingModel_->IsStacking()) {
        SetStatus(QStringLiteral("Busy. Open the picture again when this finishes."), true);
        co_return;
    }
    if (panelsModel_->WelcomeVisible()) panelsModel_->DismissWelcomeCommand()->execute();
    const std::string first = paths.front().toStdString();
    SetViewMode(0);
    SetVerdictFilter(0);
    SetNameFilter(QString());
    ClearResults();
    SetViewerMode(true);
    SetScanSubfolders(false);
    SetFolderPath(QString::fromStdString(fs::path(first).parent_path().string()));
    SetStatus(QStringLiteral("Reading ") + FileName(first) + QStringLiteral("\u2026"), false);

    // A scan or another opening started meanwhile owns the table: these results are then dropped.
    const int generation = ++scanGeneration_;
    std::vector<std::string> files;
    for (const QString& p : paths.mid(0, kMostPictures)) files.push_back(p.toStdString());
    QFuture<std::vector<engine::FramePtr>> reading = QtConcurrent::run([files] { return ReadPictures(files); });
    const std::vector<engine::FramePtr> results = co_await Await(this, reading);
    if (generation != scanGeneration_ || isRunning_) co_return;

    for (const engine::FramePtr& result : results) InsertRow(result);
    RebuildSessions();
    ApplyFilter();
    const int n = int(allRows_.size());
    SetFrameCount(n);
    SetHasResults(n > 0);
    SetResultSummary(QString::number(n) + (n == 1 ? QStringLiteral(" picture") : QStringLiteral(" pictures")));

    const std::shared_ptr<FrameRow> row = RowOf(first);
    SetSelectedRow(row);
    if (!row) co_return;
    const engine::FrameResult& result = row->Result();
    const QString name = FileName(first);
    if (result.Error) {
        SetStatus(QStringLiteral("Could not read ") + name + QStringLiteral(": ") + row->ErrorText(), true);
    } else if (result.Plate && result.Plate->HasWcs()) {
        SetStatus(name + QStringLiteral(" - ") + SolutionTexts::Describe(*result.Plate), false);
    } else if (PlateSolving::IsAvailable()) {
        SetStatus(name + QStringLiteral(" - no place in the sky was found for it (") + QString::number(result.NStars) +
                      QStringLiteral(" stars; it needs at least a dozen sharp ones and a field between about 1 and "
                                     "100 degrees)."),
                  false);
    } else {
        SetStatus(name + QStringLiteral(" - the star database is not installed, so the sky cannot be found."), false);
    }
}

}  // namespace halvora::app
