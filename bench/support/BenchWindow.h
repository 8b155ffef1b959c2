#pragma once
// The main window's view model for the benchmarks that measure the whole window's work (its pages
// built over it, a scan through it): made with its child view models, given rows as a scan hands
// them over, and reached as the window's QML reaches it. A benchmark of one feature builds that
// feature on stand-ins instead.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

#include "measure/FrameResult.h"
#include "screening/FrameRow.h"
#include "screening/FrameRowsModel.h"
#include "screening/ScreeningSource.h"
#include "shell/ShellViewModel.h"

namespace halvora::app {
class MainViewModel;
}

namespace halvora::bench {

class BenchWindow {
public:
    // A verdict pass's outcome: each result with the verdicts it was judged to.
    using Outcome = std::vector<std::pair<engine::FramePtr, app::FrameRow::Judged>>;

    // The table's sort keys the benchmarks use (the `SortIndex` QML sets).
    static const int kSortFwhm;
    static const int kSortStars;

    BenchWindow();
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    // The view model as the window's QML sees it: the pages' `vm`.
    QObject* Model() const;
    // A feature's view model, read through the property QML binds to (e.g. "Report"); null when
    // there is no such feature.
    template <class T>
    T* Feature(const char* name) const {
        return qobject_cast<T*>(Model()->property(name).value<QObject*>());
    }
    // The status line and the scan store, as the shell keeps them.
    app::ShellViewModel& Shell() const;
    // The rows, the selection and the sessions, as the features read them.
    const app::ScreeningSource& Screening() const;
    // The rows the frame table shows, filtered and sorted.
    app::FrameRowsModel* Rows() const;

    // ---- rows as a scan hands them over ----
    // Queues the results as the scan's workers do and drains the queue until each is a row.
    void TakeResults(const std::vector<engine::FramePtr>& results);
    // Each result judged as its own fields say when called: before `TakeResults`, the verdicts the
    // benchmark gave them; after it, the ones the session rules gave each as its row came in.
    static Outcome JudgedAsTheySay(const std::vector<engine::FramePtr>& results);
    // The verdicts of a pass shown on the rows.
    void ShowVerdicts(const Outcome& outcome);
    // The target names cleaned again, the rows grouped into sessions again, the filter applied
    // again: what the window does after a scan ends.
    void RebuildTargets();
    void RebuildSessions();
    void ApplyFilter();

    // ---- what the user changes ----
    // The page on show (the `ViewMode` QML sets: 1 contact sheet, 2 results table, 3 night report).
    void SetViewMode(int mode);
    // The table sorted by one of its keys (`SortIndex`), or by a key in either direction.
    void SetSortIndex(int key);
    void SetSort(int key, bool descending);
    // The verdict filter: "good", "bad", or anything else for all frames.
    void SetFilter(const QString& verdict);

    // ---- a scan through the window ----
    // The folder the next scan reads (without its subfolders), measuring the frames or not.
    void ChooseFolder(const std::string& folder, bool calculateMetrics);
    // Starts the scan of the chosen folder; it runs on the event loop.
    void StartScan();
    // The folder is still being listed / the scan (or its verdict pass) is still running.
    bool IsListing() const;
    bool IsRunning() const;
    // Forgets the rows of the last scan, keeping the folder and the scan store.
    void ClearScan();

private:
    std::unique_ptr<app::MainViewModel> vm_;
};

}  // namespace halvora::bench
