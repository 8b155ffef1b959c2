// The editor window's commands: the crop inset, the stars commands with their menu, and the
// outputs with their pickers. Each hands its work to the editor; a picker that is cancelled or
// brings back something without a local path does nothing.
#include <QLocale>

#include "app/edit/EditorViewModel.h"
#include "app/edit/EditorWindowController.h"
#include "shell/DesktopServices.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

const QStringList kStarsFilePatterns{QStringLiteral("*.fits"), QStringLiteral("*.fit"), QStringLiteral("*.fts"),
                                     QStringLiteral("*.xisf"), QStringLiteral("*.tif"), QStringLiteral("*.tiff")};

}  // namespace

// The fields are filled by position, and the title, suggested name and default extension are all
// strings, so reordering them in EditorPick would still compile and mix them up here. A stem of
// "veil" suggests "veil_edit.jpg", matching the default extension.
EditorPick EditorWindowController::PicturePick(const QString& fileStem) {
    return {EditorPick::Kind::SaveFile,
            QStringLiteral("Save the picture"),
            fileStem + QStringLiteral("_edit.jpg"),
            QStringLiteral("jpg"),
            {{QStringLiteral("JPEG picture"), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QStringLiteral("image/jpeg")},
             {QStringLiteral("TIFF picture (16-bit)"), {QStringLiteral("*.tif"), QStringLiteral("*.tiff")}, QStringLiteral("image/tiff")},
             {QStringLiteral("JPEG XL picture (16-bit)"), {QStringLiteral("*.jxl")}, QStringLiteral("image/jxl")}}};
}

// Takes a whole file name, not a stem as PicturePick does, and adds nothing to it.
EditorPick EditorWindowController::LayersPick(const QString& layersFileName) {
    return {EditorPick::Kind::SaveFile,
            QStringLiteral("Save the linear layers"),
            layersFileName,
            QStringLiteral("fits"),
            {{QStringLiteral("FITS image"), {QStringLiteral("*.fits"), QStringLiteral("*.fit"), QStringLiteral("*.fts")}, QString()},
             {QStringLiteral("TIFF image (32-bit float)"), {QStringLiteral("*.tif"), QStringLiteral("*.tiff")}, QStringLiteral("image/tiff")}}};
}

EditorPick EditorWindowController::StacksPick() {
    return {EditorPick::Kind::Folder, QStringLiteral("Choose the folder to save the stacks in"), {}, {}, {}};
}

EditorPick EditorWindowController::StarsFilePick() {
    return {EditorPick::Kind::OpenFile,
            QStringLiteral("The picture to take the stars from"),
            {},
            {},
            {{QStringLiteral("Pictures"), kStarsFilePatterns, QString()}}};
}

EditorPick EditorWindowController::LogoPick() {
    return {EditorPick::Kind::OpenFile,
            QStringLiteral("Your logo (a PNG with a transparent background works best)"),
            {},
            {},
            {{QStringLiteral("Pictures"),
              {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.webp")},
              QString()}}};
}

// Callers get a path that is never empty, or none. With two URLs picked, exactlyOne true gives
// none and false takes the first; an empty list is ruled out before front() is called.
std::optional<QString> EditorWindowController::LocalPath(const QList<QUrl>& picked, bool exactlyOne) {
    if (picked.isEmpty() || (exactlyOne && picked.size() != 1)) return std::nullopt;
    const QUrl& first = picked.front();
    // A file URL without a path passes isLocalFile and still gives an empty string, hence both
    // tests.
    if (!first.isLocalFile() || first.toLocalFile().isEmpty()) return std::nullopt;
    return first.toLocalFile();
}

// The one route for commands with a picker: the callback runs on the UI thread and only with a
// usable local path. This call may return before the user has chosen, so the callback must own
// what it captures.
void EditorWindowController::WithPick(const EditorPick& pick, bool exactlyOne, std::function<void(const QString&)> then) {
    QFuture<QList<QUrl>> picked = dialogs_->Pick(pick);
    picked.then(UiThreadObject(), GuardedByOwner(this, [exactlyOne, then = std::move(then)](const QList<QUrl>& urls) {
        if (const std::optional<QString> path = LocalPath(urls, exactlyOne)) then(*path);
    }));
}

void EditorWindowController::cropInset(const QString& tag) {
    bool ok = false;
    // Group separators allowed, as in "1,000"; the decimal point is always a point.
    QLocale c = QLocale::c();
    // The locale is a copy, so the option holds for this parse alone: "1,000" reads as 1000 and
    // "2.5" as 2.5 whatever the user's locale. A tag that does not parse, an empty one included,
    // changes nothing.
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    const double percent = c.toDouble(tag.trimmed(), &ok);
    if (ok) editor_->CropInset(percent);
}

void EditorWindowController::rotateCropBy90(double degrees) { editor_->RotateCropBy90(degrees); }

// The layer buttons are refreshed when the future finishes, because the active layer may change
// during the work.
void EditorWindowController::mergeStars() {
    QFuture<void> merged = editor_->MergeStarsAsync();
    merged.then(UiThreadObject(), GuardedByOwner(this, [this] { afterStarsChanged(); }));
}

void EditorWindowController::removeStars() {
    QFuture<void> removed = editor_->RemoveStarsAsync();
    removed.then(UiThreadObject(), GuardedByOwner(this, [this] { afterStarsChanged(); }));
}

// No future to wait for, unlike mergeStars and removeStars, so the refresh follows directly.
void EditorWindowController::dropStars() {
    editor_->DropStars();
    afterStarsChanged();
}

// An entry's place in this list is the index starsFrom expects, so the order must stay that of the
// source.
QVariantList EditorWindowController::starsChoices() const {
    QVariantList list;
    if (const auto& choices = editor_->Source().StarsChoices)
        for (const StarsChoice& c : *choices)
            list.append(QVariantMap{{QStringLiteral("label"), c.Label}, {QStringLiteral("detail"), c.Detail}});
    return list;
}

// The index is checked against the choices as they are now, not as they were when the menu was
// filled: with three choices 0 to 2 pass, -1 and 3 are ignored.
void EditorWindowController::starsFrom(int index) {
    const auto& choices = editor_->Source().StarsChoices;
    if (!choices || index < 0 || index >= int(choices->size())) return;
    QFuture<void> taken = editor_->StarsFromAsync((*choices)[size_t(index)]);
    taken.then(UiThreadObject(), GuardedByOwner(this, [this] { afterStarsChanged(); }));
}

// Waits twice, for the pick and then for the editor's work on the file; a cancelled pick never
// reaches the refresh.
void EditorWindowController::starsFromFile() {
    WithPick(StarsFilePick(), true, [this](const QString& path) {
        QFuture<void> taken = editor_->StarsFromFileAsync(path);
        taken.then(UiThreadObject(), GuardedByOwner(this, [this] { afterStarsChanged(); }));
    });
}

void EditorWindowController::savePicture() {
    WithPick(PicturePick(editor_->Source().FileStem), true, [this](const QString& path) { editor_->SavePictureAsync(path); });
}

// The callback captures the window and not the controller, so it does not need the controller to
// be alive. The QPointer turns null if the window is destroyed first.
void EditorWindowController::copyPicture() {
    QPointer<QWindow> owner = window_;
    editor_->CopyPictureAsync([owner](engine::stacking::StretchedImage picture) {
        // Sync runs the conversion in the thread that completes the copy, which is fine because it
        // only repacks values into the editor's result type.
        return ClipboardPictures::CopyAsync(owner, std::move(picture))
            .then(QtFuture::Launch::Sync, [](const ClipboardPictures::CopyResult& copied) {
                return EditorViewModel::CopyResult{copied.Copied, copied.Size.width(), copied.Size.height()};
            });
    });
}

// The name is read back before ProjectSaved goes out, so listeners and the next closing question
// see the saved project. A failed save changes nothing here.
void EditorWindowController::AfterSave(QFuture<bool> saved) {
    saved.then(UiThreadObject(), GuardedByOwner(this, [this](bool ok) {
        if (!ok) return;
        projectName_ = editor_->ProjectName();
        emit ProjectSaved();
    }));
}

// An open project is saved in place, which the missing name tells the saver. Otherwise a name is
// asked first, and a cancelled question or an answer without Save ends the command.
void EditorWindowController::saveProject() {
    if (editor_->ProjectFolder()) return AfterSave(saver_(std::nullopt));
    QFuture<std::optional<EditorCloseChoice>> asked = dialogs_->AskNewProject(editor_->SuggestedProjectName());
    asked.then(UiThreadObject(), GuardedByOwner(this, [this](const std::optional<EditorCloseChoice>& choice) {
        if (!choice || !choice->Save) return;
        AfterSave(saver_(choice->Name));
    }));
}

void EditorWindowController::saveLayers() {
    WithPick(LayersPick(editor_->LayersFileName()), true, [this](const QString& path) { editor_->SaveLayersAsync(path); });
}

// Passes exactlyOne as false, so the first folder is taken if several come back.
void EditorWindowController::saveStacks() {
    WithPick(StacksPick(), false, [this](const QString& folder) { editor_->SaveStacksAsync(folder); });
}

void EditorWindowController::chooseLogo() {
    WithPick(LogoPick(), true, [this](const QString& path) { editor_->SetLogo(path); });
}

}  // namespace halvora::app
