// The folder picker of the main window: one, made on first use; the folders it hands back are
// added to the chosen ones and scanned.
#include <filesystem>
#include <system_error>

#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

FolderPickerViewModel* MainViewModel::FolderPicker() {
    if (!folderPicker_)
        folderPicker_ = new FolderPickerViewModel(
            [this](const std::vector<std::string>& picked) { ApplyPickedFolders(picked); }, this);
    return folderPicker_;
}

bool MainViewModel::OpenFolderPicker() {
    FolderPickerViewModel* picker = FolderPicker();
    std::error_code ec;
    const bool usable = !picker->AllChoices().empty() ||
                        (!picker->RootPath().isEmpty() && std::filesystem::is_directory(picker->RootPath().toStdString(), ec));
    picker->OpenAsync();
    return usable;
}

}  // namespace halvora::app
