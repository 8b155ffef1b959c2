// Folder choices: the folder picker and the folders it hands over, and the recent-folders menu.
#include <algorithm>
#include <filesystem>

#include <system_error>
#include "base/AppSettings.h"
#include "stores/FrameFiles.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/FolderPickerViewModel.h"

namespace halvora::app {

namespace {

// Joins with "; ", so "/a" and "/b" become "/a; /b"; an empty list gives an empty string.
QString JoinFolders(const std::vector<std::string>& folders) {
    QStringList list;
    for (const std::string& f : folders) list << QString::fromStdString(f);
    return list.join(QStringLiteral("; "));
}

}  // namespace

// Merges the picked folders into the current path, keeping the existing order. With /a and /b
// chosen, picking /b and /c gives /a, /b, /c. Duplicates are matched by exact text, so "/b/" next
// to "/b" counts as another folder.
void MainViewModel::ApplyPickedFolders(const std::vector<std::string>& picked) {
    std::vector<std::string> folders = FrameFiles::SplitFolders(folderPath_.toStdString());
    for (const std::string& f : picked)
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    SetFolderPath(JoinFolders(folders));
    // The picked folders are exactly the ones to scan.
    const bool hadSubfolders = scanSubfolders_;
    // The old value is read first because the status text below must tell whether this call turned
    // the switch off.
    SetScanSubfolders(false);
    // The status is set here only when no scan was started; its number counts the merged list, not
    // just the picked folders.
    if (ScanChosenFolders()) return;
    SetStatus(QString::number(folders.size()) + QStringLiteral(" folders ready to scan.") +
                  (hadSubfolders ? QStringLiteral(" Subfolders turned off so only the ticked folders are scanned.") : QString()),
              false);
}

// URLs that aren't local files are dropped. If none remain, the path, the subfolder switch and the
// scan are left alone.
void MainViewModel::ApplyPickedFolderUrls(const QList<QUrl>& picked) {
    std::vector<std::string> folders;
    for (const QUrl& url : picked)
        if (url.isLocalFile()) folders.push_back(url.toLocalFile().toStdString());
    if (!folders.empty()) ApplyPickedFolders(folders);
}

void MainViewModel::RefreshRecentFolders() {
    recentFolders_.ReplaceAll(AppSettings::Current().RecentFolders);
    Raise(Note<Self>{"HasRecentFolders", &Self::HasRecentFoldersChanged});
}

// The path and subfolder switch are set before the folders are checked, so they keep the entry's
// values even when the scan is held back.
void MainViewModel::OpenRecent(RecentFolderItem* item) {
    if (!item || !item->Entry()) return;
    const std::shared_ptr<RecentFolder>& entry = item->Entry();
    SetFolderPath(QString::fromStdString(entry->Path.value_or("")));
    SetScanSubfolders(entry->Subfolders);
    QStringList missing;
    for (const std::string& f : FrameFiles::SplitFolders(entry->Path.value_or(""))) {
        std::error_code ec;
        // With the error_code overload a failed lookup doesn't throw; the folder simply counts as
        // missing.
        if (!std::filesystem::is_directory(f, ec)) missing << QString::fromStdString(f);
    }
    // One missing folder holds back the whole scan, even if the others exist.
    if (!missing.isEmpty()) {
        SetStatus(QStringLiteral("Folder not found: ") + missing.join(QStringLiteral("; ")) +
                      QStringLiteral(" - is the drive connected?"),
                  true);
        return;
    }
    // ScanChosenFolders refuses while a scan runs.
    ScanChosenFolders();
}

void MainViewModel::ForgetRecent(RecentFolderItem* item) {
    if (!item) return;
    // Copying the shared_ptr keeps the entry alive while it is removed from the settings and the
    // menu.
    const std::shared_ptr<RecentFolder> entry = item->Entry();
    AppSettings& settings = AppSettings::Current();
    // Compares pointers, not paths: another entry with the same path stays.
    std::erase(settings.RecentFolders, entry);
    settings.Save();
    recentFolders_.RemoveAt(recentFolders_.IndexOf(item));
    Raise(Note<Self>{"HasRecentFolders", &Self::HasRecentFoldersChanged});
}

// The folder picker of the main window: one, made on first use; the folders it hands back are
// added to the chosen ones and scanned.
FolderPickerViewModel* MainViewModel::FolderPicker() {
    if (!folderPicker_)
        folderPicker_ = new FolderPickerViewModel(
            [this](const std::vector<std::string>& picked) { ApplyPickedFolders(picked); }, this);
    return folderPicker_;
}

bool MainViewModel::OpenFolderPicker() {
    FolderPickerViewModel* picker = FolderPicker();
    std::error_code ec;
    // Worked out before the picker opens, which happens either way. Without choices, the root must
    // be an existing directory for the result to be true.
    const bool usable = !picker->AllChoices().empty() ||
                        (!picker->RootPath().isEmpty() && std::filesystem::is_directory(picker->RootPath().toStdString(), ec));
    picker->OpenAsync();
    return usable;
}

}  // namespace halvora::app
