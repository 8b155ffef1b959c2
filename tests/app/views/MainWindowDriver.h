#pragma once
// The whole-window steps the window tests repeat, on the model a started main window hands out:
// the scan's inputs and counts, the status line, the view, the rows and the row on show. Each reads
// or sets what the window's own controls bind to, so a test that only drives the window through
// these needs neither the main view model's header nor a pointer typed to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "measure/SessionRules.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "shell/Command.h"

namespace halvora::app {

class ShellViewModel;

class MainWindowDriver {
public:
    // Fails the test when `model` is not the main window's model (a test that starts the window
    // through MainWindowTest always has it; MakeMainModel makes one without a window).
    explicit MainWindowDriver(ShellViewModel* model);

    // The rows, the selection, the sessions and the busy flag, as the features read them.
    ScreeningSource& Screening() const;

    // The status line and whether it tells of a fault; setting both, as the window's work does.
    QString Status() const;
    bool IsError() const;
    void SetStatus(const QString& text, bool isError) const;

    // The scan: its folder box, the metrics switch, the Scan command and its state.
    QString FolderPath() const;
    void SetFolderPath(const QString& path) const;
    bool CalculateMetrics() const;
    void SetCalculateMetrics(bool on) const;
    void SetScanSubfolders(bool on) const;
    Command* AnalyseCommand() const;
    // A scan runs (listing and measuring); the verdicts of a finished scan are ready.
    bool IsRunning() const;
    bool HasResults() const;
    // Puts a scan's state on show as a scan sets it, without scanning, so each state holds while
    // a test looks at it.
    void ShowScanState(bool running, bool listing, bool cancelling, double progress) const;
    // The scan strip's headline and detail lines, as a scan words them.
    void ShowScanWords(const QString& headline, const QString& detail) const;
    // Listing the folder's files, judging the rows again, and either of a scan or a verdict pass.
    bool IsListing() const;
    bool IsRejudging() const;
    bool IsBusy() const;
    // Calls `changed` each time IsRunning or IsListing turns; disconnect the connection when done.
    QMetaObject::Connection OnRunningChanged(std::function<void()> changed) const;
    QMetaObject::Connection OnListingChanged(std::function<void()> changed) const;
    // The counts the status bar shows.
    int FrameCount() const;
    int GoodCount() const;
    int BadCount() const;

    // Puts `results` into the window as a scan's measuring hands them over, without reading a
    // file: the rows, with the verdicts of their own judging shown when `judged`, their sessions
    // and the filtered list.
    void ShowResults(const std::vector<engine::FramePtr>& results, bool judged) const;
    // The sessions the rows are grouped in; what every listed frame shares ("Ha · 300 s"...).
    int SessionCount() const;
    QString ListCommon() const;
    bool HasListCommon() const;

    // The page on show (0 single, 1 sheet, 2 table, 3 report ...), as Ctrl+digit chooses it.
    int ViewMode() const;
    void SetViewMode(int mode) const;
    // The command the rail and the menus choose a page with, by its word ("single", "table"...).
    Command* SetViewCommand() const;
    // The frame list's verdict filter (0 all, 1 good, 2 rejected) and its toggles' word for it.
    int VerdictFilter() const;
    void SetFilter(const QString& verdict) const;
    // The sort column of the frame table; whether the single view shows the viewer's picture only.
    int SortIndex() const;
    void SetViewerMode(bool on) const;
    // The contact sheet's switches: each frame's facts under it, and one stretch for the session.
    bool SheetDetail() const;
    void SetSheetDetail(bool on) const;
    bool SessionStretch() const;
    void SetSessionStretch(bool on) const;
    // The target on show has workflows to offer.
    bool HasWorkflows() const;

    // Puts a row on show, as a click in the frame list does.
    void SelectRow(std::shared_ptr<FrameRow> row) const;
    // Rejects the row on show, as the viewer's Reject button does.
    void RejectFrame() const;
    // A verdict given by hand, as the verdict buttons give it; none takes it back.
    void SetManualVerdict(const std::shared_ptr<FrameRow>& row, const std::optional<std::string>& verdict) const;
    // The row of a frame's path (null when none).
    std::shared_ptr<FrameRow> RowOf(const std::string& path) const;

    // Opens frame and picture files, as a drop on the window or the file menu does.
    void OpenFiles(const QStringList& paths) const;
    // The workflow window's note on measuring for `target`'s `panels` (empty when there is none).
    QString WorkflowMeasureNote(const QString& target, const QStringList& panels) const;

private:
    ShellViewModel* model_;
};

}  // namespace halvora::app
