// Ordinary pictures (JPEG, PNG and the like) opened as if they were frames, so that they can be
// plate-solved and annotated: read, measured and solved on the thread pool, then shown in the
// viewer with the first of them selected and a line on where it points.
#include <filesystem>
#include <vector>

#include <QtConcurrent/QtConcurrentRun>

#include "catalog/PlateSolving.h"
#include "screening/FrameScan.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/SolutionTexts.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"

namespace halvora::app {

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
        SetStatus(QStringLiteral("Could not read ") + name + QStringLiteral(": ") + QString::fromStdString(*result.Error),
                  true);
    } else if (result.Plate && result.Plate->HasWcs()) {
        SetStatus(name + QStringLiteral(" - ") + DescribeSolution(*result.Plate), false);
    } else if (PlateSolving::IsAvailable()) {
        SetStatus(name + QStringLiteral(" - no place in the sky was found for it (") + QString::number(result.NStars) +
                      QStringLiteral(" stars; it needs at least a dozen sharp ones and a field between about 1 and "
                                     "100 degrees).") +
                      SolutionTexts::WhyUnsolved(result),
                  false);
    } else {
        SetStatus(name + QStringLiteral(" - the star database is not installed, so the sky cannot be found."), false);
    }
}

}  // namespace halvora::app
