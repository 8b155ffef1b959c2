#pragma once
// What the main window's keys and folder pickers ask of the folder picker: whether it shows and has
// a selection, accept, cancel, a new root folder. Declared over the picker's forward name, so those
// files do not read its view model's header and a change to the picker does not compile them again.
class QString;

namespace halvora::app {

class FolderPickerViewModel;

bool FolderPickerShown(const FolderPickerViewModel& picker);
bool FolderPickerHasSelection(const FolderPickerViewModel& picker);
void AcceptFolderPicker(FolderPickerViewModel& picker);
void CancelFolderPicker(FolderPickerViewModel& picker);
// Lists the folder's subfolders in the picker; the listing runs on a worker.
void SetFolderPickerRoot(FolderPickerViewModel& picker, const QString& folder);

}  // namespace halvora::app
