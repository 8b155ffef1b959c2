#pragma once
// The main window's pickers and what is done with the answer: the folders to scan, files to open
// (as dropped ones are), the root of the folder-picker overlay, the move destination, the star
// database and the calibration masters. A cancelled picker ends quietly.
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include "views/PickerService.h"

namespace halvora::app {
class MainViewModel;
}

namespace halvora::app::views {

// "Choose the master " and the kind word of the tag ("dark flat" for DarkFlat); empty for a tag
// that names no master kind.
QString MasterPickTitle(const QString& tag);

class MainPickers : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel MEMBER vm_ NOTIFY changed)
    Q_PROPERTY(QQuickWindow* window READ Window WRITE SetWindow NOTIFY changed)

public:
    using QObject::QObject;
    QQuickWindow* Window() const { return window_; }
    void SetWindow(QQuickWindow* window);
    // Tests answer the pickers themselves.
    void SetPickers(std::shared_ptr<PickerService> pickers) { pickers_ = std::move(pickers); }

    // Ctrl+O and the folder button: folders of frames, scanned once chosen.
    Q_INVOKABLE void browse();
    // Ctrl+Shift+O: files opened as dropped ones are; a cancel stays quiet.
    Q_INVOKABLE void openFile();
    // The local files of a drop (or an open picker): opened, or the status says what may be dropped.
    Q_INVOKABLE void openDropped(const QStringList& paths);
    // "Add multiple folders": the overlay over its saved root, or the root picker when it has none.
    Q_INVOKABLE void addMultiple();
    Q_INVOKABLE void chooseMultiRoot();
    // The move dialog's "Browse…".
    Q_INVOKABLE void browseMoveRoot();
    Q_INVOKABLE void chooseStarDatabase();
    // A master's "Add file…", its kind as the tag ("Dark", "Flat", "DarkFlat", "Bias").
    Q_INVOKABLE void addMaster(const QString& tag);
    // The stack dialog's "Find masters…", "Change…" of the temporary folder, and a night row's
    // "Find…" (a NightMastersRow), each a folder picker handed on to the view model.
    Q_INVOKABLE void findMasters();
    Q_INVOKABLE void chooseTemporaryFolder();
    Q_INVOKABLE void findNightMasters(QObject* row);
    // Opens an existing project or picture in the editor ("Open in the editor…").
    Q_INVOKABLE void openInEditor();

signals:
    void changed();
    // The folder-picker overlay's list should take the keyboard.
    void focusFolderList();
    void masterChosen(const QString& kind, const QString& path);

private:
    PickerService* Pickers();
    void FocusListWhenListed();
    // Without a start folder the picker opens where the frames are.
    void PickFolders(const QString& title, bool multiple, std::function<void(QStringList)> then,
                     std::optional<QString> startFolder = std::nullopt);

    QPointer<MainViewModel> vm_;
    QPointer<QQuickWindow> window_;
    std::shared_ptr<PickerService> pickers_;
};

}  // namespace halvora::app::views
