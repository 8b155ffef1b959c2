#pragma once
// The builders of the code-built menus that need nothing but their inputs: the frame menu of the
// frame lists and contact sheet, the rail's project menu and the open-with menu. Each returns the
// menu as a MenuPlan; the actions are the caller's.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "shell/DesktopServices.h"
#include "views/MenuPlan.h"

namespace halvora::app::views {

// The frame under the pointer and the picked frames around it.
struct FrameMenuInput {
    bool ViewerMode = false;
    bool IsLight = true;
    bool HasError = false;
    QString Filter;
    QString Target;
    bool IsManual = false;
    int Picked = 0;          // rows picked in the list
    bool RowPicked = false;  // the row under the pointer is one of them
};
struct FrameMenuActions {
    std::function<void(int set)> OpenStackDialog;            // 3 chosen, 4 matched frames
    std::function<void()> SelectRow;                         // the row becomes the selected one
    std::function<void(std::optional<QString>)> SetVerdict;  // "good", "bad" or none (automatic)
    std::function<void()> CopyPath;
};
MenuPlan BuildFrameMenu(const FrameMenuInput& frame, FrameMenuActions actions);

struct RailProjectActions {
    std::function<void()> Open;
    std::function<void()> StitchAgain;
    std::function<void()> ShowFolder;
    std::function<void()> AllProjects;
};
MenuPlan BuildRailProjectMenu(const QString& name, bool isMosaic, qsizetype inputCount, RailProjectActions actions);

// `noFileReason`: why there is nothing to hand over, when there is not.
MenuPlan BuildOpenWithMenu(bool stackShown, const std::vector<ExternalApp>& found,
                           const std::optional<QString>& noFileReason, std::function<void(const ExternalApp&)> open);

}  // namespace halvora::app::views
