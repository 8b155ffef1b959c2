#pragma once
// What the user chose in a toolkit file or folder dialog (QtQuick.Dialogs), as local paths.
//
// The toolkit's in-window dialog, used where the desktop offers none, loses choices: a typed file
// name becomes an address without a scheme (no local path), going to another folder forgets the
// name, the chosen type leaves the old extension in place, a save is accepted with "Open", and
// only one file can be picked at a time. A FileChoice attached to a dialog keeps the name and the
// folder the user gave, gives the name the chosen type's extension, labels a save "Save", lets
// Ctrl+click, Shift+click (a range as listed) or several quoted names typed in the name field pick
// several files, and answers
// with the paths the user meant. A save onto a file that is already there is asked about first:
// `chosen` follows the dialog's `accepted` once the answer stands, so savers listen to `chosen`.
// With the desktop's own dialog it only reads the answer (that dialog asks about replacing).
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

class QQuickItem;
class QQuickWindow;

namespace halvora::app {

class FileChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* dialog READ Dialog WRITE SetDialog NOTIFY DialogChanged)
public:
    explicit FileChoice(QObject* parent = nullptr);

    QObject* Dialog() const { return dialog_; }
    void SetDialog(QObject* dialog);

    // The chosen files (or the chosen folder) as local paths, in the order picked; empty when
    // nothing local was chosen.
    Q_INVOKABLE QStringList paths() const;
    // The first of them, or "".
    Q_INVOKABLE QString path() const;
    // The same as file addresses.
    Q_INVOKABLE QList<QUrl> urls() const;
    Q_INVOKABLE QUrl url() const;
    // The file type chosen, as the dialog lists it ("TIFF picture (*.tif *.tiff)").
    Q_INVOKABLE QString filter() const { return CurrentFilter(); }
    // Offers `name` (a file name, or a full path) as the save's name, in the start folder unless
    // it names its own.
    Q_INVOKABLE void suggest(const QString& name);

    // `name` with the extension of the type `filter` names ("TIFF picture (*.tif *.tiff)"): a name
    // without an extension of any of `filters` gets it added; one with another type's extension
    // has it replaced when `replaceOther` (the user chose the type), else keeps it.
    static QString WithTypeExtension(const QString& name, const QString& filter, const QStringList& filters,
                                     bool replaceOther = true);
    // The names typed in a file-name field: one name, or several in double quotes.
    static QStringList TypedNames(const QString& text);
    // The names from `from` to `to` as `listed` orders them (either way round, both included);
    // only `to` when `from` is not listed, nothing when `to` is not.
    static QStringList RangeBetween(const QStringList& listed, const QString& from, const QString& to);
    // A dialog's address as a local path: file addresses, and the bare absolute paths the in-window
    // dialog makes of typed names; "" for anything else.
    static QString LocalPathOf(const QUrl& url);
    // Where a dialog opens that was given no folder of its own: the folder of the last choice
    // made in any dialog of this run, else the home folder (never the program's working folder).
    static QString StartFolder();
    // Remembers the folder of a choice; an empty one forgets it.
    static void RememberFolder(const QString& folder);
    // The type among `filters` whose extensions include `name`'s; -1 when none does.
    static int TypeOfName(const QString& name, const QStringList& filters);

protected:
    // Tells a row the user picked in the in-window dialog from one the toolkit highlighted, and
    // gives the dialog its keys: Tab reaches the list, Enter in the name field does what the
    // accept button does (a typed folder is gone into), "/" or "~" starts a typed folder.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void DialogChanged();
    // The dialog was accepted and, for a save onto an existing file, the user chose to replace it.
    void chosen();

private slots:
    void OnVisibleChanged();
    void OnFileModeChanged();
    void OnFolderChanged();
    void OnFolderRowCurrent();
    void OnNameEdited();
    void OnFilterChanged();
    void OnFileClicked();
    void OnPathFieldShown();
    void OnDialogAccepted();
    void OnReplaceChosen();
    void OnKeepChosen();
    void ShowTypeName();
    void ShowPickedRows();

private:
    enum class Mode { OpenFile, OpenFiles, SaveFile, Folder };
    Mode CurrentMode() const;
    void Attach();
    void AttachFolders(QQuickWindow* window);
    void SelectShownFolder();
    void ClearToolkitRow();
    void WatchWindow(QQuickWindow* window);
    bool InDialog(const QQuickItem* item) const;
    bool NameEntered();
    bool FolderEntered();
    void TypePath(const QString& start);
    void PressAccept();
    void FollowNameType(const QString& name);
    void PickAll(int toRow);
    void TakeStartFolder();
    void ApplyStartFolder();
    void Chosen();
    QList<QQuickItem*> TabRing() const;
    void TabFrom(QQuickItem* focused, bool forward);
    void FocusList(Qt::FocusReason reason);
    void LetGoOfRow();
    void ShowPicked();
    void ShowSaveName(const QString& name);
    void ApplyListFilter();
    void UpdateAccept();
    QString CurrentFolderPath() const;
    QString CurrentFilter() const;
    void SetImplSelection(const QString& name);
    QStringList ListedFiles() const;  // the files (no folders) the in-window dialog lists, in order
    QStringList ListedRange(const QString& from, const QString& to) const;
    void AskReplace(const QString& file);
    void Reopen(const QString& file);

    QPointer<QObject> dialog_;
    QPointer<QObject> impl_;  // the in-window dialog, when the toolkit draws its own
    QPointer<QQuickItem> nameField_;
    QPointer<QQuickItem> nameLabel_;
    QPointer<QObject> listModel_;
    QPointer<QQuickItem> list_;  // the in-window dialog's list of files or folders
    // A plain window pointer: the event filter compares it with windows that are being destroyed,
    // which are no longer Quick windows by then.
    QPointer<QWindow> keyWindow_;
    bool rowPicked_ = false;  // the user pressed or moved to a row of the folder shown
    QString lastFileName_;
    QString startFolder_;  // where this opening starts when the dialog was given no folder  // the name the save field showed before a folder was typed into it
    QPointer<QObject> pathField_;  // the typed-folder field (Ctrl+L)
    QPointer<QObject> acceptButton_;
    QPointer<QObject> typeBox_;  // the in-window dialog's list of file types
    QString lastFilter_;  // the type the dialog showed last
    QString saveName_;  // the name (or path) to save as, as the user typed or picked it
    QStringList picked_;  // names picked with Ctrl+click or Shift+click, in order
    QString rangeStart_;  // the last file clicked without Shift: where a Shift+click's range starts
    bool typeChosen_ = false;  // the user chose a file type in this opening
    bool settingName_ = false;
    bool reopening_ = false;  // back from "Cancel" on the replace question: the chosen type stands
    QPointer<QObject> question_;  // the replace question while it is open
    QString askedFile_;
};

}  // namespace halvora::app
