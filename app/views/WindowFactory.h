#pragma once
// Makes the main window's other windows: settings, target plan, colour combiner, mosaic stitcher,
// workflow masters and workflows, editor and projects list. Which of them are open, and what is
// done when one is asked for again, is OtherWindows' business; this only makes them, so tests put
// a recording factory in its place.
//
// A window whose own module has not landed yet is a titled placeholder. A module takes its place
// by registering a maker for its kind before the main window opens (main.cpp), e.g. for the
// colour combiner:
//     WindowFactory::Register(WindowKind::Combine, {MakeCombineWindow, AddFilesToCombineWindow});
#include <functional>

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWindow>

#include "app/edit/EditorLauncher.h"

class QQmlEngine;

namespace halvora::app::views {

enum class WindowKind { Settings, TargetPlan, Combine, Mosaic, WorkflowMasters, Workflow, Editor, Projects };

// The window's title, as a placeholder shows it.
QString WindowTitle(WindowKind kind);

// What the opener hands a window: `vm` (the main view model), `uiScale`, `files`, `plan`,
// `recipe`, `stacks`, …, as each kind needs.
struct WindowMaker {
    // A new, not yet shown window, or nullptr with the reason in `error`.
    std::function<QWindow*(QQmlEngine& engine, const QVariantMap& properties, QString* error)> Make;
    // Files for the open window (the combiner's and the stitcher's): started, not awaited.
    std::function<void(QWindow* window, const QStringList& files)> AddFiles;
};

class WindowFactory {
public:
    virtual ~WindowFactory() = default;
    // A new window of the kind over the owner (its transient parent), not yet shown; nullptr with
    // the reason in `error` when it cannot be made.
    virtual QWindow* Make(WindowKind kind, const QVariantMap& properties, QWindow* owner, QString* error) = 0;
    // An editor window over the source.
    virtual QWindow* MakeEditor(const EditorSource& source, double uiScale, QWindow* owner, QString* error) = 0;
    virtual void AddFiles(WindowKind kind, QWindow* window, const QStringList& files) = 0;

    // The makers of the program's windows, by kind; a kind without one gets a placeholder.
    static void Register(WindowKind kind, WindowMaker maker);
};

// The program's own factory: QML windows made in the owner's engine.
class QmlWindowFactory : public WindowFactory {
public:
    QWindow* Make(WindowKind kind, const QVariantMap& properties, QWindow* owner, QString* error) override;
    QWindow* MakeEditor(const EditorSource& source, double uiScale, QWindow* owner, QString* error) override;
    void AddFiles(WindowKind kind, QWindow* window, const QStringList& files) override;
};

}  // namespace halvora::app::views
