#pragma once
// The workflow window over a setup, and a setup made from stack files on the disk: their filters
// give the roles, the recipes that fit are suggested, and each recipe reads the files it needs when
// it runs. Closing the window disposes its view model; its commands open the finished result in an
// editor window.
#include <QString>

#include <filesystem>
#include <vector>

#include "workflow/WorkflowSetup.h"

class QQmlEngine;
class QWindow;

namespace halvora::app {

class WorkflowViewModel;

class WorkflowLauncher {
public:
    // The setup for the stack files: roles from each file's FILTER card (or its name), a three-plane
    // file as a colour camera's stack. Throws a sentence when no recipe fits or a file cannot be read.
    static engine::workflow::WorkflowSetup SetupFromFiles(const std::vector<std::filesystem::path>& files,
                                                          const std::filesystem::path& workFolder);

    // A new workflow window over the setup, not yet shown; nullptr with the reason in `error`.
    static QWindow* MakeWindow(QQmlEngine& qml, engine::workflow::WorkflowSetup setup, double uiScale,
                               QString* error);
};

}  // namespace halvora::app
