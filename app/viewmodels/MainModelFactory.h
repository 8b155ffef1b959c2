#pragma once
// Makes the main window's view model for `App::SetMainModel`, for callers that need no more of it
// than the shell's view model the window binds to.
class QObject;

namespace halvora::app {

class ShellViewModel;

ShellViewModel* NewMainViewModel(QObject* parent);

}  // namespace halvora::app
