#pragma once
// What the main window's keys and folder pickers ask of the folder picker: whether it shows and has
// a selection, accept, cancel, a new root folder, and the end of its listing. Declared over the
// picker's forward name, so those files do not read its view model's header and a change to the
// picker does not compile them again.
#include <functional>

class QObject;
class QString;

namespace halvora::app {

class FolderPickerViewModel;

bool FolderPickerShown(const FolderPickerViewModel& picker);
bool FolderPickerHasSelection(const FolderPickerViewModel& picker);
void AcceptFolderPicker(FolderPickerViewModel& picker);
void CancelFolderPicker(FolderPickerViewModel& picker);
// Lists the folder's subfolders in the picker; the listing runs on a worker.
void SetFolderPickerRoot(FolderPickerViewModel& picker, const QString& folder);
// Runs `then` once no listing runs any more (at once when none does), unless `context` has gone.
void WhenFolderPickerListed(FolderPickerViewModel& picker, QObject* context, std::function<void()> then);

}  // namespace halvora::app
