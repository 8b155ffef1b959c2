/*
 * Holds the state a QML folder picker binds to: the choices with their ticks, the filter, a
 * message and the selection's totals. A listing fills the full set of choices, the filter picks
 * the shown part of it, and a tick in a choice calls back into the picker to renew the totals.
 * Opening, choosing a root, ticking and accepting are separate steps, joined by that shared set.
 */
#pragma once
// The folder picker: every folder under a remembered root that directly holds frame files, with
// their counts; the user filters by words, ticks folders and accepts, and the ticked folders are
// screened together.
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/Command.h"
#include "shell/ObservableObject.h"
#include "shell/Async.h"

namespace halvora::app {

class FolderPickerViewModel;

// One row of the picker: a folder with its frame count, fixed when made, and a tick that can
// change. The tick is kept here and not in the picker, so it survives any change of the filter.
class FolderChoice : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The folder picker makes its choices.")
    Q_PROPERTY(QString FullPath READ FullPath CONSTANT)
    Q_PROPERTY(QString RelativePath READ RelativePath CONSTANT)
    Q_PROPERTY(QString FrameLabel READ FrameLabel CONSTANT)
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked NOTIFY IsCheckedChanged)

public:
    // The base gets no parent: the picker holds its choices by shared_ptr, and a QObject parent
    // would delete them a second time.
    FolderChoice(FolderPickerViewModel* picker, QString fullPath, QString relativePath, int frames);
    QString FullPath() const { return fullPath_; }
    QString RelativePath() const { return relativePath_; }
    int Frames() const { return frames_; }
    QString FrameLabel() const;
    bool IsChecked() const { return isChecked_; }
    // Also renews the picker's totals, so ticks have to go through here.
    void SetIsChecked(bool value);

signals:
    void IsCheckedChanged();

private:
    // Not owned; null is allowed, and the tick then changes without any totals to renew.
    FolderPickerViewModel* picker_;
    QString fullPath_, relativePath_;
    int frames_ = 0;
    bool isChecked_ = false;
};

// Owns the choices and runs at most one listing that counts: starting a new one asks the one
// before it to stop. Accepting passes the ticked paths to the action given at construction.
class FolderPickerViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes the folder picker.")
    Q_PROPERTY(QList<QObject*> Folders READ FolderObjects NOTIFY FoldersChanged)
    Q_PROPERTY(QString RootPath READ RootPath NOTIFY RootPathChanged)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter NOTIFY FilterChanged)
    Q_PROPERTY(QString Message READ Message NOTIFY MessageChanged)
    Q_PROPERTY(QString SelectionSummary READ SelectionSummary NOTIFY SelectionSummaryChanged)
    Q_PROPERTY(bool HasSelection READ HasSelection NOTIFY HasSelectionChanged)
    Q_PROPERTY(bool IsListing READ IsListing NOTIFY IsListingChanged)
    Q_PROPERTY(bool IsVisible READ IsVisible NOTIFY IsVisibleChanged)
    Q_PROPERTY(halvora::app::Command* SelectShownCommand READ SelectShownCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* AcceptCommand READ AcceptCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CancelCommand READ CancelCommand CONSTANT)

public:
    using AcceptAction = std::function<void(const std::vector<std::string>&)>;
    // One folder with frames directly in it.
    struct Listed {
        std::string Folder;
        int Frames = 0;
    };

    explicit FolderPickerViewModel(AcceptAction accept, QObject* parent = nullptr);
    ~FolderPickerViewModel() override;

    // The choices that pass the filter, in list order; AllChoices also has the ones it hides.
    const std::vector<std::shared_ptr<FolderChoice>>& Folders() const { return shown_; }
    const std::vector<std::shared_ptr<FolderChoice>>& AllChoices() const { return all_; }
    // The shown choices as plain pointers for QML. They do not own anything and hold only as long
    // as the picker keeps the choices, so fetch them again after FoldersChanged.
    QList<QObject*> FolderObjects() const;
    QString RootPath() const { return rootPath_; }
    QString Filter() const { return filter_; }
    void SetFilter(const QString& value);
    QString Message() const { return message_; }
    QString SelectionSummary() const { return selectionSummary_; }
    bool HasSelection() const { return hasSelection_; }
    bool IsListing() const { return isListing_; }
    bool IsVisible() const { return isVisible_; }
    Command* SelectShownCommand() { return &selectShown_; }
    Command* AcceptCommand() { return &accept_; }
    Command* CancelCommand() { return &cancel_; }

    Async OpenAsync();
    Async SetRootAsync(const QString& root);
    // Lists without remembering the root; SetRootAsync is the one that also saves it. The choices
    // and ticks from before are dropped at once, not when the new ones arrive.
    Async ListAsync(const QString& root);
    void ApplyFilter();
    // Public because FolderChoice calls it when its tick changes.
    void UpdateSelection();
    Q_INVOKABLE void SelectShown(const QString& parameter);
    // Entries that are not a FolderChoice are passed over, and nothing happens when none is left.
    Q_INVOKABLE void ToggleChecked(const QList<QObject*>& choices);
    Q_INVOKABLE void Accept();
    // Hides the picker and stops a running listing. After a finished one the choices and their
    // ticks stay for the next opening.
    Q_INVOKABLE void Cancel();
    Q_INVOKABLE void ChooseRoot(const QUrl& folder);

    // The folders under `root` that directly hold scannable frames, unsorted. Hidden entries and
    // what cannot be read are skipped; a root that cannot be read throws IoError; cancellation
    // throws CancelledError.
    static std::vector<Listed> ListFrameFolders(const std::string& root, std::stop_token stop);

signals:
    // Tells of a new set of shown rows, after a listing or a filter change; a changed tick is told
    // by the choice itself.
    void FoldersChanged();
    void RootPathChanged();
    void FilterChanged();
    void MessageChanged();
    void SelectionSummaryChanged();
    void HasSelectionChanged();
    void IsListingChanged();
    void IsVisibleChanged();

private:
    using Self = FolderPickerViewModel;
    void SetMessage(const QString& value);
    void SetIsListing(bool value);
    void SetIsVisible(bool value);

    // May be empty; accepting then only hides the picker.
    AcceptAction acceptAction_;
    // shown_ is the filtered part of all_ in the same order and shares its objects, so a tick set
    // through one is seen through the other.
    std::vector<std::shared_ptr<FolderChoice>> all_, shown_;
    QString rootPath_, filter_, message_, selectionSummary_;
    // listed_ is set when a listing starts, not when it ends, and cleared when one is stopped;
    // while it is set, opening does not list again.
    bool hasSelection_ = false, isListing_ = false, isVisible_ = false, listed_ = false;
    // The latest listing's stop source, kept after that listing ends. It is shared because the
    // listing compares it with its own to learn whether it has been overtaken.
    std::shared_ptr<std::stop_source> listing_;
    Command selectShown_, accept_, cancel_;
};

}  // namespace halvora::app
