#pragma once
// The workflow masters window over the stacking view model: its rows made from the stacks a target's
// workflows still have to make, each row's four master lists filled from the master library and
// each night's masters, the search near the lights and the adds of master files or a folder, and
// Start remembering the rows' frame sets and filter types.
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "app/workflows/WorkflowMasters.h"
#include "viewmodels/WorkflowStackRows.h"

class QQmlEngine;
class QWindow;

namespace halvora::app {

class StackingViewModel;
struct FilterTypeChoice;

// Remembers the rows' frame sets and filter types as Start leaves them, for these stacks and the
// next ones (the window's own rules decide which targets are joined).
using RememberFilterTypes = std::function<void(const std::vector<FilterTypeChoice>&)>;

// One masters row per stack to make, its lists filled; owned by `parent`.
QList<WorkflowMastersRow*> WorkflowMastersRowsOf(StackingViewModel& stacking, const std::vector<WorkflowStackRow>& rows,
                                                 QObject* parent = nullptr);

// Refills the row's four lists: "Automatic: …" from each night's own master of the kind, "None",
// then the library's masters of the kind that suit the lights. A chosen file still offered stays
// chosen; otherwise the automatic entry is. A row without frames keeps what it has.
void FillWorkflowMasters(StackingViewModel& stacking, WorkflowMastersRow& row);

// The masters found near the rows' lights ("Found 2 masters near the lights."), the rows refilled
// when there were any; empty for none.
QFuture<QString> FindWorkflowMastersNearAsync(StackingViewModel& stacking, QList<WorkflowMastersRow*> rows);
// Adds the masters of a folder (empty: none) or of files to the library on a worker, refills the
// rows and, for files, selects each added master where its row offers it; answers with the outcome.
QFuture<QString> AddWorkflowMastersAsync(StackingViewModel& stacking, QList<WorkflowMastersRow*> rows, const QString& folder,
                                         const QStringList& files);
// The nights behind the row, earliest first, each with its own masters: a pick, "Find…" or "↑ Same"
// is stored for that night. Empty for a row without frames. Owned by `parent`.
QList<NightMastersRow*> WorkflowNightRows(StackingViewModel& stacking, const WorkflowMastersRow& row, QObject* parent);

// The masters window for `rows` at `scale`. When it closes after Start its "masters" property holds
// the map by role letter and `remember` has been given the rows' choices; closed any other way it
// holds nothing. A valid `over` (the owner's frame) centres the window on it.
QWindow* MakeWorkflowMastersWindow(QQmlEngine& engine, StackingViewModel* stacking,
                                   const std::vector<WorkflowStackRow>& rows, RememberFilterTypes remember,
                                   double scale, QString* error, const QRect& over = QRect());

}  // namespace halvora::app
