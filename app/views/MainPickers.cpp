/*
 * Asks the user for folders or files and passes the answer to the view model, or to the view by
 * signal. Folder questions go through PickFolders, which chooses the start folder and drops empty
 * answers; file questions build their own request. An answer comes in a callback that may outlive
 * this object, the view model or the row it was asked for, so the callbacks hold guarded pointers
 * and test them before use. Without a view model or a picker service no picker opens.
 */
#include "viewmodels/EditorHandOff.h"
#include "viewmodels/MainViewModel.h"
#include "views/MainPickers.h"

#include <QFileInfo>

#include <filesystem>
#include <string>
#include <vector>

#include "screening/FrameRow.h"
#include "shell/FileOpenRouter.h"
#include "shell/UiGuard.h"
#include "viewmodels/FolderPickerKeys.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/StarDatabaseViewModel.h"
#include "app/stacking/NightMasters.h"
#include "app/stacking/StackDialogViewModel.h"

namespace halvora::app::views {

// "DarkFlat" and "2" both give "Choose the master dark flat", "Flat" gives "Choose the master
// flat", while "dark" and "7" give an empty string. Numbers are positions in the list of kinds, so
// its order must not change.
QString MasterPickTitle(const QString& tag) {
    // The tag as written (letter case included), by name or by number.
    static const QStringList kinds = {QStringLiteral("Dark"), QStringLiteral("Flat"), QStringLiteral("DarkFlat"),
                                      QStringLiteral("Bias")};
    bool number = false;
    const int index = tag.toInt(&number);
    const QString kind = number ? (index >= 0 && index < kinds.size() ? kinds[index] : QString())
                                : (kinds.contains(tag) ? tag : QString());
    if (kind.isEmpty()) return QString();
    return QStringLiteral("Choose the master ") +
           (kind == QLatin1String("DarkFlat") ? QStringLiteral("dark flat") : kind.toLower());
}

void MainPickers::SetWindow(QQuickWindow* window) {
    if (window_ == window) return;
    window_ = window;
    emit changed();
}

PickerService* MainPickers::Pickers() {
    // The service is made at the first question and kept. One handed in through SetPickers is used
    // instead and needs no window; with neither a service nor a window the result is null, which
    // callers have to test.
    if (!pickers_ && window_) pickers_ = std::make_shared<QuickPickerService>(window_);
    return pickers_.get();
}

// Runs then only with at least one path, which is why the callers take folders.front() without a
// check.
void MainPickers::PickFolders(const QString& title, bool multiple, std::function<void(QStringList)> then,
                              std::optional<QString> startFolder) {
    PickerService* pickers = Pickers();
    if (!vm_ || !pickers) return;
    PickRequest request;
    request.What = PickRequest::Kind::Folders;
    request.Title = title;
    request.Multiple = multiple;
    if (startFolder) {
        // A start folder that was passed in is used as it stands; the search for the frames'
        // folder below is for callers that gave none.
        request.StartFolder = *startFolder;
    } else {
        // The pickers open where the frames are: the first folder scanned, else the shown frame's.
        const QStringList folders = vm_->FolderPath().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // The folder path is a list parted by semicolons: "D:/a; D:/b" starts the picker in D:/a.
        if (!folders.isEmpty()) request.StartFolder = folders.front().trimmed();
        // An empty path is no directory either, so nothing scanned yet and a folder that has since
        // gone both lead to the selected frame's folder.
        if (!QFileInfo(request.StartFolder).isDir() && vm_->SelectedRow())
            request.StartFolder = QFileInfo(QString::fromStdString(vm_->SelectedRow()->Result().Path)).absolutePath();
    }
    // The callers' then functions capture a bare this. They are sound only because self is tested
    // before then is called.
    QPointer<MainPickers> self(this);
    pickers->Pick(request, [self, then = std::move(then)](const PickAnswer& answer) {
        // A cancelled picker ends the operation without a word.
        if (!self || !self->vm_ || answer.Paths.isEmpty()) return;
        UiGuard::Run([&] { then(answer.Paths); });
    });
}

void MainPickers::browse() {
    PickFolders(QStringLiteral("Choose one or more folders of FITS or XISF frames"), true, [this](const QStringList& folders) {
        // Joined with the same semicolon that PickFolders splits on. The path is set first because
        // the scan takes no argument of its own.
        vm_->SetFolderPath(folders.join(QStringLiteral("; ")));
        vm_->ScanChosenFolders();
    });
}

void MainPickers::openDropped(const QStringList& paths) {
    if (!vm_) return;
    UiGuard::Run([&] {
        std::vector<std::string> texts;
        for (const QString& p : paths) texts.push_back(p.toStdString());
        QStringList files;
        // The router decides which of the paths can be opened. Picked files come through here as
        // well, so the type filter of the file dialog is not the last word.
        for (const std::string& f : FileOpenRouter::FilesIn(texts)) files << QString::fromStdString(f);
        if (files.isEmpty()) {
            vm_->SetStatus(QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."),
                           true);
            // Leaves the guarded block only, with the status line already set.
            return;
        }
        vm_->OpenFilesAsync(files);
    });
}

void MainPickers::openFile() {
    PickerService* pickers = Pickers();
    // Unlike the folder questions, this one does not drop an empty answer itself.
    if (!vm_ || !pickers) return;
    PickRequest request;
    request.What = PickRequest::Kind::OpenFiles;
    request.Title = QStringLiteral("Open a FITS frame, a TIFF or a picture");
    request.Multiple = true;
    request.Types = {{QStringLiteral("FITS frames, TIFFs and pictures"),
                      {QStringLiteral("*.fits"), QStringLiteral("*.fit"), QStringLiteral("*.fts"), QStringLiteral("*.xisf"),
                       QStringLiteral("*.tif"), QStringLiteral("*.tiff"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                       QStringLiteral("*.png"), QStringLiteral("*.bmp"), QStringLiteral("*.webp")}}};
    QPointer<MainPickers> self(this);
    pickers->Pick(request, [self](const PickAnswer& answer) {
        // A cancelled pick goes the way of an empty drop, which says what can be opened.
        if (self) self->openDropped(answer.Paths);
    });
}

void MainPickers::addMultiple() {
    if (!vm_) return;
    // Stays false when OpenFolderPicker throws as well as when it returns false, so both cases end
    // in the question for a root folder.
    bool usable = false;
    UiGuard::Run([&] { usable = vm_->OpenFolderPicker(); });
    if (usable) FocusListWhenListed();
    else chooseMultiRoot();
}

void MainPickers::chooseMultiRoot() {
    PickFolders(QStringLiteral("Choose the folder that holds your sessions"), false, [this](const QStringList& folders) {
        // The root is set before the wait begins, so the focus waits for the folders of the new
        // root.
        SetFolderPickerRoot(*vm_->FolderPicker(), folders.front());
        FocusListWhenListed();
    });
}

void MainPickers::FocusListWhenListed() {
    // The list takes the keyboard once its folders are there: an empty list would hand the focus
    // to the filter box.
    QPointer<MainPickers> self(this);
    WhenFolderPickerListed(*vm_->FolderPicker(), this, [self] {
        // Listing may take a while, and the user can close the overlay meanwhile; it is tested
        // again here so that a hidden list does not take the keyboard.
        if (self && self->vm_ && FolderPickerShown(*self->vm_->FolderPicker())) emit self->focusFolderList();
    });
}

void MainPickers::browseMoveRoot() {
    PickFolders(QStringLiteral("Choose the destination folder"), false, [this](const QStringList& folders) {
        // Fetched when the answer arrives, not when the picker opens, as the view model may have
        // changed in between.
        FrameMoves* moves = vm_->Moves();
        moves->SetMoveRoot(folders.front());
        // A chosen destination holds the frames in their folder tree, not in a subfolder of each.
        if (moves->MoveToSubfolder()) moves->SetMoveToTree(true);
    });
}

void MainPickers::chooseStarDatabase() {
    PickerService* pickers = Pickers();
    if (!vm_ || !pickers) return;
    PickRequest request;
    request.What = PickRequest::Kind::OpenFiles;
    request.Title = QStringLiteral("Choose the star database");
    request.Types = {{QStringLiteral("Star database"), {QStringLiteral("*.ovdb"), QStringLiteral("*.zst")}}};
    QPointer<MainPickers> self(this);
    pickers->Pick(request, [self](const PickAnswer& answer) {
        // The request leaves Multiple unset and only the first path is used.
        if (self && self->vm_ && !answer.Paths.isEmpty())
            self->vm_->StarDatabaseModel()->InstallStarDatabaseFromFileAsync(answer.Paths.front());
    });
}

void MainPickers::addMaster(const QString& tag) {
    const QString title = MasterPickTitle(tag);
    PickerService* pickers = Pickers();
    // An unknown tag stops here, before any picker opens.
    if (title.isEmpty() || !vm_ || !pickers) return;
    PickRequest request;
    request.What = PickRequest::Kind::OpenFiles;
    request.Title = title;
    request.Types = {{QStringLiteral("FITS or XISF"),
                      {QStringLiteral("*.fit"), QStringLiteral("*.fits"), QStringLiteral("*.fts"), QStringLiteral("*.xisf")}}};
    QPointer<MainPickers> self(this);
    pickers->Pick(request, [self, tag](const PickAnswer& answer) {
        // The tag goes out just as it came in: a master asked for as "2" is announced as "2", not
        // as "DarkFlat".
        if (self && !answer.Paths.isEmpty()) emit self->masterChosen(tag, answer.Paths.front());
    });
}

void MainPickers::findMasters() {
    // No start folder is given, so the search for masters begins where the frames are.
    PickFolders(QStringLiteral("Choose the folder with your master dark, flat, dark flat and bias frames"), false,
                [this](const QStringList& folders) { vm_->StackDialog()->FindMastersIn(folders.front()); });
}

void MainPickers::chooseTemporaryFolder() {
    PickFolders(QStringLiteral("Choose the folder for temporary files (on a disk with plenty of room)"), false,
                [this](const QStringList& folders) { vm_->StackDialog()->SetTemporaryFolder(folders.front()); });
}

void MainPickers::findNightMasters(QObject* row) {
    // An object of another type casts to null and ends the call, as does a row that cannot search
    // at present. The guarded pointer also covers the time the picker is open, when the row may be
    // deleted.
    QPointer<NightMastersRow> night(qobject_cast<NightMastersRow*>(row));
    if (!night || !night->CanFind()) return;
    // The night's own start folder (where its masters were found before); without one, or when it
    // is gone, the picker starts where it likes.
    PickFolders(
        QStringLiteral("Choose the folder with the masters for ") + night->Label(), false,
        [night](const QStringList& folders) {
            // When the row has gone in the meantime the chosen folder is dropped.
            if (night) night->findIn(folders.front());
        },
        night->StartFolder());
}

void MainPickers::openInEditor() {
    PickerService* pickers = Pickers();
    if (!vm_ || !pickers) return;
    PickRequest request;
    request.What = PickRequest::Kind::OpenFiles;
    request.Title = QStringLiteral("Open in the editor");
    request.Types = {{QStringLiteral("FITS, XISF and TIFF"),
                      {QStringLiteral("*.fits"), QStringLiteral("*.fit"), QStringLiteral("*.fts"), QStringLiteral("*.xisf"),
                       QStringLiteral("*.tif"), QStringLiteral("*.tiff")}}};
    QPointer<MainPickers> self(this);
    pickers->Pick(request, [self](const PickAnswer& answer) {
        // The view model is tested again because it may have been replaced or destroyed while the
        // picker was open.
        if (self && self->vm_ && !answer.Paths.isEmpty()) self->vm_->EditorHandOffModel()->OpenTiffInEditorAsync(answer.Paths.front());
    });
}

}  // namespace halvora::app::views
