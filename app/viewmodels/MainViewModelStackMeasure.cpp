// Frames scanned from their headers alone are measured where they stand before a stack of chosen
// or matched frames: stored scan results are reused, the rest read, measured (and solved when
// asked) in parallel, then their rows take the new results and the session is judged again.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "catalog/PlateSolving.h"
#include "core/Error.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "screening/FrameRow.h"
#include "shell/TemporaryFolder.h"
#include "shell/UiContinuation.h"
#include "stores/FrameFiles.h"
#include "stores/ScanCache.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"

namespace halvora::app {

namespace {

using engine::FrameResult;
using engine::solve::PlateSolving;

FrameResult MeasureOne(const std::string& path, bool solve, ScanCache* cache) {
    if (cache)
        if (std::optional<FrameResult> stored = cache->TryGet(path, true, false, std::nullopt);
            stored && (!solve || (stored->Plate && stored->Plate->HasWcs()))) {
            if (PlateSolving::IsAvailable()) {
                const std::optional<std::string> before = stored->PlateVersion;
                PlateSolving::Solve(*stored, nullptr);
                if (stored->PlateVersion != before) cache->Put(*stored, false);
            }
            return std::move(*stored);
        }
    FrameResult result;
    {
        engine::FitsImage image = engine::FitsReader::Read(path, true);
        // The pooled array goes back whatever happens below, for the next frame to reuse.
        struct Release {
            engine::FitsImage& Image;
            ~Release() { Image.Release(); }
        } release{image};
        result = engine::FrameAnalyzer::Describe(image, path);
        if (result.IsLightFrame()) result = engine::FrameAnalyzer::Analyze(image, path, nullptr);
        if (solve && PlateSolving::IsAvailable()) PlateSolving::Solve(result, &image);
    }
    // From its stars alone: nothing to do when the pixels already solved it with this database.
    if (PlateSolving::IsAvailable()) PlateSolving::Solve(result, nullptr);
    if (cache) cache->Put(result, false);
    return result;
}

}  // namespace

Async MainViewModel::MeasureInPlaceAsync(std::vector<std::string> paths, std::string select,
                                         std::function<void(int)> progress, std::stop_token stop, bool solve,
                                         std::shared_ptr<bool> completed) {
    if (completed) *completed = false;
    ScanCache* cache = Cache();
    const int workers = paths.empty() ? 1 : std::max(1, engine::FrameAnalyzer::PlanWorkers(paths.front(), 1));
    QPointer<MainViewModel> self(this);
    auto report = [self, progress](int done) {
        if (!progress) return;
        // Counted on the measuring workers, shown on the UI thread while the view model lives.
        QMetaObject::invokeMethod(UiThreadObject(), GuardedByOwner(self, [progress, done] { progress(done); }),
                                  Qt::QueuedConnection);
    };
    using Measured = std::vector<std::optional<FrameResult>>;
    QFuture<Measured> measuring = QtConcurrent::run([paths, solve, cache, workers, stop, report] {
        Measured results(paths.size());
        std::atomic<size_t> next{0};
        std::atomic<int> done{0};
        auto work = [&] {
            for (size_t i = next++; i < paths.size() && !stop.stop_requested(); i = next++) {
                try {
                    results[i] = MeasureOne(paths[i], solve, cache);
                } catch (const std::exception& e) {
                    FrameResult failed;
                    failed.Path = paths[i];
                    failed.Error = engine::DescribeFailure(e);
                    results[i] = std::move(failed);
                }
                report(++done);
            }
        };
        std::vector<std::jthread> threads;
        for (int t = 1; t < std::min<int>(workers, int(paths.size())); ++t) threads.emplace_back(work);
        work();
        threads.clear();
        return results;
    });
    const Measured results = co_await Await(this, measuring);
    MemoryTrim::Soon([scanning = scanRunning_, stacking = StackDialog()->StackingFlag()] {
        return !scanning->load() && !stacking->load();
    }, 1500);
    // What was measured before a cancellation still goes into the rows.
    bool changed = false;
    for (size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) continue;
        const std::shared_ptr<FrameRow> row = RowOf(paths[i]);
        if (!row) continue;
        // The verdict fields are the pass's own: the pass below judges the new measurement.
        *row->Shared() = *results[i];
        changed = true;
    }
    if (const std::shared_ptr<FrameRow> chosen = select.empty() ? nullptr : RowOf(select); chosen && chosen != selectedRow_)
        SetSelectedRow(chosen);
    if (changed) {
        const QFuture<void> judging = RefreshVerdicts();
        co_await Await(this, judging);
    }
    if (completed) *completed = !stop.stop_requested();
}

Async MainViewModel::MeasureStackFramesAsync(std::shared_ptr<bool> goOn) {
    StackDialogViewModel& d = *StackDialog();
    if (goOn) *goOn = false;
    if (!selectedRow_) co_return;
    std::vector<std::string> paths;
    for (const auto& row : d.Frames()) {
        if (!row || row->Result().Measured) continue;
        const std::string& path = row->Result().Path;
        if (std::none_of(paths.begin(), paths.end(),
                         [&](const std::string& p) { return FrameFiles::PathComparer::Equal(p, path); }))
            paths.push_back(path);
    }
    if (paths.empty()) {
        if (goOn) *goOn = true;
        co_return;
    }
    const int total = int(paths.size());
    const auto phase = [total](int done) {
        return QStringLiteral("Measuring the frames - %1 of %2").arg(std::min(total, done + 1)).arg(total);
    };
    // The cancellation is in place before the measuring is announced: whoever sees it may cancel.
    const std::stop_token stop = d.StartCancellable();
    d.SetIsStacking(true);
    d.SetStackProgress(0);
    d.SetStackPhase(phase(0));
    QPointer<StackDialogViewModel> dialog(&d);
    auto progress = [dialog, total, phase](int done) {
        if (!dialog) return;
        dialog->SetStackProgress(std::clamp(double(done) / total, 0.0, 1.0));
        dialog->SetStackPhase(phase(done));
    };
    auto completed = std::make_shared<bool>(false);
    const std::string select = selectedRow_->Result().Path;
    std::exception_ptr failure;
    try {
        const QFuture<void> measuring = MeasureInPlaceAsync(paths, select, progress, stop, false, completed).Future;
        co_await Await(this, measuring);
    } catch (...) {
        failure = std::current_exception();
    }
    d.SetIsStacking(false);
    d.EndCancellable();
    if (failure) std::rethrow_exception(failure);
    if (!*completed) {
        d.SetStackProblem(QStringLiteral("Cancelled."));
        co_return;
    }
    if (!selectedRow_) co_return;
    // A chosen frame that could not be read now (cut short, gone) would drop out of the set below
    // without a word: it stops the run, named by its count, before the set is taken again.
    const auto failed = std::count_if(paths.begin(), paths.end(), [this](const std::string& path) {
        const std::shared_ptr<FrameRow> row = RowOf(path);
        return row && !row->Result().Measured;
    });
    if (failed > 0) {
        d.SetStackProblem(QString::number(failed) + QStringLiteral(" of the frames could not be measured."));
        co_return;
    }
    // New verdicts and sharpness can change which frames the set takes.
    stackingModel_->SelectStackFrames();
    const auto left = std::count_if(d.Frames().begin(), d.Frames().end(),
                                    [](const auto& row) { return row && !row->Result().Measured; });
    if (left > 0) {
        d.SetStackProblem(QString::number(left) + QStringLiteral(" of the frames could not be measured."));
        co_return;
    }
    if (goOn) *goOn = true;
}

}  // namespace halvora::app
